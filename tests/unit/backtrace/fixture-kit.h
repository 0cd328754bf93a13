// What the tests of whole objects share: building the sample program of
// tests/fixtures/backtrace with clang++ against this library, the lookups
// it answers, the symbol table llvm-nm lists and the answers it allows,
// llvm-symbolizer's answers, and running commands in a temporary
// directory.

#ifndef ZAF_TESTS_UNIT_BACKTRACE_FIXTURE_KIT_H
#define ZAF_TESTS_UNIT_BACKTRACE_FIXTURE_KIT_H

#include "decoder-kit.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Runs CMD in DIR; its standard output, with a failure recorded when it
// does not exit with 0.
inline std::string
run_in (const temp_dir &dir, const std::string &cmd)
{
  int status;
  std::string out = command_output ("cd " + shell_quote (dir.root) + " && " + cmd, &status);
  EXPECT_EQ (status, 0) << cmd;
  return out;
}

// Runs CMD in DIR to make a fixture, and its standard output into *OUT
// when given.  A fatal failure names CMD when it does not exit with 0: a
// test whose fixture is missing stops (ASSERT_NO_FATAL_FAILURE at the
// call) before it reads what CMD should have made.
inline void
prepare_in (const temp_dir &dir, const std::string &cmd,
            std::string *out = nullptr)
{
  int status;
  std::string text
    = command_output ("cd " + shell_quote (dir.root) + " && " + cmd, &status);
  if (out)
    *out = text;
  ASSERT_EQ (status, 0) << "the fixture could not be made: " << cmd;
}

inline std::string
fixture_source (const std::string &name)
{
  return std::string (ZAF_FIXTURES) + "/backtrace/" + name;
}

// Builds the sample program as NAME in DIR with FLAGS (and libsample.so
// beside it, built with the same FLAGS, when WITH_LIBRARY).
// Static programs link a copy of the library built without sanitizers
// (whose runtimes cannot be linked statically) and with the counter that
// fails the N-th mapping.  A build that fails is fatal: callers wrap
// this in ASSERT_NO_FATAL_FAILURE.
inline void
build_sample (const temp_dir &dir, const std::string &name,
              const std::string &flags, bool with_library)
{
  bool is_static = flags.find ("-static") != std::string::npos;
  std::string library = is_static ? ZAF_BACKTRACE_STATIC_LIBRARY
                                  : ZAF_BACKTRACE_LIBRARY;
  std::string common = "clang++ " + flags + " "
                       + (is_static ? "" : ZAF_FIXTURE_FLAGS) + " ";
  std::string lib_part;
  if (with_library)
    {
      // The program's link options are not the library's.
      std::string lib_flags, word;
      std::istringstream words (flags);
      while (words >> word)
        if (word != "-no-pie" && word.compare (0, 4, "-Wl,") != 0)
          lib_flags += word + " ";
      ASSERT_NO_FATAL_FAILURE (prepare_in (
        dir, "clang++ " + lib_flags + " " ZAF_FIXTURE_FLAGS " -fPIC -shared "
               + shell_quote (fixture_source ("library.cc"))
               + " -o libsample.so"));
      lib_part = " -DWITH_LIBRARY -L. -lsample " + shell_quote ("-Wl,-rpath," + dir.root);
    }
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, common + shell_quote ("-I" ZAF_SOURCE_DIR) + " "
           + shell_quote (fixture_source ("sample.cc")) + " "
           + shell_quote (library) + lib_part + " -o " + name));
}

// One reported frame: function, file and line.
typedef std::vector<std::string> frame_list;

// Splits the answers of "sample lookup" (or the same form) at "--" lines.
inline std::vector<frame_list>
split_answers (const std::string &text)
{
  std::vector<frame_list> all;
  frame_list current;
  std::istringstream in (text);
  std::string line;
  while (std::getline (in, line))
    if (line == "--")
      {
        all.push_back (current);
        current.clear ();
      }
    else
      current.push_back (line);
  return all;
}

// A function symbol that llvm-nm lists with its size.
struct nm_symbol
{
  uint64_t address;
  uint64_t size;
  char type;
  std::string name;
};

inline std::vector<nm_symbol>
nm_functions (const temp_dir &dir, const std::string &object)
{
  std::vector<nm_symbol> syms;
  std::istringstream in (
    run_in (dir, "llvm-nm -S --defined-only " + shell_quote (object)));
  std::string line;
  while (std::getline (in, line))
    {
      std::istringstream fields (line);
      std::string addr, size, type, name;
      if (!(fields >> addr >> size >> type >> name))
        continue;
      nm_symbol s = { std::stoull (addr, nullptr, 16),
                      std::stoull (size, nullptr, 16), type[0], name };
      syms.push_back (s);
    }
  return syms;
}

