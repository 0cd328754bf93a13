// The default target hooks: every member of the family, by its kind, with
// the fixed result it gives whatever its arguments.

#include "hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// What the hooks are handed; the no-effect hooks leave the record as it is.
zaf_options opts;
// Only the address is used: it gives the pointer hooks a non-null argument, so a null result
// cannot be that argument handed back. The value is not read or written here.
int marker;

// These overloads turn every hook result into text, so that one table column can hold the expected
// value whatever the return type. A bool picks this one, because a non-template function wins over
// a template when both match exactly.
std::string
text_of (bool b)
{
  return b ? "1" : "0";
}

// Takes the numeric results: int, unsigned, size and wide values. A hook that returns the number 1
// gives "1", the same text as a true bool, so the two can share an expected value.
template <typename T>
std::string
text_of (T n)
{
  return std::to_string (n);
}

// More specialised than the by-value template, so pointers come here. Without it they would reach
// std::to_string, which has no overload for them, and the table would not compile.
template <typename T>
std::string
text_of (T *p)
{
  // Reports only whether the pointer is null, as an address has no fixed text to compare with.
  // Rows that care which pointer came back compare it themselves and pass on the outcome.
  return p ? "non-null" : "null";
}

// One row per hook. The table needs a single element type although the hooks differ in arguments
// and return type, so each call is wrapped in a function that takes nothing and returns text.
struct hook_row
{
  // Used as the key when the test counts rows, so its spelling must match an entry in the expected
  // family exactly.
  const char *kind;
  // Shown when a row fails. Nothing ties it to the function that call runs, so the two must be
  // kept in step by hand.
  const char *name;
  // Runs the hook with its arguments already chosen. The lambdas need no captures, since opts and
  // marker are at namespace scope.
  std::function<std::string ()> call;
  // Compared with a std::string, so by content and not by address; it must not be null.
  const char *result;
};

