// Objects read for their symbol tables alone, the compressed symbol table
// of .gnu_debugdata, malformed debug files behind a debug link, and every
// mapping failing in turn: on static links (whose only object is the
// program) against llvm-nm, and on a program whose debug link points at
// damaged copies of its real debug file.  Then links that lead back to a
// file being read or nest deep, and the names that only an alternate
// debug file holds.

#include "fixture-kit.h"

#include <fcntl.h>
#include <random>

namespace {

bool
tools_present ()
{
  return tool_works ("clang++ --version") && tool_works ("llvm-nm --version")
         && tool_works ("llvm-objcopy --version") && tool_works ("xz --version")
         && tool_works ("llvm-readelf --version");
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
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "symbols", "-g -O1 -static -Wl,-S", false));
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "stripped", "-g -O1 -static -Wl,-s", false));
  std::vector<std::string> queries = sample_queries (dir, "symbols", "exe");
  ASSERT_GT (queries.size (), 300u);

  // The compressed symbol table.
  write_file (dir, "image", symbol_table_image (file_in (dir, "symbols")));
  ASSERT_NO_FATAL_FAILURE (
    prepare_in (dir, "xz -T1 -k image && llvm-objcopy --add-section "
                     ".gnu_debugdata=image.xz stripped mini"));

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

// Symbols of size 0 (an alias at a function's address, a label inside
// it) hide no sized symbol, in whatever order the table holds them.
TEST (elf_symbols, symbols_of_size_zero_hide_none)
{
  auto symbol = [] (uint32_t name, uint64_t value, uint64_t size) {
    const unsigned char global_func = 0x12;
    return le<uint32_t> (name) + std::string (1, char (global_func))
           + std::string (1, '\0') + le<uint16_t> (1) + le<uint64_t> (value)
           + le<uint64_t> (size);
  };
  const std::string strings ("\0before\0alias\0func\0label\0after\0", 32);
  const std::string before = symbol (1, 0x1000, 0x10);
  const std::string func = symbol (14, 0x2000, 0x30);
  const std::string after = symbol (25, 0x3000, 0x10);
  std::string zeros;
  for (int i = 0; i < 4; i++)
    zeros += symbol (8, 0x2000, 0) + symbol (19, 0x2010, 0);
  for (bool zeros_first : { true, false })
    {
      SCOPED_TRACE (zeros_first ? "zero sizes first" : "zero sizes last");
      std::string table = std::string (24, '\0') + before
                          + (zeros_first ? zeros + func : func + zeros)
                          + after;
      std::string image = make_elf (
        { { ".symtab", 2, table, 2, 24 }, { ".strtab", 3, strings } });
      pool_state st;
      message_log log;
      backtrace_fileline_fn fileline = nullptr;
      ASSERT_EQ (backtrace_read_elf_object (
                   st.get (), "", -1,
                   reinterpret_cast<const unsigned char *> (image.data ()),
                   image.size (), message_log::record, &log, &fileline),
                 1);
      EXPECT_TRUE (log.seen.empty ());
      for (uintptr_t at : { 0x2000, 0x2010, 0x202f })
        {
          const char *found = nullptr;
          st.get ()->symbol_fn (
            st.get (), at,
            [] (void *data, uintptr_t, const char *name, uintptr_t, uintptr_t) {
              *static_cast<const char **> (data) = name;
            },
            [] (void *, const char *, int) { ADD_FAILURE (); }, &found);
          EXPECT_STREQ (found, "func") << std::hex << at;
        }
    }
}

