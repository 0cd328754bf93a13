// The demangler against llvm-cxxfilt over names gathered here: the symbols
// of the project's own libraries, and of a small source compiled with
// clang++ with and without unique internal names.  The style differences
// that remain are normalised or skipped below, each with its reason; any
// other difference fails.

#include "utility/demangle.h"

#include "../test-support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool
have_tool (const char *name)
{
  int status;
  command_output (std::string ("command -v ") + name + " >/dev/null", &status);
  return status == 0;
}

// The lines of TEXT that start with "_Z", up to a version suffix.
std::vector<std::string>
mangled_lines (const std::string &text)
{
  std::set<std::string> names;
  std::istringstream in (text);
  for (std::string line; std::getline (in, line);)
    if (line.compare (0, 2, "_Z") == 0)
      names.insert (line.substr (0, line.find ('@')));
  return std::vector<std::string> (names.begin (), names.end ());
}

std::string
replace_all (std::string s, const std::string &from, const std::string &to)
{
  for (size_t at = 0; (at = s.find (from, at)) != std::string::npos;
       at += to.size ())
    s.replace (at, from.size (), to);
  return s;
}

// The end of the parenthesised group that starts at OPEN.
size_t
group_end (const std::string &s, size_t open)
{
  int depth = 0;
  for (size_t i = open; i < s.size (); ++i)
    if (s[i] == '(')
      ++depth;
    else if (s[i] == ')' && --depth == 0)
      return i + 1;
  return s.size ();
}

// Each lambda as "{lambda}": the two sides name closures differently
// ("{lambda(int)#1}" against "'lambda'(int)"), and the oracle writes a
// generic lambda's parameters as plain auto.
std::string
collapse_lambdas (const std::string &s, const std::string &start,
                  bool numbered)
{
  std::string out;
  size_t i = 0;
  for (size_t at; (at = s.find (start, i)) != std::string::npos;)
    {
      out += s.substr (i, at - i) + "{lambda}";
      size_t open = s.find ('(', at);
      i = group_end (s, open);
      if (numbered)
        i = s.find ('}', i) + 1;
    }
  return out + s.substr (i);
}

std::string
ours_normalised (std::string s)
{
  // Clone suffixes: " [clone .a] [clone .b]" against " (.a.b)".
  s = std::regex_replace (s, std::regex (R"( \[clone ([^\]]*)\])"), " ($1)");
  for (std::string t; (t = std::regex_replace (
                         s, std::regex (R"( \((\.[^()]*)\) \(\.)"), " ($1."))
                      != s;)
    s = t;
  // "operator< <int>" keeps its brackets apart here.
  s = replace_all (s, "< <", "<<");
  s = collapse_lambdas (s, "{lambda", true);
  s = std::regex_replace (s, std::regex (R"(\{unnamed type#\d+\})"),
                          "{unnamed}");
  return s;
}

std::string
theirs_normalised (std::string s)
{
  s = replace_all (s, "std::nullptr_t", "decltype(nullptr)");
  s = replace_all (s, "thread-local wrapper routine for",
                   "TLS wrapper function for");
  s = replace_all (s, "thread-local initialization routine for",
                   "TLS init function for");
  s = collapse_lambdas (s, "'lambda", false);
  s = std::regex_replace (s, std::regex (R"('unnamed\d*')"), "{unnamed}");
  // A declarator's parenthesis directly after a pointer: "(* (" there,
  // "(*(" here (a function returning a pointer to function).
  while (s.find ("(* (") != std::string::npos)
    s = replace_all (s, "(* (", "(*(");
  return s;
}

// Closing brackets: a blank between them, except after an empty pack here.
std::string
spaced_brackets (std::string s)
{
  while (s.find (">>") != std::string::npos)
    s = replace_all (s, ">>", "> >");
  return s;
}

// Expressions print in another style: blanks and parentheses differ,
// function parameters are "{parm#N}" against "fp", "fp0" ..., and the null
// pointer literal prints as its type here.
std::string
expression_insensitive (std::string s)
{
  s = replace_all (s, "decltype(nullptr)", "nullptr");
  s = replace_all (s, "{parm#1}", "fp");
  for (int i = 2; i < 10; ++i)
    s = replace_all (s, "{parm#" + std::to_string (i) + "}",
                     "fp" + std::to_string (i - 2));
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '(' && c != ')')
      out += c;
  return out;
}