// The start, middle and last byte of every sized text symbol of OBJECT,
// as "TAG OFFSET" query lines.
inline std::vector<std::string>
sample_queries (const temp_dir &dir, const std::string &object,
                const std::string &tag)
{
  std::set<uint64_t> offsets;
  // Thread-local symbols hold offsets below any code, not addresses.
  for (const nm_symbol &s : nm_functions (dir, object))
    if (s.size > 0 && strchr ("tTwW", s.type) && s.address >= 0x1000)
      {
        offsets.insert (s.address);
        offsets.insert (s.address + s.size / 2);
        offsets.insert (s.address + s.size - 1);
      }
  std::vector<std::string> q;
  char buf[40];
  for (uint64_t o : offsets)
    {
      snprintf (buf, sizeof buf, "%s %llx", tag.c_str (),
                static_cast<unsigned long long> (o));
      q.push_back (buf);
    }
  return q;
}

inline std::string
join_lines (const std::vector<std::string> &lines)
{
  std::string s;
  for (const std::string &l : lines)
    s += l + "\n";
  return s;
}

// What the sample program answers for QUERIES, run as COMMAND in DIR.
inline std::vector<frame_list>
sample_answers (const temp_dir &dir, const std::string &command,
                const std::vector<std::string> &queries)
{
  std::ofstream (dir.root + "/queries") << join_lines (queries);
  return split_answers (run_in (dir, command + " lookup < queries"));
}

// The names of the sized symbols of OBJECT that cover each query.
inline std::vector<std::set<std::string>>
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
inline void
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

inline std::string
file_in (const temp_dir &dir, const std::string &name)
{
  return slurp (dir.root + "/" + name);
}

inline void
write_file (const temp_dir &dir, const std::string &name,
            const std::string &bytes)
{
  std::ofstream (dir.root + "/" + name, std::ios::binary) << bytes;
}

// llvm-symbolizer's answers for QUERIES about OBJECT, in the sample's form.
inline std::vector<frame_list>
oracle_answers (const temp_dir &dir, const std::string &object,
                const std::vector<std::string> &queries)
{
  std::string offsets;
  for (const std::string &q : queries)
    offsets += "0x" + q.substr (q.find (' ') + 1) + "\n";
  std::ofstream (dir.root + "/offsets") << offsets;
  return split_answers (run_in (
    dir, "LC_ALL=C llvm-symbolizer --inlines --functions=linkage --no-demangle "
         "--output-style=JSON "
         "--obj=" + shell_quote (object) + " < offsets | python3 -c '"
         "import json, sys\n"
         "for line in sys.stdin:\n"
         "  for s in json.loads(line)[\"Symbol\"]:\n"
         "    print(\"%s\\t%s\\t%d\" % (s[\"FunctionName\"], s[\"FileName\"], s[\"Line\"]))\n"
         "  print(\"--\")\n'"));
}

struct file_lookups
{
  std::vector<std::string> messages;
  frame_list frames;

  static void
  error (void *data, const char *msg, int errnum)
  {
    static_cast<file_lookups *> (data)->messages.push_back (
      std::string (msg) + " " + std::to_string (errnum));
  }

  static int
  frame (void *data, uintptr_t, const char *file, int line, const char *fn)
  {
    static_cast<file_lookups *> (data)->frames.push_back (
      std::string (fn ? fn : "") + "\t" + (file ? file : "") + "\t"
      + std::to_string (line));
    return 0;
  }
};

// The answers of a state that reads FILE as the executable, for QUERIES
// ("exe OFFSET" lines), with every message of the lookups.
inline std::vector<frame_list>
file_answers (const std::string &file, const std::vector<std::string> &queries,
              std::vector<std::string> *messages)
{
  file_lookups log;
  backtrace_context *state = backtrace_create_state (
    file.c_str (), 0, file_lookups::error, &log);
  std::vector<frame_list> answers;
  for (const std::string &q : queries)
    {
      log.frames.clear ();
      backtrace_pcinfo (state,
                        std::stoull (q.substr (q.find (' ') + 1), nullptr, 16),
                        file_lookups::frame, file_lookups::error, &log);
      answers.push_back (log.frames);
    }
  *messages = log.messages;
  return answers;
}

// Every STEP-th byte of the functions NAMES of OBJECT, as "exe OFFSET".
inline std::vector<std::string>
function_queries (const temp_dir &dir, const std::string &object,
                  const std::set<std::string> &names, uint64_t step = 4)
{
  std::vector<std::string> q;
  char buf[40];
  for (const nm_symbol &s : nm_functions (dir, object))
    if (names.count (s.name))
      for (uint64_t at = s.address; at < s.address + s.size; at += step)
        {
          snprintf (buf, sizeof buf, "exe %llx",
                    static_cast<unsigned long long> (at));
          q.push_back (buf);
        }
  return q;
}