TEST (elf_symbols, an_object_without_dwarf_is_named_from_its_symbols)
{
  if (!tools_present () || !tool_works ("llvm-symbolizer --version")
      || !tool_works ("python3 -c 1"))
    GTEST_SKIP () << "clang++, llvm tools, python3 or xz missing";
  if (!private_debug_root_works ())
    GTEST_SKIP () << "the kernel refuses a private mount namespace";
  // The C library's debug files are hidden, so only libsample.so can
  // have DWARF data; whether it has some or not, the program's frames are
  // named from its symbol table.
  for (bool library_debug : { false, true })
    {
      SCOPED_TRACE (library_debug ? "library with DWARF"
                                  : "library without DWARF");
      temp_dir dir ("bt-fallback");
      ASSERT_NO_FATAL_FAILURE (build_sample (
        dir, "sample",
        std::string (library_debug ? "-g" : "-g0") + " -O1 -Wl,-S", true));
      // An xz stream without content is no image: the program's own
      // symbols still serve.
      ASSERT_NO_FATAL_FAILURE (prepare_in (
        dir, "printf '' | xz -T1 > empty.xz && llvm-objcopy "
             "--add-section .gnu_debugdata=empty.xz sample empty"));
      std::vector<std::string> queries = sample_queries (dir, "sample", "exe");
      std::vector<std::string> lib_queries
        = sample_queries (dir, "libsample.so", "lib");
      std::vector<std::string> all = queries;
      all.insert (all.end (), lib_queries.begin (), lib_queries.end ());
      std::ofstream (dir.root + "/queries") << join_lines (all);
      std::vector<frame_list> lib_oracle
        = oracle_answers (dir, "libsample.so", lib_queries);
      for (const char *program : { "sample", "empty" })
        {
          SCOPED_TRACE (program);
          std::vector<frame_list> got = split_answers (with_private_debug_root (
            dir, std::string ("./") + program + " lookup < queries"));
          ASSERT_EQ (got.size (), all.size ());
          std::vector<frame_list> lib_got (got.begin () + queries.size (),
                                           got.end ());
          got.resize (queries.size ());
          expect_symbol_answers (got, covering_names (dir, "sample", queries));
          if (library_debug)
            for (size_t i = 0; i < lib_got.size (); i++)
              {
                SCOPED_TRACE (lib_queries[i]);
                // Where the library's DWARF data does not reach, its
                // symbols name the frame, without a file.
                frame_list want = lib_oracle[i];
                if (outside_debug_info (want) && want.size () == 1)
                  want[0] = want[0].substr (0, want[0].find ('\t')) + "\t\t0";
                EXPECT_EQ (lib_got[i], want);
              }
          else
            expect_symbol_answers (
              lib_got, covering_names (dir, "libsample.so", lib_queries));
        }
    }
}

namespace {

// A DWARF 4 line table of the one file x.c, whose line program is PROGRAM.
std::string
line_table (const std::string &program)
{
  std::string header = std::string ("\x01\x01\x01\xfb\x0e\x0d", 6)
                       + std::string ("\0\1\1\1\1\0\0\0\1\0\0\1", 12)
                       + '\0' + "x.c" + '\0' + std::string (3, '\0') + '\0';
  std::string rest = le<uint16_t> (4)
                     + le<uint32_t> (static_cast<uint32_t> (header.size ()))
                     + header + program;
  return le<uint32_t> (static_cast<uint32_t> (rest.size ())) + rest;
}

// A debug file of one DWARF 4 unit whose entries after the unit entry are
// BODY; with RANGES the unit covers the non-PIE text, 0x400000 to
// 0x500000, and its line table has one row there, line 1.  EXTRA sections
// follow the DWARF ones.
std::string
crafted_debug_file (const std::string &body, bool ranges,
                    const std::vector<elf_section_spec> &extra = {})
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
  std::vector<elf_section_spec> sections
    = { { ".debug_info", 1, info },
        { ".debug_abbrev", 1, abbrev },
        { ".debug_line", 1, line_table (program) } };
  sections.insert (sections.end (), extra.begin (), extra.end ());
  return make_elf (sections, 1);
}

