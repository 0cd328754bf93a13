// Ranges that overlap, hold nothing or leave a byte between them, in
// whole programs: small C and C++ units built by clang, and assembly
// units of tests/fixtures/backtrace whose debug information is written
// out by hand where only a linker or a rare compiler makes the shape.
// Every byte of their functions is answered as llvm-symbolizer answers
// it; at the bytes where a shape lies the answer is pinned.

#include "fixture-kit.h"

namespace {

bool
tools_present ()
{
  return tool_works ("clang --version") && tool_works ("clang++ --version")
         && tool_works ("llvm-symbolizer --version")
         && tool_works ("llvm-nm --version") && tool_works ("python3 -c 1");
}

// A call split in two by one byte of its caller: clang -O2 leaves the
// caller's ret between the two ranges of the inlined pool_allocate.
const char split_call_c[] = R"(#include <stddef.h>
#include <stdlib.h>
struct block { struct block *next; };
struct block *blocks;
__attribute__((noinline)) void *slow_alloc (size_t n) { return malloc (n); }
static inline void *pool_allocate (size_t size)
{
  if (size == 64 && blocks)
    {
      struct block *b = blocks;
      blocks = b->next;
      return b;
    }
  return slow_alloc (size);
}
void *chunk_alloc (size_t size)
{
  return pool_allocate (size);
}
int main (int argc, char **argv) { return chunk_alloc ((size_t) argc * 64) != 0; }
)";

// Two units that share an inline function: the linker keeps x.cc's copy
// and may point y.cc's range of it there, inside the range that x.cc's
// touching function ranges make.
const char shared_x_cc[] = R"(inline __attribute__((noinline)) int shared_b (int v) { return v * 7 + 1; }
__attribute__((noinline)) int first_a (int v) { return v + 3; }
__attribute__((noinline)) int third_c (int v) { return shared_b (v) - first_a (v); }
int use_y (int);
int main (int argc, char **) { return third_c (argc) + use_y (argc); }
)";
const char shared_y_cc[] = R"(inline __attribute__((noinline)) int shared_b (int v) { return v * 7 + 1; }
int use_y (int v) { return shared_b (v + 1); }
)";

// The answer at an offset into a function.
struct pin
{
  const char *function;
  uint64_t offset;
  frame_list frames;
};

struct program
{
  const char *name;
  std::vector<std::pair<const char *, const char *>> sources;
  // Builds "prog" in the directory, FIXTURES naming tests/fixtures/backtrace.
  std::string build;
  // Compared at every byte.  The shared function of two units is left
  // out: both units hold it, and llvm-symbolizer answers from the first
  // where the library answers from the narrower range.
  std::set<std::string> functions;
  std::vector<pin> pins;
};

std::string
query_at (uint64_t address)
{
  char buf[40];
  snprintf (buf, sizeof buf, "exe %llx",
            static_cast<unsigned long long> (address));
  return buf;
}

} // namespace