// Whether llvm-symbolizer's answer comes from the symbol table: where no
// unit's line table covers an address (the sanitizers' runtime and their
// module constructors), it names the symbol with the bare name of a file
// symbol and line 0, where the library gives no file.
inline bool
outside_debug_info (const frame_list &oracle)
{
  for (const std::string &f : oracle)
    {
      std::vector<std::string> fields;
      std::istringstream in (f);
      std::string field;
      while (std::getline (in, field, '\t'))
        fields.push_back (field);
      bool object_name = fields.size () > 2 && fields[2] == "0"
                         && fields[1].find ('/') == std::string::npos;
      if (fields.size () > 1 && !fields[1].empty () && !object_name)
        return false;
    }
  return true;
}

// One section of a hand-made ELF file.
struct elf_section_spec
{
  std::string name;
  uint32_t type;
  std::string bytes;
  uint32_t link = 0;
  uint64_t entsize = 0;
  uint64_t flags = 0;
};

// A 64-bit little-endian ELF file of TYPE (2 executable, 1 relocatable)
// with SECTIONS after the null one and a section-name table last.
inline std::string
make_elf (const std::vector<elf_section_spec> &sections, uint16_t type = 2)
{
  std::string names (1, '\0');
  std::vector<uint32_t> name_at;
  for (const elf_section_spec &s : sections)
    {
      name_at.push_back (static_cast<uint32_t> (names.size ()));
      names += s.name + '\0';
    }
  uint32_t shstrtab_name = static_cast<uint32_t> (names.size ());
  names += std::string (".shstrtab") + '\0';

  std::string body (64, '\0');
  std::vector<elf_section_header> headers (1);
  auto place = [&] (const std::string &bytes) {
    while (body.size () % 8)
      body += '\0';
    uint64_t at = body.size ();
    body += bytes;
    return at;
  };
  for (size_t i = 0; i < sections.size (); i++)
    {
      elf_section_header h = {};
      h.name = name_at[i];
      h.type = sections[i].type;
      h.flags = sections[i].flags;
      h.offset = place (sections[i].bytes);
      h.size = sections[i].bytes.size ();
      h.link = sections[i].link;
      h.entsize = sections[i].entsize;
      h.addralign = 1;
      headers.push_back (h);
    }
  elf_section_header names_h = {};
  names_h.name = shstrtab_name;
  names_h.type = 3;
  names_h.offset = place (names);
  names_h.size = names.size ();
  headers.push_back (names_h);
  uint64_t shoff = place ("");

  elf_file_header eh = {};
  memcpy (eh.ident, "\x7f" "ELF\x02\x01\x01", 7);
  eh.type = type;
  eh.machine = 62;
  eh.version = 1;
  eh.shoff = shoff;
  eh.ehsize = 64;
  eh.shentsize = 64;
  eh.shnum = static_cast<uint16_t> (headers.size ());
  eh.shstrndx = static_cast<uint16_t> (headers.size () - 1);
  memcpy (&body[0], &eh, sizeof eh);
  body.append (reinterpret_cast<const char *> (headers.data ()),
               headers.size () * sizeof (elf_section_header));
  return body;
}

// The section headers of the ELF file BYTES, with their names.
inline std::vector<std::pair<std::string, elf_section_header>>
elf_sections (const std::string &bytes)
{
  std::vector<std::pair<std::string, elf_section_header>> out;
  elf_file_header eh;
  if (bytes.size () < sizeof eh)
    return out;
  memcpy (&eh, bytes.data (), sizeof eh);
  std::vector<elf_section_header> hs (eh.shnum);
  if (eh.shoff > bytes.size ()
      || eh.shnum * sizeof (elf_section_header) > bytes.size () - eh.shoff
      || eh.shstrndx >= eh.shnum)
    return out;
  memcpy (hs.data (), bytes.data () + eh.shoff, hs.size () * sizeof hs[0]);
  const elf_section_header &names = hs[eh.shstrndx];
  for (const elf_section_header &h : hs)
    {
      // A name outside the file is read as empty.
      bool inside = names.offset < bytes.size ()
                    && h.name < bytes.size () - names.offset;
      out.push_back (
        { inside ? std::string (bytes.c_str () + names.offset + h.name) : "",
          h });
    }
  return out;
}

// Whether commands can run in a private mount namespace with an empty
// debug root (a fresh tmpfs over /usr/lib/debug).
inline bool
private_debug_root_works ()
{
  return tool_works ("unshare -rm sh -c 'mkdir -p /usr/lib/debug && "
                     "mount -t tmpfs none /usr/lib/debug'");
}

// Runs SCRIPT in DIR in a private mount namespace whose debug root is a
// fresh tmpfs; its standard output.
inline std::string
with_private_debug_root (const temp_dir &dir, const std::string &script)
{
  std::ofstream (dir.root + "/script") << script;
  return run_in (dir, "unshare -rm sh -c 'mkdir -p /usr/lib/debug && "
                      "mount -t tmpfs none /usr/lib/debug && sh ./script'");
}

#endif
