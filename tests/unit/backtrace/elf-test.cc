// Objects read for their symbol tables alone, the compressed symbol table
// of .gnu_debugdata, malformed debug files behind a debug link, and every
// mapping failing in turn: on static links (whose only object is the
// program) against llvm-nm, and on a program whose debug link points at
// damaged copies of its real debug file.

#include "fixture-kit.h"

#include <random>

namespace {

bool
tools_present ()
{
  return tool_works ("clang++ --version") && tool_works ("llvm-nm --version")
         && tool_works ("llvm-objcopy --version") && tool_works ("xz --version")
         && tool_works ("llvm-readelf --version");
}

// The names of the sized symbols of OBJECT that cover each query.
std::vector<std::set<std::string>>
covering_names (const temp_dir &dir, const std::string &object,
                const std::vector<std::string> &queries)
{
  std::vector<nm_symbol> syms = nm_functions (dir, object);
  std::vector<std::set<std::string>> out;
  for (const std::string &q : queries)
    {
      uint64_t at = std::stoull (q.substr (4), nullptr, 16);
      std::set<std::string> names;
      for (const nm_symbol &s : syms)
        if (s.size > 0 && at >= s.address && at - s.address < s.size)
          names.insert (s.name);
      out.push_back (names);
    }
  return out;
}

// The answer names a covering symbol, and nothing else.
void
expect_symbol_answers (const std::vector<frame_list> &answers,
                       const std::vector<std::set<std::string>> &names)
{
  ASSERT_EQ (answers.size (), names.size ());
  size_t wrong = 0;
  for (size_t i = 0; i < answers.size (); i++)
    {
      bool ok = answers[i].size () == 1;
      if (ok)
        {
          const std::string &f = answers[i][0];
          std::string name = f.substr (0, f.find ('\t'));
          ok = f == name + "\t\t0" && names[i].count (name);
        }
      if (!ok && wrong++ < 5)
        ADD_FAILURE () << "answer " << i << ": "
                       << (answers[i].empty () ? "none" : answers[i][0]);
    }
  EXPECT_EQ (wrong, 0u);
}

std::string
file_in (const temp_dir &dir, const std::string &name)
{
  return slurp (dir.root + "/" + name);
}

void
write_file (const temp_dir &dir, const std::string &name,
            const std::string &bytes)
{
  std::ofstream (dir.root + "/" + name, std::ios::binary) << bytes;
}

// An ELF image holding only the symbol and string tables of OBJECT.
std::string
symbol_table_image (const std::string &object)
{
  std::vector<elf_section_spec> out;
  for (const auto &[name, h] : elf_sections (object))
    if (name == ".symtab")
      {
        std::string strtab;
        for (const auto &[n2, h2] : elf_sections (object))
          if (n2 == ".strtab")
            strtab = object.substr (h2.offset, h2.size);
        out.push_back ({ ".symtab", 2, object.substr (h.offset, h.size), 2,
                         24 });
        out.push_back ({ ".strtab", 3, strtab });
      }
  return make_elf (out);
}

} // namespace

TEST (elf_symbols, static_links_against_llvm_nm)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-static");
  // The library itself is built with DWARF data: -Wl,-S keeps the symbol
  // table and drops it.
  build_sample (dir, "symbols", "-g -O1 -static -Wl,-S", false);
  build_sample (dir, "stripped", "-g -O1 -static -Wl,-s", false);
  std::vector<std::string> queries = sample_queries (dir, "symbols", "exe");
  ASSERT_GT (queries.size (), 300u);

  // The compressed symbol table.
  write_file (dir, "image", symbol_table_image (file_in (dir, "symbols")));
  run_in (dir, "xz -T1 -k image && llvm-objcopy --add-section "
               ".gnu_debugdata=image.xz stripped mini");

  std::vector<std::set<std::string>> names
    = covering_names (dir, "symbols", queries);
  for (const char *program : { "symbols", "mini" })
    {
      SCOPED_TRACE (program);
      expect_symbol_answers (
        sample_answers (dir, std::string ("./") + program, queries), names);
    }
  // No symbols at all: no frame is reported.
  for (const frame_list &a : sample_answers (dir, "./stripped", queries))
    EXPECT_TRUE (a.empty ());
}