// Sets the checksum of OBJECT's debug link to 0, which takes any file of
// that name; fatal when OBJECT has no debug link to set.
void
zero_debuglink_checksum (const temp_dir &dir, const std::string &object)
{
  std::string bytes = file_in (dir, object);
  bool found = false;
  for (const auto &[name, h] : elf_sections (bytes))
    if (name == ".gnu_debuglink" && h.size >= 4 && h.offset <= bytes.size ()
        && h.size <= bytes.size () - h.offset)
      {
        memset (&bytes[h.offset + h.size - 4], 0, 4);
        found = true;
      }
  ASSERT_TRUE (found) << "no debug link in " << object;
  write_file (dir, object, bytes);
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
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "sample", "-g -O1 -no-pie", false));
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, "llvm-objcopy --only-keep-debug sample sample.debug && "
         "cp sample.debug broken.debug && "
         "llvm-objcopy --strip-debug --add-gnu-debuglink=broken.debug "
         "sample linked"));
  ASSERT_NO_FATAL_FAILURE (zero_debuglink_checksum (dir, "linked"));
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
  // The header variants below write over the first bytes of a copy.
  ASSERT_GE (good.size (), sizeof eh) << "sample.debug is too short";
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
  // The variants up to here cannot be read at all, and the program
  // answers from its own symbol table; but for the intact file, the
  // sections a debug file's read leaves alone, and sections moved to the
  // end of the 64-bit range (a DWARF section there is taken as absent).
  size_t unusable_end = variants.size ();
  auto unusable = [&] (size_t i) {
    const std::string &v = variants[i].first;
    if (i == 0 || i >= unusable_end
        || v.find (" wrapping") != std::string::npos)
      return false;
    for (const char *ignored : { ".debug_loclists ", ".note.gnu.build-id " })
      if (v.compare (0, strlen (ignored), ignored) == 0)
        return false;
    return true;
  };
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
      ASSERT_NO_FATAL_FAILURE (
        prepare_in (dir, "mkdir " + sub + " && cp linked " + sub + "/"));
      write_file (dir, sub + "/broken.debug", variants[i].second);
    }
  run_in (dir, "ls -d v* | xargs -P 6 -I{} sh -c 'cd {} && timeout 60 "
               "./linked lookup < ../queries > out; echo $? > status'");
  std::vector<std::set<std::string>> names
    = covering_names (dir, "sample", queries);
  for (size_t i = 0; i < variants.size (); i++)
    {
      SCOPED_TRACE (variants[i].first);
      std::string sub = "v" + std::to_string (i) + "/";
      EXPECT_EQ (file_in (dir, sub + "status"), "0\n");
      std::vector<frame_list> got = split_answers (file_in (dir, sub + "out"));
      EXPECT_EQ (got.size (), queries.size ());
      if (unusable (i))
        expect_symbol_answers (got, names);
    }
}

// A .gnu_debugdata image whose DWARF data cannot be read (a unit of
// version 6) leaves the object its own DWARF sections.
TEST (elf_malformed, a_debugdata_image_with_unreadable_dwarf)
{
  if (!tool_works ("xz --version"))
    GTEST_SKIP () << "xz is needed";
  temp_dir dir ("bt-debugdata");
  std::string image = crafted_debug_file (std::string (1, '\0'), true);
  for (const auto &[name, h] : elf_sections (image))
    if (name == ".debug_info")
      image[h.offset + 4] = 6;
  int status;
  std::string packed
    = filter_through (dir, "xz -T1 -c IN > OUT", image, &status);
  ASSERT_EQ (status, 0);
  write_file (dir, "object",
              crafted_debug_file (std::string (1, '\0'), true,
                                  { { ".gnu_debugdata", 1, packed } }));

  pool_state st;
  std::string path = dir.root + "/object";
  int descriptor = open (path.c_str (), O_RDONLY);
  ASSERT_GE (descriptor, 0);
  message_log log;
  backtrace_fileline_fn fileline = nullptr;
  ASSERT_EQ (backtrace_read_elf_object (st.get (), path.c_str (), descriptor,
                                        nullptr, 0, message_log::record, &log,
                                        &fileline),
             1);
  ASSERT_NE (fileline, nullptr);
  std::string frames;
  fileline (
    st.get (), 0x401000,
    [] (void *data, uintptr_t, const char *file, int line, const char *fn) {
      *static_cast<std::string *> (data) += std::string (fn ? fn : "") + "@"
                                            + (file ? file : "") + ":"
                                            + std::to_string (line) + ";";
      return 0;
    },
    [] (void *data, const char *msg, int errnum) {
      *static_cast<std::string *> (data) += std::string (msg) + " "
                                            + std::to_string (errnum) + ";";
    },
    &frames);
  EXPECT_EQ (frames, "@x.c:1;");
  EXPECT_EQ (log.seen, std::vector<std::string> (
                         { "unrecognized DWARF version in .debug_info at 6 -1" }));
}

