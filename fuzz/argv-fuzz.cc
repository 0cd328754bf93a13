// Splitting, writing back and response-file expansion of arbitrary bytes.
//
// Each input is split with buildargv and written back with writeargv; its
// NUL-separated pieces are written and read back as a vector; and it is
// written to a response file that expandargv expands.  In that file "@%"
// stands for "@" and the fuzz directory, where a few fixed response files
// (acyclic, some nested) wait to be named.  Expansion is checked against a
// plain recursive model; inputs that would name a directory, any other
// existing file, or use up the @-file budget (each ends the process by
// design) are not expanded.

#include "utility/libvarda.h"

#include "scratch-dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<std::string> strings;

void
check (bool ok, const char *what)
{
  if (!ok)
    {
      fprintf (stderr, "argv-fuzz: %s\n", what);
      abort ();
    }
}

strings
to_strings (char *const *argv, int argc)
{
  strings out;
  for (int i = 0; i < argc; ++i)
    out.push_back (argv[i]);
  return out;
}

strings
split (const std::string &text)
{
  char **argv = buildargv (text.c_str ());
  check (argv && countargv (argv) >= 1, "buildargv gave no argument");
  strings out = to_strings (argv, countargv (argv));
  freeargv (argv);
  return out;
}

// ARGS written by writeargv and split again.
strings
round_trip (const strings &args)
{
  std::vector<char *> slots;
  for (const std::string &s : args)
    slots.push_back (const_cast<char *> (s.c_str ()));
  slots.push_back (nullptr);
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream (&text, &size);
  check (f != nullptr, "open_memstream");
  check (writeargv (slots.data (), f) == 0, "writeargv failed");
  fclose (f);
  strings out = split (std::string (text, size));
  free (text);
  return out;
}

struct fuzz_dir
{
  std::string path;
  std::map<std::string, std::string> files; // full path -> content
  std::map<std::pair<dev_t, ino_t>, std::string> by_inode;
};

fuzz_dir *dir;

void
add_file (const std::string &name, const std::string &content)
{
  std::string path = dir->path + "/" + name;
  FILE *f = fopen (path.c_str (), "w");
  check (f != nullptr, "cannot create a response file");
  fwrite (content.data (), 1, content.size (), f);
  fclose (f);
  struct stat st;
  check (stat (path.c_str (), &st) == 0, "cannot stat a response file");
  dir->files[path] = content;
  dir->by_inode[{ st.st_dev, st.st_ino }] = path;
}

void
make_dir ()
{
  std::string templ = fuzz_scratch_dir ("zaf-argv-fuzz");
  dir = new fuzz_dir;
  dir->path = templ;
  const std::string at = "@" + templ + "/";
  add_file ("e", "");
  add_file ("w", " \n\t\r\n");
  add_file ("q", "\"unterminated \\");
  add_file ("n2", "'r s' " + at + "e t " + at + "w\\");
  add_file ("n1", "p " + at + "n2 q\n" + at + "e " + at + "q");
  add_file ("m", at + "n1 " + at + "n1 " + at + "missing");
}

bool
blank (const std::string &text)
{
  for (char c : text)
    if (!strchr (" \t\n\v\f\r", c))
      return false;
  return true;
}

// The expansion of one argument by recursion, counting @-arguments.  False
// when expandargv would end the process or read a file it must not.
bool
model (const std::string &arg, strings *out, int *budget)
{
  if (arg.empty () || arg[0] != '@')
    {
      out->push_back (arg);
      return true;
    }
  if (--*budget == 0)
    return false;
  struct stat st;
  if (stat (arg.c_str () + 1, &st) != 0)
    {
      out->push_back (arg);
      return true;
    }
  auto known = dir->by_inode.find ({ st.st_dev, st.st_ino });
  if (!S_ISREG (st.st_mode) || known == dir->by_inode.end ())
    return false;
  const std::string &content = dir->files[known->second];
  std::string text (content.c_str ());
  if (blank (text))
    return true;
  for (const std::string &a : split (text))
    if (!model (a, out, budget))
      return false;
  return true;
}

void
fuzz_expansion (const std::string &input)
{
  std::string content;
  for (size_t i = 0; i < input.size (); ++i)
    if (input[i] == '@' && i + 1 < input.size () && input[i + 1] == '%')
      {
        content += "@" + dir->path + "/";
        ++i;
      }
    else
      content += input[i];

  std::string in = dir->path + "/in";
  FILE *f = fopen (in.c_str (), "w");
  check (f != nullptr, "cannot write the input file");
  fwrite (content.data (), 1, content.size (), f);
  fclose (f);

  // The input file itself is the top level; names inside it are checked.
  int budget = 2000 - 1;
  strings want = { "fuzz" };
  std::string text (content.c_str ());
  if (!blank (text))
    for (const std::string &a : split (text))
      if (!model (a, &want, &budget))
        return;
  want.push_back ("z");

  strings args = { "fuzz", "@" + in, "z" };
  std::vector<char *> slots;
  for (std::string &s : args)
    slots.push_back (&s[0]);
  slots.push_back (nullptr);
  std::vector<char *> saved = slots;
  int argc = 3;
  char **argv = slots.data ();
  expandargv (&argc, &argv);
  check (argv != slots.data (), "expansion kept the caller's vector");
  check (slots == saved, "caller's array changed");
  check (to_strings (saved.data (), 3)
             == strings ({ "fuzz", "@" + in, "z" }),
         "caller's strings changed");
  check (countargv (argv) == argc, "count and vector disagree");
  check (to_strings (argv, argc) == want, "expansion differs from the model");
  freeargv (argv);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  if (!dir)
    make_dir ();
  std::string input (reinterpret_cast<const char *> (data), size);

  // Splitting and writing back the split arguments.
  strings args = split (input);
  check (round_trip (args) == args, "split text does not round-trip");

  // Any vector of strings survives writing and splitting.
  strings pieces;
  size_t start = 0;
  for (size_t i = 0; i <= input.size (); ++i)
    if (i == input.size () || input[i] == '\0')
      {
        pieces.push_back (input.substr (start, i - start));
        start = i + 1;
      }
  check (round_trip (pieces) == pieces, "vector does not round-trip");

  fuzz_expansion (input);
  return 0;
}