TEST (elf_symbols, debug_data_in_another_object_turns_the_fallback_off)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  if (!private_debug_root_works ())
    GTEST_SKIP () << "the kernel refuses a private mount namespace";
  // The C library's debug files are hidden, so only libsample.so can
  // have DWARF data.
  for (bool library_debug : { false, true })
    {
      SCOPED_TRACE (library_debug ? "library with DWARF"
                                  : "library without DWARF");
      temp_dir dir ("bt-fallback");
      build_sample (dir, "sample",
                    std::string (library_debug ? "-g" : "-g0") + " -O1 -Wl,-S",
                    true);
      // An xz stream without content is no image: the program's own
      // symbols still serve.
      run_in (dir, "printf '' | xz -T1 > empty.xz && llvm-objcopy "
                   "--add-section .gnu_debugdata=empty.xz sample empty");
      std::vector<std::string> queries = sample_queries (dir, "sample", "exe");
      std::ofstream (dir.root + "/queries") << join_lines (queries);
      for (const char *program : { "sample", "empty" })
        {
          SCOPED_TRACE (program);
          std::vector<frame_list> got = split_answers (with_private_debug_root (
            dir, std::string ("./") + program + " lookup < queries"));
          if (library_debug)
            {
              ASSERT_EQ (got.size (), queries.size ());
              for (const frame_list &a : got)
                EXPECT_EQ (a, frame_list ({ "\t\t0" }));
            }
          else
            expect_symbol_answers (got,
                                   covering_names (dir, "sample", queries));
        }
    }
}

namespace {

std::string
uleb (uint64_t v)
{
  std::string s;
  do
    {
      unsigned char b = v & 0x7f;
      v >>= 7;
      s += static_cast<char> (v ? b | 0x80 : b);
    }
  while (v);
  return s;
}

template <typename T>
std::string
le (T v)
{
  return std::string (reinterpret_cast<const char *> (&v), sizeof v);
}

// A debug file of one DWARF 4 unit whose entries after the unit entry are
// BODY; with RANGES the unit covers the non-PIE text, 0x400000 to
// 0x500000, and its line table has one row there.
std::string
crafted_debug_file (const std::string &body, bool ranges)
{
  std::string abbrev;
  abbrev += uleb (1) + uleb (0x11) + '\1';
  if (ranges)
    abbrev += uleb (0x11) + uleb (0x01) + uleb (0x12) + uleb (0x07);
  abbrev += uleb (0x10) + uleb (0x17) + uleb (0x03) + uleb (0x08);
  abbrev += std::string (2, '\0');
  abbrev += uleb (2) + uleb (0x0b) + '\1' + std::string (2, '\0');
  abbrev += uleb (3) + uleb (0x2e) + '\0' + uleb (0x47) + uleb (0x13)
            + uleb (0x11) + uleb (0x01) + uleb (0x12) + uleb (0x07)
            + std::string (2, '\0');
  abbrev += uleb (4) + uleb (0x2e) + '\0' + uleb (0x03) + uleb (0x16)
            + std::string (2, '\0');
  abbrev += '\0';

  std::string unit = le<uint16_t> (4) + le<uint32_t> (0) + '\x08';
  unit += uleb (1);
  if (ranges)
    unit += le<uint64_t> (0x400000) + le<uint64_t> (0x100000);
  unit += le<uint32_t> (0) + "x.c" + '\0';
  unit += body;
  std::string info = le<uint32_t> (static_cast<uint32_t> (unit.size ())) + unit;

  std::string program = std::string ("\0\x09\x02", 3) + le<uint64_t> (0x400000)
                        + '\x01' + '\x02' + uleb (0x100000)
                        + std::string ("\0\x01\x01", 3);
  std::string header = std::string ("\x01\x01\x01\xfb\x0e\x0d", 6)
                       + std::string ("\0\1\1\1\1\0\0\0\1\0\0\1", 12)
                       + '\0' + "x.c" + '\0' + std::string (3, '\0') + '\0';
  std::string rest = le<uint16_t> (4)
                     + le<uint32_t> (static_cast<uint32_t> (header.size ()))
                     + header + program;
  std::string line = le<uint32_t> (static_cast<uint32_t> (rest.size ())) + rest;
  return make_elf ({ { ".debug_info", 1, info },
                     { ".debug_abbrev", 1, abbrev },
                     { ".debug_line", 1, line } },
                   1);
}

// The offset of a unit's first entry after BODY_PREFIX, from the unit's
// first byte, in crafted_debug_file with ranges.
uint32_t
entry_offset (size_t body_prefix)
{
  return static_cast<uint32_t> (4 + 2 + 4 + 1 + 1 + 16 + 4 + 4 + body_prefix);
}

} // namespace