TEST (elf_reader, every_mapping_failing_in_turn)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-faults");
  ASSERT_NO_FATAL_FAILURE (build_sample (
    dir, "sample", "-g -O0 -static -DBACKTRACE_FAULT_INJECTION", false));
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


TEST (elf_debug_links, links_back_to_a_file_being_read_are_ignored)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-loops");
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "sample", "-g -O1 -no-pie", false));
  // An alternate link naming the program itself; two programs whose
  // alternate links name each other; a compressed image whose debug link
  // names the program that holds it.
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, "printf 'self\\0' > self.link && printf 'pair-b\\0' > a.link "
         "&& printf 'pair-a\\0' > b.link && "
         "llvm-objcopy --add-section .gnu_debugaltlink=self.link sample "
         "self && "
         "llvm-objcopy --add-section .gnu_debugaltlink=a.link sample "
         "pair-a && "
         "llvm-objcopy --add-section .gnu_debugaltlink=b.link sample "
         "pair-b && echo x > cycle && "
         "llvm-objcopy --strip-debug --add-gnu-debuglink=cycle sample "
         "image"));
  ASSERT_NO_FATAL_FAILURE (zero_debuglink_checksum (dir, "image"));
  ASSERT_NO_FATAL_FAILURE (
    prepare_in (dir, "xz -T1 -k image && llvm-objcopy --strip-debug "
                     "--add-section .gnu_debugdata=image.xz sample cycle"));
  std::vector<std::string> queries = sample_queries (dir, "sample", "exe");
  std::vector<frame_list> base = sample_answers (dir, "./sample", queries);
  ASSERT_EQ (base.size (), queries.size ());
  for (const char *program : { "self", "pair-a" })
    {
      SCOPED_TRACE (program);
      EXPECT_EQ (sample_answers (dir, std::string ("./") + program, queries),
                 base);
    }
  // The image has no DWARF data: its symbols name the frames.
  expect_symbol_answers (sample_answers (dir, "./cycle", queries),
                         covering_names (dir, "sample", queries));
}

TEST (elf_debug_links, chains_of_links_end_four_deep)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-chain");
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "sample", "-g -O1 -no-pie", false));
  // link-N holds an image whose debug link names link-(N+1); the last of a
  // chain is the debug file.  Each image and each file is one step deeper.
  auto chain = [&] (const std::string &name, int files) {
    ASSERT_NO_FATAL_FAILURE (prepare_in (
      dir, "llvm-objcopy --only-keep-debug sample " + name + "-"
             + std::to_string (files)));
    for (int n = files - 1; n >= 0; n--)
      {
        std::string self = name + "-" + std::to_string (n);
        std::string next = name + "-" + std::to_string (n + 1);
        ASSERT_NO_FATAL_FAILURE (prepare_in (
          dir, "llvm-objcopy --strip-debug --add-gnu-debuglink=" + next
                 + " sample " + self + ".image && xz -T1 -f " + self
                 + ".image && llvm-objcopy --strip-debug "
                   "--add-section .gnu_debugdata="
                 + self + ".image.xz sample " + self));
      }
  };
  // The debug file four steps deep is read; six steps deep it is not, and
  // the file four deep answers from its symbols.
  ASSERT_NO_FATAL_FAILURE (chain ("short", 2));
  ASSERT_NO_FATAL_FAILURE (chain ("long", 3));
  std::vector<std::string> queries = sample_queries (dir, "sample", "exe");
  EXPECT_EQ (sample_answers (dir, "./short-0", queries),
             sample_answers (dir, "./sample", queries));
  expect_symbol_answers (sample_answers (dir, "./long-0", queries),
                         covering_names (dir, "sample", queries));
}

