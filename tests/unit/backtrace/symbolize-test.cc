// Whole programs against llvm-symbolizer: the sample program of
// tests/fixtures/backtrace, built by clang++ in several ways (DWARF 3, 4
// and 5, the 32- and 64-bit formats, PIE or not), looks up its own
// addresses (function starts, middles and ends, and the return addresses
// of a walk) and must answer, frame by frame and inlined level by level,
// what llvm-symbolizer answers; then the same answers must come through
// compressed sections and separate debug files.

#include "fixture-kit.h"

namespace {

bool
tools_present ()
{
  return tool_works ("clang++ --version") && tool_works ("llvm-symbolizer --version")
         && tool_works ("llvm-nm --version") && tool_works ("python3 -c 1")
         && tool_works ("llvm-objcopy --version");
}

struct variant
{
  const char *name;
  const char *flags;
  // What the first unit header must show, when the flags ask for more
  // than the version.
  const char *unit_header = nullptr;
};

const variant variants[] = {
  { "DWARF 5 -O0 PIE", "-g -O0" },
  { "DWARF 5 -O2 PIE", "-g -O2" },
  { "DWARF 4 -O0 PIE", "-gdwarf-4 -O0" },
  { "DWARF 4 -O2 PIE", "-gdwarf-4 -O2" },
  { "DWARF 5 -O2 -no-pie", "-g -O2 -no-pie" },
  { "DWARF 4 -O0 -no-pie", "-gdwarf-4 -O0 -no-pie" },
  { "DWARF 3 -O0 PIE", "-gdwarf-3 -O0", "format = DWARF32, version = 0x0003" },
  { "DWARF 3 -O2 -no-pie", "-gdwarf-3 -O2 -no-pie",
    "format = DWARF32, version = 0x0003" },
  { "DWARF 5 64-bit -O2 PIE", "-g -gdwarf64 -O2",
    "format = DWARF64, version = 0x0005" },
  { "DWARF 4 64-bit -O0 PIE", "-gdwarf-4 -gdwarf64 -O0",
    "format = DWARF64, version = 0x0004" },
  { "DWARF 3 64-bit -O2 PIE", "-gdwarf-3 -gdwarf64 -O2",
    "format = DWARF64, version = 0x0003" },
};

// The queries of a sample: every sized function of the program and the
// library, and the return addresses of a walk.
std::vector<std::string>
all_queries (const temp_dir &dir, const std::string &program)
{
  std::vector<std::string> q = sample_queries (dir, program, "exe");
  std::vector<std::string> lib = sample_queries (dir, "libsample.so", "lib");
  q.insert (q.end (), lib.begin (), lib.end ());
  std::istringstream walk (run_in (dir, "./" + program + " walk"));
  std::string line;
  while (std::getline (walk, line))
    q.push_back (line);
  return q;
}

void
expect_like_oracle (const temp_dir &dir, const std::string &program,
                    const std::vector<std::string> &queries,
                    const std::vector<frame_list> &ours)
{
  std::vector<std::string> exe_q, lib_q;
  for (const std::string &q : queries)
    (q.compare (0, 4, "lib ") == 0 ? lib_q : exe_q).push_back (q);
  std::vector<frame_list> exe_o = oracle_answers (dir, program, exe_q);
  std::vector<frame_list> lib_o = oracle_answers (dir, "libsample.so", lib_q);
  ASSERT_EQ (ours.size (), queries.size ());
  ASSERT_EQ (exe_o.size () + lib_o.size (), queries.size ());
  size_t ei = 0, li = 0, compared = 0;
  std::string differences;
  for (size_t i = 0; i < queries.size (); i++)
    {
      bool lib = queries[i].compare (0, 4, "lib ") == 0;
      const frame_list &oracle = lib ? lib_o[li++] : exe_o[ei++];
      // Not compared: the file names differ.
      if (outside_debug_info (oracle))
        continue;
      compared++;
      if (ours[i] != oracle && differences.size () < 4000)
        {
          differences += queries[i] + ":\n  ours:";
          for (const std::string &f : ours[i])
            differences += " [" + f + "]";
          differences += "\n  llvm:";
          for (const std::string &f : oracle)
            differences += " [" + f + "]";
          differences += "\n";
        }
    }
  EXPECT_GT (compared, 20u);
  EXPECT_EQ (differences, "");
}

} // namespace

TEST (symbolize, answers_like_llvm_symbolizer)
{
  if (!tools_present () || !tool_works ("llvm-dwarfdump --version"))
    GTEST_SKIP () << "clang++, llvm tools or python3 missing";
  for (const variant &v : variants)
    {
      SCOPED_TRACE (v.name);
      temp_dir dir ("bt-sym");
      ASSERT_NO_FATAL_FAILURE (build_sample (dir, "sample", v.flags, true));
      if (v.unit_header)
        for (const char *object : { "sample", "libsample.so" })
          EXPECT_NE (run_in (dir, std::string ("llvm-dwarfdump --debug-info ")
                                    + object + " | grep -m1 'Compile Unit'")
                       .find (v.unit_header),
                     std::string::npos)
            << object;
      std::vector<std::string> queries = all_queries (dir, "sample");
      std::vector<frame_list> ours
        = sample_answers (dir, "./sample", queries);
      expect_like_oracle (dir, "sample", queries, ours);
    }
}