TEST (elf_malformed, debug_files_behind_a_debug_link)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-broken");
  build_sample (dir, "sample", "-g -O1 -no-pie", false);
  run_in (dir, "llvm-objcopy --only-keep-debug sample sample.debug && "
               "cp sample.debug broken.debug && "
               "llvm-objcopy --strip-debug --add-gnu-debuglink=broken.debug "
               "sample linked");
  // A checksum of 0 takes any file of that name.
  std::string linked = file_in (dir, "linked");
  for (const auto &[name, h] : elf_sections (linked))
    if (name == ".gnu_debuglink")
      memset (&linked[h.offset + h.size - 4], 0, 4);
  write_file (dir, "linked", linked);
  std::vector<std::string> all = sample_queries (dir, "sample", "exe");
  std::vector<std::string> queries;
  for (size_t i = 0; i < all.size (); i += 7)
    queries.push_back (all[i]);
  std::ofstream (dir.root + "/queries") << join_lines (queries);

  const std::string good = file_in (dir, "sample.debug");
  std::vector<std::pair<std::string, std::string>> variants;
  variants.push_back ({ "intact", good });
  for (int i = 1; i < 16; i++)
    variants.push_back ({ "cut at " + std::to_string (i) + "/16",
                          good.substr (0, good.size () * i / 16) });
  elf_file_header eh;
  memcpy (&eh, good.data (), sizeof eh);
  auto with_header = [&] (const std::function<void (elf_file_header &)> &f) {
    std::string bad = good;
    elf_file_header h = eh;
    f (h);
    memcpy (&bad[0], &h, sizeof h);
    return bad;
  };
  variants.push_back ({ "32-bit class", with_header ([] (elf_file_header &h) {
                          h.ident[4] = 1;
                        }) });
  variants.push_back ({ "section headers past the end",
                        with_header ([&] (elf_file_header &h) {
                          h.shoff = good.size () - 64;
                        }) });
  variants.push_back ({ "a huge section count",
                        with_header ([] (elf_file_header &h) {
                          h.shnum = 0xff00;
                        }) });
  variants.push_back ({ "name table index beyond the count",
                        with_header ([] (elf_file_header &h) {
                          h.shstrndx = h.shnum;
                        }) });
  variants.push_back ({ "section header size 32",
                        with_header ([] (elf_file_header &h) {
                          h.shentsize = 32;
                        }) });
  int index = 0;
  for (const auto &[name, h] : elf_sections (good))
    {
      size_t at = eh.shoff + index++ * sizeof (elf_section_header);
      // The sections the reader maps.
      if (name.compare (0, 7, ".debug_") != 0 && name != ".symtab"
          && name != ".strtab" && name != ".shstrtab"
          && name != ".note.gnu.build-id")
        continue;
      auto with_section = [&, at] (uint64_t offset, uint64_t size,
                                   uint32_t name_offset) {
        std::string bad = good;
        elf_section_header s;
        memcpy (&s, &bad[at], sizeof s);
        s.offset = offset;
        s.size = size;
        s.name = name_offset;
        memcpy (&bad[at], &s, sizeof s);
        return bad;
      };
      if (name.empty ())
        continue;
      variants.push_back ({ name + " past the end",
                            with_section (good.size () - 2, h.size, h.name) });
      variants.push_back ({ name + " too long",
                            with_section (h.offset, good.size (), h.name) });
      variants.push_back ({ name + " wrapping",
                            with_section (~uint64_t (0) - 8, 64, h.name) });
      variants.push_back ({ name + " named out of range",
                            with_section (h.offset, h.size, 0x7fffffff) });
    }
  std::mt19937 random (30);
  for (const auto &[name, h] : elf_sections (good))
    if (name.compare (0, 7, ".debug_") == 0 && h.size > 0)
      for (int round = 0; round < 3; round++)
        {
          std::string bad = good;
          for (int i = 0; i < 16; i++)
            bad[h.offset + random () % h.size] = static_cast<char> (random ());
          variants.push_back ({ name + " fuzzed " + std::to_string (round),
                                bad });
        }

  // Hand-made DWARF.
  std::string deep = std::string (300000, '\x02') + std::string (300001, '\0');
  variants.push_back ({ "300,000 nested entries in a unit with ranges",
                        crafted_debug_file (deep, true) });
  variants.push_back ({ "300,000 nested entries in a unit without ranges",
                        crafted_debug_file (deep, false) });
  std::string self = uleb (3) + le<uint32_t> (entry_offset (0))
                     + le<uint64_t> (0x401000) + le<uint64_t> (0x1000) + '\0';
  variants.push_back ({ "a DW_AT_specification of itself",
                        crafted_debug_file (self, true) });
  variants.push_back ({ "DW_FORM_indirect to itself",
                        crafted_debug_file (uleb (4) + "\x16\x16\x16\x08x"
                                              + std::string (2, '\0'),
                                            true) });
  variants.push_back ({ "an abbreviation code of 11 bytes",
                        crafted_debug_file (std::string (10, '\x80') + '\x01'
                                              + '\0',
                                            true) });

  // Each variant beside its own copy of the program, run six at a time.
  for (size_t i = 0; i < variants.size (); i++)
    {
      std::string sub = "v" + std::to_string (i);
      run_in (dir, "mkdir " + sub + " && cp linked " + sub + "/");
      write_file (dir, sub + "/broken.debug", variants[i].second);
    }
  run_in (dir, "ls -d v* | xargs -P 6 -I{} sh -c 'cd {} && timeout 60 "
               "./linked lookup < ../queries > out; echo $? > status'");
  for (size_t i = 0; i < variants.size (); i++)
    {
      SCOPED_TRACE (variants[i].first);
      std::string sub = "v" + std::to_string (i) + "/";
      EXPECT_EQ (file_in (dir, sub + "status"), "0\n");
      EXPECT_EQ (split_answers (file_in (dir, sub + "out")).size (),
                 queries.size ());
    }
}