namespace {

// A function of the sample and the DWARF entry that describes it.
struct described_function
{
  std::string symbol;
  uint64_t low = 0, size = 0;
  int line;
};

const char alt_id[] = "\x5a\x61\x66\xa1\x7e\x00\x01\xff";

// A GNU build-id note of the 8 bytes ID.
std::string
build_id_note (const std::string &id)
{
  return le<uint32_t> (4) + le<uint32_t> (static_cast<uint32_t> (id.size ()))
         + le<uint32_t> (3) + std::string ("GNU", 4) + id;
}

// The alternate file: strings, and a partial unit whose two declarations
// are named by DW_AT_name and by DW_AT_linkage_name, both DW_FORM_strp.
// The offsets of its strings and entries are those the program's debug
// file below refers to.
std::string
alternate_file (const std::string &id)
{
  std::string str = std::string ("\0main\0static_helper\0"
                                 "_ZNK5shape9perimeterEi\0",
                                 44);
  std::string abbrev = uleb (1) + uleb (0x3c) + '\1' + std::string (2, '\0')
                       + uleb (2) + uleb (0x2e) + '\0' + uleb (0x03)
                       + uleb (0x0e) + std::string (2, '\0') + uleb (3)
                       + uleb (0x2e) + '\0' + uleb (0x6e) + uleb (0x0e)
                       + std::string (2, '\0') + '\0';
  // Entries at 11 (the unit), 12 and 17.
  std::string unit = le<uint16_t> (4) + le<uint32_t> (0) + '\x08' + uleb (1)
                     + uleb (2) + le<uint32_t> (6) + uleb (3)
                     + le<uint32_t> (20) + '\0';
  std::string info = le<uint32_t> (static_cast<uint32_t> (unit.size ())) + unit;
  return make_elf ({ { ".note.gnu.build-id", 7, build_id_note (id) },
                     { ".debug_info", 1, info },
                     { ".debug_abbrev", 1, abbrev },
                     { ".debug_str", 1, str } },
                   1);
}

// The program's debug file: one unit of DWARF VERSION over the three
// functions, each at its own line of x.c, named only through the
// alternate file: the first by a string there (DW_FORM_GNU_strp_alt, or
// DW_FORM_strp_sup in DWARF 5), the second by DW_AT_abstract_origin and
// the third by DW_AT_specification, both DW_FORM_GNU_ref_alt.  ALTLINK is
// its .gnu_debugaltlink, none when empty.
std::string
debug_file_with_alternate (int version,
                           const std::vector<described_function> &fns,
                           const std::string &altlink)
{
  uint64_t low = fns[0].low, high = fns[0].low + fns[0].size;
  for (const described_function &f : fns)
    {
      low = std::min (low, f.low);
      high = std::max (high, f.low + f.size);
    }
  uint64_t strp_form = version == 5 ? 0x1d : 0x1f21;
  std::string pc = uleb (0x11) + uleb (0x01) + uleb (0x12) + uleb (0x07);
  std::string abbrev
    = uleb (1) + uleb (0x11) + '\1' + uleb (0x03) + uleb (0x08) + uleb (0x10)
      + uleb (0x17) + pc + std::string (2, '\0') + uleb (2) + uleb (0x2e)
      + '\0' + uleb (0x03) + uleb (strp_form) + pc + std::string (2, '\0')
      + uleb (3) + uleb (0x2e) + '\0' + uleb (0x31) + uleb (0x1f20) + pc
      + std::string (2, '\0') + uleb (4) + uleb (0x2e) + '\0' + uleb (0x47)
      + uleb (0x1f20) + pc + std::string (2, '\0') + '\0';
  std::string unit = le<uint16_t> (static_cast<uint16_t> (version));
  if (version == 5)
    unit += std::string ("\x01\x08", 2) + le<uint32_t> (0);
  else
    unit += le<uint32_t> (0) + '\x08';
  unit += uleb (1) + "x.c" + '\0' + le<uint32_t> (0) + le<uint64_t> (low)
          + le<uint64_t> (high - low);
  // What each function's entry refers to: "main" at 1 in the strings, the
  // entries at 12 and 17.
  const uint32_t refs[] = { 1, 12, 17 };
  for (size_t i = 0; i < fns.size (); i++)
    unit += uleb (2 + i) + le<uint32_t> (refs[i]) + le<uint64_t> (fns[i].low)
            + le<uint64_t> (fns[i].size);
  unit += '\0';
  std::string info = le<uint32_t> (static_cast<uint32_t> (unit.size ())) + unit;

  // One row at each function's start, on its line.
  std::vector<described_function> by_address = fns;
  std::sort (by_address.begin (), by_address.end (),
             [] (const described_function &a, const described_function &b) {
               return a.low < b.low;
             });
  std::string program = std::string ("\0\x09\x02", 3) + le<uint64_t> (low);
  uint64_t at = low;
  int line = 1;
  for (const described_function &f : by_address)
    {
      program += '\x02' + uleb (f.low - at) + '\x03'
                 + uleb (static_cast<uint64_t> (f.line - line) & 0x7f)
                 + '\x01';
      at = f.low;
      line = f.line;
    }
  program += '\x02' + uleb (high - at) + std::string ("\0\x01\x01", 3);
  std::vector<elf_section_spec> sections
    = { { ".debug_info", 1, info },
        { ".debug_abbrev", 1, abbrev },
        { ".debug_line", 1, line_table (program) } };
  if (!altlink.empty ())
    sections.push_back ({ ".gnu_debugaltlink", 1, altlink });
  return make_elf (sections, 1);
}

} // namespace