// True when THEIRS is OURS with chunks that end in a blank put in: the
// return type of the function a local entity belongs to, which is not
// printed here.
bool
ours_lacks_only_return_types (const std::string &ours,
                              const std::string &theirs)
{
  size_t n = ours.size (), m = theirs.size ();
  std::vector<char> reach (m + 1, 0), next (m + 1, 0);
  auto skip_chunks = [&] (std::vector<char> &row) {
    bool carry = false;
    for (size_t j = 0; j <= m; ++j)
      if (row[j])
        carry = true;
      else if (carry && j > 0 && theirs[j - 1] == ' ')
        row[j] = 1;
  };
  reach[0] = 1;
  skip_chunks (reach);
  for (size_t i = 0; i < n; ++i)
    {
      std::fill (next.begin (), next.end (), 0);
      for (size_t j = 0; j < m; ++j)
        if (reach[j] && ours[i] == theirs[j])
          next[j + 1] = 1;
      skip_chunks (next);
      reach.swap (next);
    }
  return reach[m];
}

// Why a name is left out of the comparison, or null.
const char *
skip_reason (const std::string &name, const std::string &raw_ours,
             const std::string &ours, const std::string &theirs)
{
  if (theirs == name)
    return "the oracle leaves it raw";
  if (raw_ours == name && name.compare (0, 4, "_ZGR") == 0)
    return "a reference temporary's sequence number is not read here";
  if (name.find ("CI1") != std::string::npos
      || name.find ("CI2") != std::string::npos)
    return "an inheriting constructor takes its base's name here";
  if (theirs.find ("::~(") != std::string::npos
      || theirs.find ("::(") != std::string::npos)
    return "a closure's constructor or destructor takes the last source "
           "name here, none there";
  if (raw_ours.find ("auto:") != std::string::npos)
    return "the oracle writes a generic lambda's parameters as auto also "
           "where they stand for the call operator's arguments";
  if (ours.find ("( const") != std::string::npos)
    return "a const function type under a reference prints oddly on both "
           "sides, differently";
  if (ours.find (" const)(") != std::string::npos)
    return "a member function returning a function pointer has its "
           "qualifiers inside the declarator here";
  if (raw_ours.find ("{parm#") != std::string::npos)
    return "the oracle marks the packs among function parameters in "
           "expressions";
  return nullptr;
}

TEST (demangle_oracle, matches_llvm_cxxfilt)
{
  for (const char *tool : { "llvm-cxxfilt", "llvm-nm", "clang++" })
    if (!have_tool (tool))
      GTEST_SKIP () << tool << " is not installed";

  temp_dir dir ("demangle-oracle");
  std::string files;
  for (const auto &f :
       std::filesystem::directory_iterator (ZAF_BINARY_DIR "/src"))
    if (f.path ().extension () == ".a")
      files += " " + shell_quote (f.path ().string ());
  int k = 0;
  for (const char *flags : { "", "-funique-internal-linkage-names" })
    {
      std::string object = dir.root + "/symbols" + std::to_string (k++) + ".o";
      int status;
      command_output (std::string ("clang++ -std=c++17 -w -c ") + flags + " "
                        + shell_quote (ZAF_FIXTURES "/demangle/symbols.cc")
                        + " -o " + shell_quote (object) + " 2>&1",
                      &status);
      ASSERT_EQ (status, 0) << "clang++ " << flags;
      files += " " + shell_quote (object);
    }

  int status;
  std::vector<std::string> names = mangled_lines (command_output (
    "llvm-nm --no-demangle -j" + files + " 2>/dev/null", &status));
  ASSERT_GT (names.size (), 1000u);

  std::string list = dir.root + "/names.txt";
  {
    std::ofstream out (list);
    for (const std::string &name : names)
      out << name << '\n';
  }
  std::vector<std::string> oracle;
  std::istringstream demangled (
    command_output ("llvm-cxxfilt < " + shell_quote (list), &status));
  for (std::string line; std::getline (demangled, line);)
    oracle.push_back (line);
  ASSERT_EQ (status, 0);
  ASSERT_EQ (oracle.size (), names.size ());

  int compared = 0, failures = 0;
  for (size_t i = 0; i < names.size (); ++i)
    {
      const std::string &name = names[i];
      char *text = cplus_demangle_v3 (name.c_str (), DMO_PARAMS);
      std::string raw_ours = text ? text : name;
      free (text);
      std::string ours = spaced_brackets (ours_normalised (raw_ours));
      std::string theirs = spaced_brackets (theirs_normalised (oracle[i]));
      if (ours == theirs)
        {
          ++compared;
          continue;
        }
      if (skip_reason (name, raw_ours, ours, theirs))
        continue;
      bool expression = name.find ('X') != std::string::npos
                        || name.find ("DT") != std::string::npos
                        || name.find ("Dt") != std::string::npos;
      if (expression
          && expression_insensitive (ours) == expression_insensitive (theirs))
        continue;
      if (ours.find (")::") != std::string::npos
          && ours_lacks_only_return_types (ours, theirs))
        continue;
      if (++failures <= 20)
        ADD_FAILURE () << name << "\n  ours:   " << raw_ours
                       << "\n  oracle: " << oracle[i];
    }
  EXPECT_EQ (failures, 0);
  // Most names compare exactly.
  EXPECT_GT (compared, (int) names.size () * 9 / 10);
}

} // namespace