TEST (symbolize, compressed_sections_and_separate_debug_files)
{
  if (!tools_present () || !tool_works ("zstd --version"))
    GTEST_SKIP () << "clang++, llvm tools, python3 or zstd missing";
  if (!private_debug_root_works ())
    GTEST_SKIP () << "the kernel refuses a private mount namespace";
  temp_dir dir ("bt-split");
  ASSERT_NO_FATAL_FAILURE (build_sample (dir, "sample", "-g -O2", true));
  std::vector<std::string> queries = all_queries (dir, "sample");
  std::ofstream (dir.root + "/queries") << join_lines (queries);
  std::vector<frame_list> base = sample_answers (dir, "./sample", queries);

  // Compressed sections.
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, "llvm-objcopy --compress-debug-sections=zlib sample zlib && "
         "llvm-objcopy --compress-debug-sections=zlib-gnu sample gnu && "
         "cp zlib zstd"));
  // Every zlib section but two becomes a zstd one, however small, so that
  // one file holds both kinds.
  std::string rewritten;
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, "python3 " + shell_quote (fixture_source ("zstd-sections.py"))
           + " zstd .debug_addr .debug_line_str",
    &rewritten));
  for (const char *name : { ".debug_info\n", ".debug_line\n", ".debug_str\n",
                            ".debug_abbrev\n" })
    EXPECT_NE (rewritten.find (name), std::string::npos) << name;
  for (const char *name : { ".debug_addr\n", ".debug_line_str\n" })
    EXPECT_EQ (rewritten.find (name), std::string::npos) << name;
  EXPECT_NE (run_in (dir, "llvm-readelf -S zstd").find (".debug_addr"),
             std::string::npos);
  for (const char *program : { "zlib", "gnu", "zstd" })
    {
      SCOPED_TRACE (program);
      EXPECT_EQ (sample_answers (dir, std::string ("./") + program, queries),
                 base);
    }

  // Separate debug files, each looked for in an empty debug root.
  std::string build_id = run_in (
    dir, "llvm-readelf -n sample | sed -n 's/.*Build ID: //p'");
  ASSERT_GT (build_id.size (), 3u);
  build_id.pop_back ();
  ASSERT_NO_FATAL_FAILURE (prepare_in (
    dir, "llvm-objcopy --only-keep-debug sample sample.debug && "
         "llvm-objcopy --strip-debug --add-gnu-debuglink=sample.debug "
         "sample linked && llvm-objcopy --strip-debug sample bare && "
         "mkdir beside dotdebug root && cp linked beside/sample && "
         "cp sample.debug beside/ && cp linked dotdebug/sample && "
         "mkdir dotdebug/.debug && cp sample.debug dotdebug/.debug/ && "
         "cp linked root/sample && cp linked crc && "
         "cp sample.debug crc.debug && printf x >> crc.debug && "
         "llvm-objcopy --strip-debug --add-gnu-debuglink=crc.debug "
         "sample crc && printf y >> crc.debug"));
  struct
  {
    const char *name;
    std::string setup;
    std::string program;
    bool found;
  } cases[] = {
    { "debug link, beside", "", "beside/sample", true },
    { "debug link, in .debug/", "", "dotdebug/sample", true },
    { "debug link, under the debug root",
      "mkdir -p " + shell_quote ("/usr/lib/debug" + dir.root + "/root")
        + " && cp sample.debug " + shell_quote ("/usr/lib/debug" + dir.root + "/root/"),
      "root/sample", true },
    { "build id under the debug root",
      "mkdir -p /usr/lib/debug/.build-id/" + build_id.substr (0, 2)
        + " && cp sample.debug /usr/lib/debug/.build-id/"
        + build_id.substr (0, 2) + "/" + build_id.substr (2) + ".debug",
      "bare", true },
    { "debug link with a checksum that differs", "", "crc", false },
    { "no debug file", "", "bare", false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      std::string out = with_private_debug_root (
        dir, (c.setup.empty () ? "" : c.setup + " && ") + "./" + c.program
               + " lookup < queries");
      std::vector<frame_list> got = split_answers (out);
      ASSERT_EQ (got.size (), queries.size ());
      std::vector<frame_list> exe, lib, lib_base;
      std::vector<std::string> exe_queries;
      for (size_t i = 0; i < queries.size (); i++)
        if (queries[i].compare (0, 4, "exe ") == 0)
          {
            exe.push_back (got[i]);
            exe_queries.push_back (queries[i]);
          }
        else
          {
            lib.push_back (got[i]);
            lib_base.push_back (base[i]);
          }
      // Without its debug file the program has no DWARF of its own: its
      // frames are named from its symbol table, though the library has
      // DWARF data.
      if (c.found)
        EXPECT_EQ (got, base);
      else
        {
          expect_symbol_answers (exe,
                                 covering_names (dir, "sample", exe_queries));
          EXPECT_EQ (lib, lib_base);
        }
    }
}