TEST (elf_reader, every_mapping_failing_in_turn)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-faults");
  build_sample (dir, "sample", "-g -O0 -static -DBACKTRACE_FAULT_INJECTION",
                false);
  std::istringstream rounds (run_in (dir, "./sample faults"));
  std::string line, last, baseline;
  int n = 0, kept_maps = 0, degraded = 0;
  while (std::getline (rounds, line))
    {
      last = line;
      std::istringstream fields (line);
      int round, fds, maps;
      std::string answer;
      fields >> round >> fds >> maps;
      std::getline (fields, answer);
      SCOPED_TRACE ("failing mapping " + std::to_string (round));
      EXPECT_EQ (round, n++);
      // Nothing is left open, and no more stays mapped than a success
      // keeps.
      EXPECT_EQ (fds, 0);
      if (round == 0)
        {
          baseline = answer;
          kept_maps = maps;
          EXPECT_NE (answer.find ("main@"), std::string::npos) << answer;
        }
      else
        {
          EXPECT_LE (maps, kept_maps);
          if (answer != baseline)
            degraded++;
        }
    }
  EXPECT_GT (n, 10);
  EXPECT_GT (degraded, 0);
  // The last round failed nothing.
  EXPECT_EQ (last.substr (last.find (' ', last.find (' ', last.find (' ') + 1) + 1)),
             baseline);
}