TEST (elf_debug_links, names_from_the_alternate_file)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or xz missing";
  temp_dir dir ("bt-alt");
  ASSERT_NO_FATAL_FAILURE (
    build_sample (dir, "sample", "-g0 -O1 -no-pie", false));
  std::vector<described_function> fns
    = { { "main", 0, 0, 10 },
        { "_ZL13static_helperi", 0, 0, 20 },
        { "_ZNK5shape9perimeterEi", 0, 0, 30 } };
  for (const nm_symbol &s : nm_functions (dir, "sample"))
    for (described_function &f : fns)
      if (s.name == f.symbol)
        {
          f.low = s.address;
          f.size = s.size;
        }
  std::vector<std::string> queries;
  for (const described_function &f : fns)
    {
      ASSERT_GT (f.size, 2u) << f.symbol;
      char q[40];
      snprintf (q, sizeof q, "exe %llx",
                static_cast<unsigned long long> (f.low + 1));
      queries.push_back (q);
    }
  // The names as the alternate file gives them, and the answers without
  // them.
  const std::vector<frame_list> named
    = { { "main\tx.c\t10" },
        { "static_helper\tx.c\t20" },
        { "_ZNK5shape9perimeterEi\tx.c\t30" } };
  const std::vector<frame_list> unnamed
    = { { "\tx.c\t10" }, { "\tx.c\t20" }, { "\tx.c\t30" } };
  const std::string id (alt_id, 8);
  std::string other_id = id;
  other_id[7] = '\x01';
  const std::string link = std::string ("alt.debug", 10) + id;
  struct
  {
    const char *name;
    int version;
    std::string altlink;
    std::string alt_file;
    bool names;
  } cases[] = {
    { "DWARF 4", 4, link, alternate_file (id), true },
    { "DWARF 5", 5, link, alternate_file (id), true },
    { "the alternate file's build id differs", 4, link,
      alternate_file (other_id), false },
    { "no alternate file", 4, link, "", false },
    { "no alternate link", 4, "", alternate_file (id), false },
    { "an alternate link naming the debug file", 4,
      std::string ("sample.debug", 13), alternate_file (id), false },
  };
  std::ofstream (dir.root + "/queries") << join_lines (queries);
  int index = 0;
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string sub = "c" + std::to_string (index++);
      ASSERT_NO_FATAL_FAILURE (prepare_in (dir, "mkdir " + sub));
      write_file (dir, sub + "/sample.debug",
                  debug_file_with_alternate (c.version, fns, c.altlink));
      if (!c.alt_file.empty ())
        write_file (dir, sub + "/alt.debug", c.alt_file);
      // Only the debug file names the functions.  It is read under an
      // empty name, so its alternate link is looked for from the working
      // directory.
      EXPECT_EQ (split_answers (run_in (
                   dir, "cd " + sub + " && llvm-objcopy --strip-all "
                        "--add-gnu-debuglink=sample.debug ../sample sample && "
                        "./sample lookup < ../queries")),
                 c.names ? named : unnamed);
    }
}

