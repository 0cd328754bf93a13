// zaf-demangle: demangles each argument, or each line of standard input
// when there is none, with the library's demangler, and prints the text,
// or the name itself when it is not demangled.
//
// Usage: zaf-demangle [OPTION]... [NAME]...
//   -p, --params       parameters, return types and clone suffixes
//   -j, --java         Java style
//   -v, --verbose      standard abbreviations in full
//   -t, --types        a string that is no mangled name is a type
//   -r, --ret-postfix  return types after the parameters
//   -d, --ret-drop     no return types
//   -n, --no-limits    no limits on length, nesting and work
//   -o, --options=N    add the option bits N (decimal, or hex after 0x)
//   -m, --marker       print "<not demangled>" in place of such a name
//   -c, --ctor-kind    print the constructor kind (0 to 5) instead
//   -D, --dtor-kind    print the destructor kind (0 to 5) instead
//   -J, --java-style   the Java-style entry point
// Exit status 0, or 2 for a bad option.

#include "utility/demangle.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

enum query
{
  demangle_text,
  ctor_kind,
  dtor_kind,
  java_style,
};

void
show (const std::string &name, int options, query q, bool marker)
{
  if (q == ctor_kind || q == dtor_kind)
    {
      const char *s = name.c_str ();
      printf ("%d\n", q == ctor_kind ? cplus_demangle_ctor_kind (s)
                                     : cplus_demangle_dtor_kind (s));
      return;
    }
  char *text = q == java_style ? cplus_demangle_java_style (name.c_str ())
                               : cplus_demangle_v3 (name.c_str (), options);
  if (text)
    printf ("%s\n", text);
  else
    printf ("%s\n", marker ? "<not demangled>" : name.c_str ());
  free (text);
}

} // namespace

int
main (int argc, char **argv)
{
  static const option long_options[] = {
    { "params", no_argument, nullptr, 'p' },
    { "java", no_argument, nullptr, 'j' },
    { "verbose", no_argument, nullptr, 'v' },
    { "types", no_argument, nullptr, 't' },
    { "ret-postfix", no_argument, nullptr, 'r' },
    { "ret-drop", no_argument, nullptr, 'd' },
    { "no-limits", no_argument, nullptr, 'n' },
    { "options", required_argument, nullptr, 'o' },
    { "marker", no_argument, nullptr, 'm' },
    { "ctor-kind", no_argument, nullptr, 'c' },
    { "dtor-kind", no_argument, nullptr, 'D' },
    { "java-style", no_argument, nullptr, 'J' },
    { nullptr, 0, nullptr, 0 },
  };
  int options = 0;
  query q = demangle_text;
  bool marker = false;
  for (int c; (c = getopt_long (argc, argv, "pjvtrdno:mcDJ", long_options,
                                nullptr))
              != -1;)
    switch (c)
      {
      case 'p':
        options |= DMO_PARAMS;
        break;
      case 'j':
        options |= DMO_JAVA;
        break;
      case 'v':
        options |= DMO_VERBOSE;
        break;
      case 't':
        options |= DMO_TYPES;
        break;
      case 'r':
        options |= DMO_RET_POSTFIX;
        break;
      case 'd':
        options |= DMO_RET_DROP;
        break;
      case 'n':
        options |= DMO_NO_LIMITS;
        break;
      case 'o':
        {
          char *end;
          long bits = strtol (optarg, &end, 0);
          if (*optarg == 0 || *end)
            {
              fprintf (stderr, "zaf-demangle: bad option bits '%s'\n", optarg);
              return 2;
            }
          options |= (int) bits;
          break;
        }
      case 'm':
        marker = true;
        break;
      case 'c':
        q = ctor_kind;
        break;
      case 'D':
        q = dtor_kind;
        break;
      case 'J':
        q = java_style;
        break;
      default:
        return 2;
      }

  if (optind < argc)
    for (int i = optind; i < argc; ++i)
      show (argv[i], options, q, marker);
  else
    for (std::string line; std::getline (std::cin, line);)
      show (line, options, q, marker);
  return 0;
}
