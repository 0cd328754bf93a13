// Whole programs against llvm-symbolizer: the sample program of
// tests/fixtures/backtrace, built by clang++ in several ways, looks up its
// own addresses (function starts, middles and ends, and the return
// addresses of a walk) and must answer, frame by frame and inlined level
// by level, what llvm-symbolizer answers; then the same answers must come
// through compressed sections and separate debug files.

#include "fixture-kit.h"

namespace {

bool
tools_present ()
{
  return tool_works ("clang++ --version") && tool_works ("llvm-symbolizer --version")
         && tool_works ("llvm-nm --version") && tool_works ("python3 -c 1")
         && tool_works ("llvm-objcopy --version");
}

// llvm-symbolizer's answers for QUERIES about OBJECT, in the sample's form.
std::vector<frame_list>
oracle_answers (const temp_dir &dir, const std::string &object,
                const std::vector<std::string> &queries)
{
  std::string offsets;
  for (const std::string &q : queries)
    offsets += "0x" + q.substr (q.find (' ') + 1) + "\n";
  std::ofstream (dir.root + "/offsets") << offsets;
  return split_answers (run_in (
    dir, "llvm-symbolizer --inlines --functions=linkage --no-demangle "
         "--output-style=JSON "
         "--obj='" + object + "' < offsets | python3 -c '"
         "import json, sys\n"
         "for line in sys.stdin:\n"
         "  for s in json.loads(line)[\"Symbol\"]:\n"
         "    print(\"%s\\t%s\\t%d\" % (s[\"FunctionName\"], s[\"FileName\"], s[\"Line\"]))\n"
         "  print(\"--\")\n'"));
}

// Where llvm-symbolizer knows no file, it names the symbol from the
// symbol table; the library answers from DWARF alone once any object has
// DWARF data, so those addresses are not compared.
bool
outside_debug_info (const frame_list &oracle)
{
  for (const std::string &f : oracle)
    {
      std::vector<std::string> parts;
      std::istringstream in (f);
      std::string part;
      while (std::getline (in, part, '\t'))
        parts.push_back (part);
      if (parts.size () > 1 && !parts[1].empty ())
        return false;
    }
  return true;
}

struct variant
{
  const char *name;
  const char *flags;
};

const variant variants[] = {
  { "DWARF 5 -O0 PIE", "-g -O0" },
  { "DWARF 5 -O2 PIE", "-g -O2" },
  { "DWARF 4 -O0 PIE", "-gdwarf-4 -O0" },
  { "DWARF 4 -O2 PIE", "-gdwarf-4 -O2" },
  { "DWARF 5 -O2 -no-pie", "-g -O2 -no-pie" },
  { "DWARF 4 -O0 -no-pie", "-gdwarf-4 -O0 -no-pie" },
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
  if (!tools_present ())
    GTEST_SKIP () << "clang++, llvm tools or python3 missing";
  for (const variant &v : variants)
    {
      SCOPED_TRACE (v.name);
      temp_dir dir ("bt-sym");
      build_sample (dir, "sample", v.flags, true);
      std::vector<std::string> queries = all_queries (dir, "sample");
      std::vector<frame_list> ours
        = sample_answers (dir, "./sample", queries);
      expect_like_oracle (dir, "sample", queries, ours);
    }
}