namespace {

// A program of two C units, one.c (main and helper_one) and two.c
// (second_func, with sq inlined twice), built without position
// independence with DWARF of VERSION.  With NO_STMT_LIST, the unit entry
// of two.o loses DW_AT_stmt_list (renamed DW_AT_decl_line).  A step that
// fails is fatal: callers wrap this in ASSERT_NO_FATAL_FAILURE.
void
build_two_units (const temp_dir &dir, int version, bool no_stmt_list)
{
  write_file (dir, "one.c",
              "int helper_one(int x) { return x * 3 + 1; }\n"
              "int main(int argc, char **argv) { return helper_one(argc); }\n");
  write_file (dir, "two.c",
              "static inline __attribute__((always_inline)) int sq(int v) {\n"
              "  volatile int t = v;\n"
              "  return t * t + 7;\n"
              "}\n"
              "int second_func(int y) {\n"
              "  int s = sq(y);\n"
              "  return s + sq(s);\n"
              "}\n");
  std::string flags = "-O1 -gdwarf-" + std::to_string (version);
  ASSERT_NO_FATAL_FAILURE (
    prepare_in (dir, "clang " + flags + " -c one.c -o one.o && clang " + flags
                       + " -c two.c -o two.o"));
  if (no_stmt_list)
    {
      std::string object = file_in (dir, "two.o");
      bool renamed = false;
      for (const auto &[name, h] : elf_sections (object))
        if (name == ".debug_abbrev")
          {
            dwarf_reader r = dwarf_section_reader (
              "", reinterpret_cast<const unsigned char *> (object.data ()),
              h.offset, h.size, 0, nullptr, nullptr);
            // The first abbreviation is the unit entry's.
            dwarf_read_uleb (&r);
            dwarf_read_uleb (&r);
            dwarf_read_u8 (&r);
            for (;;)
              {
                size_t at = h.offset + h.size - r.left;
                uint64_t attr = dwarf_read_uleb (&r);
                uint64_t form = dwarf_read_uleb (&r);
                if (attr == 0 || r.reported_underflow)
                  break;
                if (form == 0x21)
                  dwarf_read_sleb (&r);
                if (attr == 0x10)
                  {
                    object[at] = 0x3b;
                    renamed = true;
                  }
              }
          }
      ASSERT_TRUE (renamed) << "two.o has no DW_AT_stmt_list to rename";
      write_file (dir, "two.o", object);
    }
  ASSERT_NO_FATAL_FAILURE (
    prepare_in (dir, "clang -no-pie one.o two.o -o prog"));
}

} // namespace

