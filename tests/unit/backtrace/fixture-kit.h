// What the tests of whole objects share: building the sample program of
// tests/fixtures/backtrace with clang++ against this library, the lookups
// it answers, the symbol table llvm-nm lists, and running commands in a
// temporary directory.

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
  std::string out = command_output ("cd '" + dir.root + "' && " + cmd, &status);
  EXPECT_EQ (status, 0) << cmd;
  return out;
}

inline std::string
fixture_source (const std::string &name)
{
  return std::string (ZAF_FIXTURES) + "/backtrace/" + name;
}

// Builds the sample program as NAME in DIR with FLAGS (and libsample.so
// beside it, built with the same FLAGS, when WITH_LIBRARY).
inline void
build_sample (const temp_dir &dir, const std::string &name,
              const std::string &flags, bool with_library)
{
  std::string common = "clang++ " + flags + " " ZAF_FIXTURE_FLAGS " ";
  std::string lib_part;
  if (with_library)
    {
      std::string lib_flags = flags;
      size_t at = lib_flags.find ("-no-pie");
      if (at != std::string::npos)
        lib_flags.erase (at, 7);
      run_in (dir, "clang++ " + lib_flags + " " ZAF_FIXTURE_FLAGS " -fPIC -shared "
                     + fixture_source ("library.cc") + " -o libsample.so");
      lib_part = " -DWITH_LIBRARY -L. -lsample -Wl,-rpath,'" + dir.root + "'";
    }
  run_in (dir, common + "-I" ZAF_SOURCE_DIR " " + fixture_source ("sample.cc")
                 + " " ZAF_BACKTRACE_LIBRARY + lib_part + " -o " + name);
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
    run_in (dir, "llvm-nm -S --defined-only '" + object + "'"));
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
  for (const nm_symbol &s : nm_functions (dir, object))
    if (s.size > 0 && strchr ("tTwW", s.type))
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