// Building the table calls no hook; the lambdas run only when the test walks the rows, after it
// has filled opts. The false-or-zero rows pass nonzero, true or non-null arguments, so a hook that
// returned its argument would show: hook_int_int_0 (7) would give "7" instead of "0".
const hook_row hooks[] = {
    { "no effect", "hook_void_void",
      [] { hook_void_void (); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_int",
      [] { hook_void_int (7); return "nothing"; }, "nothing" },
    { "no effect", "no_option_record_init",
      [] { no_option_record_init (&opts); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_bool",
      [] { hook_void_bool (true); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_uint",
      [] { hook_void_uint (7u); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_int_int",
      [] { hook_void_int_int (7, 7); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_constcharptr",
      [] { hook_void_constcharptr ("x"); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_ptr",
      [] { hook_void_ptr (&marker); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_ptr_int",
      [] { hook_void_ptr_int (&marker, 7); return "nothing"; }, "nothing" },
    { "no effect", "hook_void_ptr_ptr",
      [] {
        hook_void_ptr_ptr (&marker, &marker);
        // Reaching this return is all the row itself can show, as a void hook has no result. For
        // the record hook, the byte comparison at the end of the test adds the real check.
        return "nothing";
      },
      "nothing" },
    { "false or zero", "hook_bool_void_false",
      [] { return text_of (hook_bool_void_false ()); }, "0" },
    { "false or zero", "hook_bool_int_false",
      [] { return text_of (hook_bool_int_false (7)); }, "0" },
    { "false or zero", "no_split_stack",
      [] { return text_of (no_split_stack (true, &opts)); }, "0" },
    { "false or zero", "hook_bool_bool_false",
      [] { return text_of (hook_bool_bool_false (true)); }, "0" },
    { "false or zero", "hook_bool_uint_false",
      [] { return text_of (hook_bool_uint_false (7u)); }, "0" },
    { "false or zero", "hook_bool_int_int_false",
      [] { return text_of (hook_bool_int_int_false (7, 7)); }, "0" },
    { "false or zero", "hook_bool_uint_uint_false",
      [] { return text_of (hook_bool_uint_uint_false (7u, 7u)); }, "0" },
    { "false or zero", "hook_bool_wide_false",
      [] { return text_of (hook_bool_wide_false (-7)); }, "0" },
    { "false or zero", "hook_bool_size_false",
      [] { return text_of (hook_bool_size_false (7)); }, "0" },
    { "false or zero", "hook_bool_constcharptr_false",
      [] { return text_of (hook_bool_constcharptr_false ("x")); }, "0" },
    { "false or zero", "hook_bool_constcharptr_int_false",
      [] {
        return text_of (hook_bool_constcharptr_int_false ("x", 7));
      },
      "0" },
    { "false or zero", "hook_bool_ptr_false",
      [] { return text_of (hook_bool_ptr_false (&marker)); }, "0" },
    { "false or zero", "hook_bool_ptr_bool_false",
      [] { return text_of (hook_bool_ptr_bool_false (&marker, true)); }, "0" },
    { "false or zero", "hook_bool_ptr_int_false",
      [] { return text_of (hook_bool_ptr_int_false (&marker, 7)); }, "0" },
    { "false or zero", "hook_bool_int_ptr_false",
      [] { return text_of (hook_bool_int_ptr_false (7, &marker)); }, "0" },
    { "false or zero", "hook_bool_ptr_uint_false",
      [] { return text_of (hook_bool_ptr_uint_false (&marker, 7u)); }, "0" },
    { "false or zero", "hook_bool_ptr_ptr_false",
      [] {
        return text_of (hook_bool_ptr_ptr_false (&marker, &marker));
      },
      "0" },
    { "false or zero", "hook_bool_ptr_ptr_ptr_false",
      [] {
        return text_of (
          hook_bool_ptr_ptr_ptr_false (&marker, &marker, &marker));
      },
      "0" },
    { "false or zero", "hook_bool_options_false",
      [] { return text_of (hook_bool_options_false (&opts)); }, "0" },
    { "false or zero", "hook_bool_options_int_false",
      [] { return text_of (hook_bool_options_int_false (&opts, 7)); }, "0" },
    { "false or zero", "hook_int_void_0",
      [] { return text_of (hook_int_void_0 ()); }, "0" },
    { "false or zero", "hook_int_int_0",
      [] { return text_of (hook_int_int_0 (7)); }, "0" },
    { "false or zero", "hook_int_uint_0",
      [] { return text_of (hook_int_uint_0 (7u)); }, "0" },
    { "false or zero", "hook_int_bool_0",
      [] { return text_of (hook_int_bool_0 (true)); }, "0" },
    { "false or zero", "hook_int_int_int_0",
      [] { return text_of (hook_int_int_int_0 (7, 7)); }, "0" },
    { "false or zero", "hook_int_constcharptr_0",
      [] { return text_of (hook_int_constcharptr_0 ("x")); }, "0" },
    { "false or zero", "hook_int_ptr_0",
      [] { return text_of (hook_int_ptr_0 (&marker)); }, "0" },
    { "false or zero", "hook_int_ptr_int_0",
      [] { return text_of (hook_int_ptr_int_0 (&marker, 7)); }, "0" },
    { "false or zero", "hook_int_ptr_ptr_0",
      [] { return text_of (hook_int_ptr_ptr_0 (&marker, &marker)); }, "0" },
    { "false or zero", "hook_uint_void_0",
      [] { return text_of (hook_uint_void_0 ()); }, "0" },
    { "false or zero", "hook_uint_int_0",
      [] { return text_of (hook_uint_int_0 (7)); }, "0" },
    { "false or zero", "hook_uint_ptr_0",
      [] { return text_of (hook_uint_ptr_0 (&marker)); }, "0" },
    { "false or zero", "hook_size_void_0",
      [] { return text_of (hook_size_void_0 ()); }, "0" },
    { "false or zero", "hook_size_ptr_0",
      [] { return text_of (hook_size_ptr_0 (&marker)); }, "0" },
    { "false or zero", "hook_constcharptr_void_null",
      [] { return text_of (hook_constcharptr_void_null ()); }, "null" },
    { "false or zero", "hook_constcharptr_int_null",
      [] { return text_of (hook_constcharptr_int_null (7)); }, "null" },
    { "false or zero", "hook_constcharptr_constcharptr_null",
      [] {
        // The pointer overload is chosen here, so handing back "x" would read as "non-null" and
        // fail against "null".
        return text_of (hook_constcharptr_constcharptr_null ("x"));
      },
      "null" },
    { "false or zero", "hook_constcharptr_ptr_null",
      [] { return text_of (hook_constcharptr_ptr_null (&marker)); }, "null" },
    { "false or zero", "hook_constcharptr_ptr_ptr_null",
      [] {
        return text_of (hook_constcharptr_ptr_ptr_null (&marker, &marker));
      },
      "null" },
    { "false or zero", "hook_ptr_void_null",
      [] { return text_of (hook_ptr_void_null ()); }, "null" },
    { "false or zero", "hook_ptr_int_null",
      [] { return text_of (hook_ptr_int_null (7)); }, "null" },
    { "false or zero", "hook_ptr_constcharptr_null",
      [] { return text_of (hook_ptr_constcharptr_null ("x")); }, "null" },
    { "false or zero", "hook_ptr_ptr_null",
      [] { return text_of (hook_ptr_ptr_null (&marker)); }, "null" },
    { "false or zero", "hook_ptr_ptr_int_null",
      [] { return text_of (hook_ptr_ptr_int_null (&marker, 7)); }, "null" },
    { "false or zero", "hook_ptr_ptr_ptr_null",
      [] {
        return text_of (hook_ptr_ptr_ptr_null (&marker, &marker));
      },
      "null" },
    { "true or one", "hook_bool_void_true",
      [] { return text_of (hook_bool_void_true ()); }, "1" },
    { "true or one", "hook_bool_int_true",
      [] { return text_of (hook_bool_int_true (7)); }, "1" },
    { "true or one", "unwind_info_kind_one",
      [] { return text_of (unwind_info_kind_one (&opts)); }, "1" },
    { "true or one", "unwind_info_kind_one_void",
      [] { return text_of (unwind_info_kind_one_void ()); }, "1" },
    { "true or one", "hook_bool_bool_true",
      [] { return text_of (hook_bool_bool_true (true)); }, "1" },
    { "true or one", "hook_bool_uint_true",
      [] { return text_of (hook_bool_uint_true (7u)); }, "1" },
    { "true or one", "hook_bool_int_int_true",
      [] { return text_of (hook_bool_int_int_true (7, 7)); }, "1" },
    { "true or one", "hook_bool_uint_uint_true",
      [] { return text_of (hook_bool_uint_uint_true (7u, 7u)); }, "1" },
    { "true or one", "hook_bool_wide_true",
      [] { return text_of (hook_bool_wide_true (-7)); }, "1" },
    { "true or one", "hook_bool_size_true",
      [] { return text_of (hook_bool_size_true (7)); }, "1" },
    { "true or one", "hook_bool_constcharptr_true",
      [] { return text_of (hook_bool_constcharptr_true ("x")); }, "1" },
    { "true or one", "hook_bool_ptr_true",
      [] { return text_of (hook_bool_ptr_true (&marker)); }, "1" },
    { "true or one", "hook_bool_ptr_bool_true",
      [] { return text_of (hook_bool_ptr_bool_true (&marker, true)); }, "1" },
    { "true or one", "hook_bool_ptr_int_true",
      [] { return text_of (hook_bool_ptr_int_true (&marker, 7)); }, "1" },
    { "true or one", "hook_bool_int_ptr_true",
      [] { return text_of (hook_bool_int_ptr_true (7, &marker)); }, "1" },
    { "true or one", "hook_bool_ptr_ptr_true",
      [] {
        return text_of (hook_bool_ptr_ptr_true (&marker, &marker));
      },
      "1" },
    { "true or one", "hook_bool_ptr_ptr_ptr_true",
      [] {
        return text_of (
          hook_bool_ptr_ptr_ptr_true (&marker, &marker, &marker));
      },
      "1" },
    { "true or one", "hook_bool_options_true",
      [] { return text_of (hook_bool_options_true (&opts)); }, "1" },
    { "true or one", "hook_int_void_1",
      [] { return text_of (hook_int_void_1 ()); }, "1" },
    { "true or one", "hook_int_int_1",
      [] { return text_of (hook_int_int_1 (7)); }, "1" },
    { "true or one", "hook_int_ptr_1",
      [] { return text_of (hook_int_ptr_1 (&marker)); }, "1" },
    { "true or one", "hook_uint_void_1",
      [] { return text_of (hook_uint_void_1 ()); }, "1" },
    { "true or one", "hook_uint_int_1",
      [] { return text_of (hook_uint_int_1 (7)); }, "1" },
    { "zero-test", "hook_bool_int_wide_zero_p",
      [] {
        // Two calls joined into one text, to show that the second argument decides. (7, 0) gives
        // "1" and (0, 1) gives "0", hence "10"; a hook that tested the first argument would give
        // "01".
        return text_of (hook_bool_int_wide_zero_p (7, 0))
               + text_of (hook_bool_int_wide_zero_p (0, 1));
      },
      "10" },
    { "wide zero", "hook_wide_void_0",
      [] { return text_of (hook_wide_void_0 ()); }, "0" },
    { "identity", "hook_ptr_identity",
      [] { return text_of (hook_ptr_identity (&marker) == &marker); }, "1" },
    { "empty vector", "no_valid_option_values",
      [] {
        // The vector itself has no text form, so its length stands for it; an empty one gives "0".
        return text_of (no_valid_option_values (7, "x").length ());
      },
      "0" },
    { "empty vector", "hook_vec_void_empty",
      [] { return text_of (hook_vec_void_empty ().length ()); }, "0" },
    { "two", "unwind_info_kind_two",
      [] { return text_of (unwind_info_kind_two (&opts)); }, "2" },
    { "two", "unwind_info_kind_two_void",
      [] { return text_of (unwind_info_kind_two_void ()); }, "2" },
    { "pass-through", "compute_multilib_passthrough",
      [] {
        // Static because the lambda returns a const char pointer, which becomes a std::string only
        // after the body has ended. An automatic array would be gone by then.
        static const char dir[] = "dir";
        const char *got = compute_multilib_passthrough (
          nullptr, 3, dir, "d", "s", "m", "e", "r");
        // Compares addresses, so an equal string stored elsewhere does not pass. A mismatch, null
        // included, yields a text that differs from "dir" and fails the row.
        return got == dir ? got : "another text";
      },
      "dir" },
};

TEST (default_hooks, every_hook_gives_its_fixed_result)
{
  // The record starts out all zero, being a global, and a hook that cleared it would then go
  // unnoticed. Filling it with a nonzero byte makes such a write visible, and must come before the
  // copy and the calls.
  memset (&opts, 0x5a, sizeof opts);
  zaf_options before;
  // Copies raw bytes, padding included, to match the memcmp below; plain assignment need not
  // preserve padding.
  memcpy (&before, &opts, sizeof before);
  std::map<std::string, int> counts;
  for (const hook_row &row : hooks)
    {
      // Adds the hook's name to any failure in this iteration, since the expectation is the same
      // line for every row.
      SCOPED_TRACE (row.name);
      // A failed EXPECT does not stop the loop, so the remaining hooks still run and are still
      // counted.
      EXPECT_EQ (row.call (), row.result);
      // A kind seen for the first time starts at zero, so its first row makes it 1.
      ++counts[row.kind];
    }
  // Checked once after all rows, so a failure says that some hook changed the record but not which
  // one.
  EXPECT_EQ (memcmp (&before, &opts, sizeof opts), 0);
  // The whole family, kind by kind.
  const std::map<std::string, int> family
    = { { "no effect", 10 }, { "false or zero", 45 }, { "true or one", 23 },
        { "zero-test", 1 },  { "wide zero", 1 },      { "identity", 1 },
        { "empty vector", 2 }, { "two", 2 },          { "pass-through", 1 } };
  // Map equality needs the same kinds with the same numbers, so a dropped row, an added row or a
  // misspelt kind fails. Adding a hook means adding its row and raising the number for its kind: a
  // new true-or-one hook turns 23 into 24.
  EXPECT_EQ (counts, family);
}

} // namespace