// A unit without DW_AT_stmt_list has no line table: its functions, and
// the functions inlined in them with their call lines, are named without
// a file, as llvm-symbolizer names them; the other unit keeps its lines.
TEST (elf_units, a_unit_without_a_line_table)
{
  if (!tools_present () || !tool_works ("clang --version")
      || !tool_works ("llvm-symbolizer --version")
      || !tool_works ("python3 -c 1"))
    GTEST_SKIP () << "clang, llvm tools or python3 missing";
  for (int version : { 4, 5 })
    {
      SCOPED_TRACE ("DWARF " + std::to_string (version));
      temp_dir dir ("bt-no-lines");
      ASSERT_NO_FATAL_FAILURE (build_two_units (dir, version, true));
      std::vector<std::string> queries = function_queries (
        dir, "prog", { "second_func", "helper_one", "main" });
      ASSERT_GT (queries.size (), 10u);
      std::vector<std::string> messages;
      std::vector<frame_list> got
        = file_answers (dir.root + "/prog", queries, &messages);
      EXPECT_TRUE (messages.empty ());
      std::vector<frame_list> oracle = oracle_answers (dir, "prog", queries);
      ASSERT_EQ (got.size (), oracle.size ());
      for (size_t i = 0; i < got.size (); i++)
        EXPECT_EQ (got[i], oracle[i]) << queries[i];
    }
}

// A unit of a version the reader refuses is reported once; the units
// before it still answer, and the functions from there on are named from
// the symbol table.
TEST (elf_units, a_refused_unit_hides_no_frame)
{
  if (!tools_present () || !tool_works ("clang --version")
      || !tool_works ("llvm-symbolizer --version")
      || !tool_works ("python3 -c 1"))
    GTEST_SKIP () << "clang, llvm tools or python3 missing";
  temp_dir dir ("bt-refused");
  ASSERT_NO_FATAL_FAILURE (build_two_units (dir, 4, false));
  std::vector<std::string> queries
    = function_queries (dir, "prog", { "second_func", "helper_one" });
  std::vector<frame_list> intact = oracle_answers (dir, "prog", queries);
  const std::string program = file_in (dir, "prog");
  size_t info = 0, first_length = 0;
  for (const auto &[name, h] : elf_sections (program))
    if (name == ".debug_info")
      {
        info = h.offset;
        memcpy (&first_length, &program[info], 4);
      }
  ASSERT_GT (first_length, 0u);
  for (int refused : { 1, 2 })
    {
      SCOPED_TRACE ("unit " + std::to_string (refused) + " of version 7");
      size_t version_at = refused == 1 ? 4 : first_length + 8;
      std::string bad = program;
      bad[info + version_at] = 7;
      write_file (dir, "bad", bad);
      std::vector<std::string> messages;
      std::vector<frame_list> got
        = file_answers (dir.root + "/bad", queries, &messages);
      EXPECT_EQ (messages,
                 std::vector<std::string> (
                   { "unrecognized DWARF version in .debug_info at "
                     + std::to_string (version_at + 2) + " -1" }));
      ASSERT_EQ (got.size (), queries.size ());
      std::vector<std::set<std::string>> names
        = covering_names (dir, "prog", queries);
      for (size_t i = 0; i < got.size (); i++)
        {
          SCOPED_TRACE (queries[i]);
          // one.c is the first unit.
          bool in_first = names[i].count ("helper_one") > 0;
          if (in_first && refused == 2)
            EXPECT_EQ (got[i], intact[i]);
          else
            EXPECT_EQ (got[i], frame_list ({ *names[i].begin () + "\t\t0" }));
        }
    }
}