TEST (ranges, every_byte_answered_like_llvm_symbolizer)
{
  if (!tools_present ())
    GTEST_SKIP () << "clang, clang++, llvm tools or python3 missing";
  const std::string fixtures = fixture_source ("");
  const program programs[] = {
    { "an inlined call split by one byte of its caller, DWARF 5",
      { { "split.c", split_call_c } },
      "clang -g -O2 -no-pie split.c -o prog",
      { "slow_alloc", "chunk_alloc", "main" },
      {} },
    { "an inlined call split by one byte of its caller, DWARF 4",
      { { "split.c", split_call_c } },
      "clang -gdwarf-4 -O2 -no-pie split.c -o prog",
      { "slow_alloc", "chunk_alloc", "main" },
      {} },
    { "two C++ units sharing an inline function",
      { { "x.cc", shared_x_cc }, { "y.cc", shared_y_cc } },
      "clang++ -g -Os -ffunction-sections -c x.cc && "
      "clang++ -g -Os -ffunction-sections -c y.cc && "
      "clang++ -no-pie x.o y.o -o prog",
      { "_Z7first_ai", "_Z7third_ci", "main", "_Z5use_yi" },
      {} },
    // y.c's range of shared_b covers its first 7 bytes.
    { "a unit range starting inside another's",
      {},
      "clang -Wa,-gdwarf-4 -c " + shell_quote (fixtures + "ranges-x.s") + " -o x.o && "
      "clang -Wa,-gdwarf-5 -c " + shell_quote (fixtures + "ranges-y.s") + " -o y.o && "
      "clang -no-pie x.o y.o -o prog",
      { "first_a", "third_c", "main", "use_y" },
      { { "shared_b", 7, { "shared_b\t/src/x.c\t1" } },
        { "shared_b", 11, { "shared_b\t/src/x.c\t1" } },
        { "third_c", 0, { "third_c\t/src/x.c\t3" } },
        { "main", 0, { "main\t/src/x.c\t5" } },
        { "main", 20, { "main\t/src/x.c\t6" } },
        { "use_y", 0, { "use_y\t/src/y.c\t2" } } } },
    { "empty ranges and a call split by one byte",
      {},
      "clang -Wa,-gdwarf-4 -c " + shell_quote (fixtures + "ranges-inline.s")
        + " -o e.o && "
      "clang -no-pie e.o -o prog",
      { "f", "slow_alloc", "chunk_alloc", "main" },
      { // second's empty range starts here, inside first's.
        { "f", 7, { "first\t/src/e.c\t2", "f\t/src/e.c\t4" } },
        // hollow's empty range starts here.
        { "slow_alloc", 3, { "slow_alloc\t/src/e.c\t6" } },
        // The byte between pool_allocate's two ranges, and either side.
        { "chunk_alloc", 16,
          { "pool_allocate\t/src/e.c\t8", "chunk_alloc\t/src/e.c\t12" } },
        { "chunk_alloc", 17, { "chunk_alloc\t/src/e.c\t12" } },
        { "chunk_alloc", 18,
          { "pool_allocate\t/src/e.c\t9", "chunk_alloc\t/src/e.c\t12" } } } },
  };
  for (const program &p : programs)
    {
      SCOPED_TRACE (p.name);
      temp_dir dir ("bt-ranges");
      for (const auto &[name, text] : p.sources)
        write_file (dir, name, text);
      ASSERT_NO_FATAL_FAILURE (prepare_in (dir, p.build));
      std::map<std::string, uint64_t> at;
      for (const nm_symbol &s : nm_functions (dir, "prog"))
        at[s.name] = s.address;
      std::set<std::string> pinned;
      std::vector<std::string> pin_queries;
      for (const pin &q : p.pins)
        {
          ASSERT_EQ (at.count (q.function), 1u) << q.function;
          pin_queries.push_back (query_at (at[q.function] + q.offset));
          pinned.insert (pin_queries.back ());
        }
      std::vector<std::string> queries;
      for (const std::string &q : function_queries (dir, "prog", p.functions, 1))
        if (!pinned.count (q))
          queries.push_back (q);
      ASSERT_GT (queries.size (), 20u);
      std::vector<std::string> messages;
      std::vector<frame_list> got
        = file_answers (dir.root + "/prog", queries, &messages);
      EXPECT_EQ (messages, std::vector<std::string> ());
      std::vector<frame_list> oracle = oracle_answers (dir, "prog", queries);
      ASSERT_EQ (got.size (), oracle.size ());
      for (size_t i = 0; i < got.size (); i++)
        EXPECT_EQ (got[i], oracle[i]) << queries[i];
      got = file_answers (dir.root + "/prog", pin_queries, &messages);
      ASSERT_EQ (got.size (), p.pins.size ());
      for (size_t i = 0; i < got.size (); i++)
        EXPECT_EQ (got[i], p.pins[i].frames)
          << p.pins[i].function << "+" << p.pins[i].offset;
    }
}
