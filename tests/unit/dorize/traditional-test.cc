// Traditional mode: definitions stored as text blocks, written back and
// compared; logical lines scanned out of texts with their directives,
// comments, quotes and pending invocations; the line buffer under long
// invocations and lines.

#include "preprocess-fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

struct trad_fixture : stream_fixture
{
  explicit trad_fixture (c_lang lang = LANG_C17_EXT) : stream_fixture (lang)
  {
    opts ().traditional = 1;
  }

  // "LINE: TEXT" for each logical line the reader gives.
  std::string lines (const std::string &text)
  {
    push (text);
    std::string out;
    const trad_line &l = reader->trad_line_buffer;
    while (_cpp_read_logical_line_trad (reader))
      out += std::to_string (linemap_client_expand_location_to_spelling_point (
                               &t.set, l.first_line, LOCATION_ASPECT_CARET)
                               .line)
             + ": " + std::string (l.base, l.cur) + "\n";
    return out;
  }

  cpp_hashnode *node (const char *name)
  {
    return cpp_lookup (reader, reinterpret_cast<const unsigned char *> (name),
                       static_cast<unsigned int> (strlen (name)));
  }
};

// The blocks of NAME's definition, "«text»N" each, or its plain text.
std::string
describe_macro (const cpp_hashnode *node)
{
  if (node->node_kind != HN_USER_MACRO)
    return "(none)";
  const cpp_macro *m = node->payload.macro;
  std::string out = m->function_like
                      ? "fn" + std::to_string (m->parameter_count) + " "
                      : "obj ";
  if (!m->parameter_count)
    return out + "«"
           + std::string (reinterpret_cast<const char *> (m->expansion.text),
                          m->token_count)
           + "»";
  const unsigned char *p = m->expansion.text;
  for (;;)
    {
      const text_block *b = reinterpret_cast<const text_block *> (p);
      out += "«" + std::string (block_text (b), block_text (b) + b->text_len) + "»"
             + std::to_string (b->arg_index);
      if (!b->arg_index)
        return out;
      p += text_block_size (b->text_len);
    }
}

std::string
written_back (const cpp_macro *m)
{
  std::string text (_cpp_replacement_text_len (m), '\0');
  unsigned char *start = reinterpret_cast<unsigned char *> (&text[0]);
  EXPECT_EQ (_cpp_copy_replacement_text (m, start) - start,
             static_cast<ptrdiff_t> (text.size ()));
  return text;
}

TEST (TraditionalTest, Definitions)
{
  struct row
  {
    const char *body;
    const char *blocks;
    const char *text;
    const char *diagnostics;
  };
  const row rows[] = {
    { "f(a, b) a+b", "fn2 «»1«+»2«»0", "a+b", "" },
    { "e()", "fn0 «»", "", "" },
    { "x a   b \t ", "obj «a   b»", "a   b", "" },
    { "q(a) \"a\" 'a' ab a", "fn1 «\"»1«\" '»1«' ab »1«»0",
      "\"a\" 'a' ab a", "" },
    { "c(a) a/* a */a", "fn1 «»1«/* a */»1«»0", "a/* a */a", "" },
    { "s( a , b )b", "fn2 «»2«»0", "b", "" },
    { "d(a, a) a", "(none)", "", "1: error: duplicate macro parameter \"a\"\n" },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.body);
      trad_fixture f;
      f.opts ().drop_comments_in_macros = 0;
      f.lines (std::string ("#define ") + r.body + "\n");
      cpp_hashnode *node = f.node (std::string (r.body, 1).c_str ());
      EXPECT_EQ (describe_macro (node), r.blocks);
      if (node->node_kind == HN_USER_MACRO)
        EXPECT_EQ (written_back (node->payload.macro), r.text);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }

  for (const char *bad : { "f(a,) a", "f(a b) a", "f(", "f(1) a", "f(,a)" })
    {
      SCOPED_TRACE (bad);
      trad_fixture f;
      EXPECT_EQ (f.lines (std::string ("#define ") + bad + "\nnext\n"),
                 "2: next\n");
      EXPECT_EQ (describe_macro (f.node ("f")), "(none)");
      EXPECT_EQ (f.diagnostics (),
                 "1: error: syntax error in macro parameter list\n");
    }

  // Dropping comments in definitions, the default, takes them out.
  trad_fixture f;
  f.lines ("#define c(a) a/* a */a /* b */\n");
  EXPECT_EQ (describe_macro (f.node ("c")), "fn1 «»1«»1«»0");
}

TEST (TraditionalTest, Redefinitions)
{
  struct row
  {
    const char *first, *second;
    bool differ;
  };
  const row rows[] = {
    { "x a   b", "x a b", false },
    { "x a\tb", "x a b ", false },
    { "x \"a  b\"", "x \"a b\"", true },
    { "x 'a' b  c", "x 'a' b c", false },
    { "x \"a' b  c\"", "x \"a' b c\"", true },
    { "f(p) p  +  p", "f(p) p + p", false },
    { "f(p) \"p  \" p", "f(p) \"p \" p", true },
    { "f(p) p + p", "f(p) p + 1", true },
    { "f(p) p", "f(q) q", true },
    { "f(p, q) p q", "f(p, q) q p", true },
    { "x ab", "x a b", true },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (std::string (r.first) + " | " + r.second);
      trad_fixture f;
      f.lines (std::string ("#define ") + r.first + "\n#define " + r.second
               + "\n");
      const char *name = r.first[0] == 'x' ? "x" : "f";
      EXPECT_EQ (f.diagnostics (),
                 r.differ ? std::string ("2: pedwarn: \"") + name
                              + "\" redefined\n1: note: this is the location "
                                "of the previous definition\n"
                          : "");
    }
}

TEST (TraditionalTest, Canonicalize)
{
  struct row
  {
    const char *in;
    unsigned char quote_in;
    const char *out;
    unsigned char quote_out;
  };
  const row rows[] = {
    { "a \t\f\v\r\n b", 0, "a b", 0 },
    { "  a  ", 0, " a ", 0 },
    { "\"a  b\"  c", 0, "\"a  b\" c", 0 },
    { "'a\"  b'  c", 0, "'a\"  b' c", 0 },
    { "a  \"b  c", 0, "a \"b  c", '"' },
    { "b  c\"  d", '"', "b  c\" d", 0 },
    { "\\\"  a", 0, "\\\"  a", '"' },
    { "", '\'', "", '\'' },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.in);
      std::string in (r.in), out (in.size (), '\0');
      unsigned char quote = r.quote_in;
      size_t n = canonicalize_trad_text (
        reinterpret_cast<unsigned char *> (&out[0]),
        reinterpret_cast<const unsigned char *> (in.data ()), in.size (),
        &quote);
      EXPECT_EQ (out.substr (0, n), r.out);
      EXPECT_EQ (quote, r.quote_out);
    }
  // A NUL counts as white space.
  const unsigned char nul[] = { 'a', 0, 0, 'b' };
  unsigned char dest[4], quote = 0;
  ASSERT_EQ (canonicalize_trad_text (dest, nul, 4, &quote), 3u);
  EXPECT_EQ (std::string (dest, dest + 3), "a b");
}

struct row_case
{
  const char *name;
  std::string text;
  std::string lines;
  std::string diagnostics = "";
  c_lang lang = LANG_C17_EXT;
};

void
check_rows (const std::vector<row_case> &rows)
{
  for (const row_case &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f (r.lang);
      EXPECT_EQ (f.lines (r.text), r.lines);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }
}

TEST (TraditionalTest, Scanning)
{
  const std::vector<row_case> rows = {
    { "a # not first is text", "a\n  # define X\n\tx # y\n",
      "1: a\n2:   # define X\n3: \tx # y\n" },
    { "comments outside directives are dropped",
      "a/* one */b /* two\n lines */ c\n", "1: ab  c\n" },
    { "a comment in #if is a space", "#if 0/**/1\n#endif\nz\n", "3: z\n",
      "1: error: missing binary operator before token \"1\"\n" },
    { "quotes hide comments and directives", "\"a /* b */\" '#'\n", "1: \"a /* b */\" '#'\n" },
    { "an escaped quote stays in the literal", "\"a\\\" /* b */\" c\n",
      "1: \"a\\\" /* b */\" c\n" },
    { "the null directive", "#\n# /* c */\nz\n", "3: z\n" },
    { "skipped groups", "#if 0\nno\n#else\nyes\n#endif\n", "4: yes\n" },
    { "a name without ( stays", "#define f(x) x\nf + 1\nf\n+ 2\n",
      "2: f + 1\n3: f\n+ 2\n" },
    { "an unterminated comment", "a /* b\n", "1: a \n",
      "1: error: unterminated comment\n" },
    { "an unterminated invocation", "#define f(x) x\nf(1,\n2\n",
      "2: 1, 2\n",
      "2: error: unterminated argument list invoking macro \"f\"\n" },
    { "defined in #if is not expanded", "#define f(x) x\n#if defined f\ny\n#endif\n",
      "3: y\n" },
  };
  check_rows (rows);

  // Comments kept when asked to.
  trad_fixture f;
  f.opts ().drop_comments = 0;
  EXPECT_EQ (f.lines ("a/* one */b /* open\n"), "1: a/* one */b /* open*/\n");
}

TEST (TraditionalTest, LinesBeforeADirective)
{
  // A function-like name looks on the next lines for its '('; a directive
  // there ends the line before it, which is given out first.
  const std::string f = "#define f(x) [x]\n";
  const std::vector<row_case> rows = {
    { "a name at the end", f + "int y = f\n#define X 1\nz X\n",
      "2: int y = f\n4: z 1\n" },
    { "several, over blank lines and the null directive",
      f + "a f\n#define X 1\nb f\n\n\n#undef X\nc f  \n#\nX\n",
      "2: a f\n4: b f\n8: c f  \n10: X\n" },
    { "a directive among the arguments", f + "f(1,\n#define X 2\nX)\n",
      "2: 1, \n4: 2)\n",
      "2: error: unterminated argument list invoking macro \"f\"\n" },
    { "in assembler only a directive", f + "f\n# not one\nf\n#define X 1\nX\n",
      "2: f\n# not one\n4: f\n6: 1\n", "", LANG_ASM },
  };
  check_rows (rows);
}

// COUNT nested calls of f over 1.
std::string
nested_calls (int count)
{
  std::string text = "1";
  for (int i = 0; i < count; i++)
    text = "f(" + text + ")";
  return text;
}

TEST (TraditionalTest, Expansion)
{
  const std::string f = "#define f(x) x\n";
  const std::vector<row_case> rows = {
    { "a parameter inside quotes", "#define f(x) \"x\" 'x'\nf(a)\nf(\"y\")\n",
      "2: \"a\" 'a'\n3: \"\\\"y\\\"\" '\"y\"'\n" },
    { "backslashes in a quoted argument",
      "#define f(x) \"x\"\nf(\"a\\\\b\")\n", "2: \"\\\"a\\\\\\\\b\\\"\"\n" },
    { "an invocation over lines", "#define f(x, y) [x|y]\nf\n(1,\n2)\n",
      "2: [1| 2]\n" },
    { "object-like, rescanned", "#define a b c\n#define b (a)\na\n",
      "3: (a) c\n",
      "3: error: detected recursion whilst expanding macro \"a\"\n" },
    { "itself", "#define a a\na\n", "2: a\n",
      "2: error: detected recursion whilst expanding macro \"a\"\n" },
    { "nested 21 deep", "#define f(x) f(x)\nf(1)\n", "2: f(1)\n",
      "2: error: detected recursion whilst expanding macro \"f\"\n" },
    { "21 nested calls", f + nested_calls (21) + "\n", "2: 1\n" },
    { "22 nested calls", f + nested_calls (22) + "\n", "2: f(1)\n",
      "2: error: detected recursion whilst expanding macro \"f\"\n" },
    { "a macro's contexts counted afresh once they end",
      f + "#define A f(1)\n#define B A\nB\nf(f(1))\n", "4: 1\n5: 1\n" },
    { "a wrong count keeps the arguments", "#define g(x, y) x\ng(1) z\n",
      "2: 1) z\n",
      "2: error: macro \"g\" requires 2 arguments, but only 1 given\n" },
    { "an empty argument is none", "#define e() E\ne() e( ) e(1)\n",
      "2: E  ) 1)\n",
      "2: error: macro \"e\" passed 1 arguments, but takes just 0\n"
      "2: error: macro \"e\" passed 1 arguments, but takes just 0\n" },
    { "pasting through a comment, blanks of arguments kept",
      "#define cat(a, b) a/**/b\ncat(x,y) cat(x, y )\n", "2: xy x y \n" },
    { "arguments are not expanded first",
      "#define id(x) x\n#define two 2\nid(two id)\n", "3: 2 id\n" },
    { "operands of #if expand", "#define ONE 1\n#if ONE /* c */ + ONE == 2\nyes\n#endif\n",
      "3: yes\n" },
    { "defined is not expanded",
      "#define X Y\n#if defined X && defined(X)\nyes\n#endif\n", "3: yes\n" },
  };
  check_rows (rows);
}

TEST (TraditionalTest, BuiltinMacros)
{
  trad_fixture f;
  cpp_init_special_builtins (f.reader);
  // The operand's macros expand before it is read.
  EXPECT_EQ (f.lines ("a __LINE__\n#define H \"no-such.h\"\n"
                      "#if __has_include(\"no-such.h\") || defined __STDC__\n"
                      "no\n#elif !__has_include (H)\nyes __LINE__\n#endif\n"
                      "#define L __LINE__\nL\n"),
             "1: a 1\n6: yes 6\n9: 9\n");
  EXPECT_EQ (f.diagnostics (), "");
  // The date and time texts are kept for the run, however the texts of
  // other built-ins come and go, also when first made in an operand.
  for (const char *first : { "__DATE__ __TIME__",
                             "__has_include(__DATE__) __has_include(__TIME__)" })
    {
      SCOPED_TRACE (first);
      trad_fixture d;
      cpp_init_special_builtins (d.reader);
      cpp_get_callback_record (d.reader)->source_date_epoch
        = [] (cpp_reader *) -> int64_t { return 0; };
      std::string lines = d.lines (std::string (first)
                                   + "\n__FILE__ __LINE__ __FILE__ __LINE__ "
                                     "__COUNTER__ __INCLUDE_LEVEL__\n"
                                     "__DATE__ __TIME__\n");
      EXPECT_EQ (lines.substr (lines.rfind ("3: ")),
                 "3: \"Jan  1 1970\" \"00:00:00\"\n");
    }
  // A wrong count keeps the operand.
  trad_fixture g;
  cpp_init_special_builtins (g.reader);
  EXPECT_EQ (g.lines ("#if __has_include(\"a\", \"b\")\n#endif\n"), "");
}

TEST (TraditionalTest, NestingAroundOperands)
{
  // A built-in's operand is read over the context that holds it, and the
  // recursion check sees only what it pushes; outside it, the contexts
  // below count as before.  A20 reaches f(2) through 21 contexts.
  std::string chain = "#define f(x) x\n#define A0 f(2)\n";
  for (int i = 1; i <= 20; i++)
    chain += "#define A" + std::to_string (i) + " A" + std::to_string (i - 1)
             + "\n";
  auto recursion = [] (const char *line) {
    return std::string (line)
           + ": error: detected recursion whilst expanding macro \"f\"\n";
  };
  const std::string ten = "f(f(f(f(f(f(f(f(f(f(", ten_end = "))))))))))";
  const std::vector<row_case> rows = {
    { "21 nested calls in an operand",
      chain + "__has_feature(" + nested_calls (21) + ")\n", "23: 0\n" },
    { "22 nested calls in an operand",
      chain + "__has_feature(" + nested_calls (22) + ")\n", "23: 0\n",
      recursion ("23") },
    { "the context under the operand is not seen",
      chain + "f(__has_feature(A20))\n", "23: 0\n" },
    { "nor after an operand within the operand",
      chain + "f(__has_feature(__has_feature(y) A20))\n", "23: 0\n" },
    { "outside the operand it is",
      chain + "f(__has_feature(y) A20)\n", "23: 0 f(2)\n", recursion ("23") },
    { "calls outside an operand that invokes the macro, 21 in all",
      chain + ten + "__has_feature(f(1)) " + nested_calls (11) + ten_end
        + "\n",
      "23: 0 1\n" },
    { "22 in all",
      chain + ten + "__has_feature(f(1)) " + nested_calls (12) + ten_end
        + "\n",
      "23: 0 f(1)\n", recursion ("23") },
  };
  for (const row_case &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f;
      cpp_init_special_builtins (f.reader);
      EXPECT_EQ (f.lines (r.text), r.lines);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }
}

// 1, or 2 for an extension, when the operand is the name "on".
int
has_feature_on (cpp_reader *reader, bool feature)
{
  const cpp_token *t;
  std::string operand;
  while ((t = cpp_get_token (reader))->type != CPP_EOF)
    if (t->type != CPP_PADDING)
      operand += spell (reader, t);
  return operand == "(on)" ? feature ? 1 : 2 : 0;
}

TEST (TraditionalTest, FeatureTests)
{
  // The operand is collected from the line, its macros expanded, and read
  // by the hook; without a hook the value is 0.  A name without '(' stays.
  const std::string text
    = "__has_feature\n#define HF __has_feature\n#define ON on\n"
      "#if HF(on) || __has_extension (x)\nyes\n#endif\n"
      "__has_feature(on) HF\n(ON) __has_extension(ON) __has_feature(off)\n";
  for (bool hook : { false, true })
    {
      SCOPED_TRACE (hook);
      trad_fixture f;
      cpp_init_special_builtins (f.reader);
      if (hook)
        cpp_get_callback_record (f.reader)->has_feature = has_feature_on;
      EXPECT_EQ (f.lines (text), hook ? "1: __has_feature\n5: yes\n7: 1 1 2 0\n"
                                      : "1: __has_feature\n7: 0 0 0 0\n");
      EXPECT_EQ (f.diagnostics (), "");
    }

  // Operands that expand into further tests nest only so deep.
  trad_fixture g;
  cpp_init_special_builtins (g.reader);
  g.lines ("#define f(x) __has_feature(f(x))\nf(1)\n");
  EXPECT_EQ (g.diagnostics (),
             "2: error: detected recursion whilst expanding macro "
             "\"__has_feature\"\n");
}


TEST (TraditionalTest, LongInvocationOverLines)
{
  // Each fresh line and each context pushed or popped checks the line
  // buffer's room; the argument spans 10 000 lines.
  std::string text = "#define f(x) <x> <x>\nf(", words;
  for (int i = 0; i < 10000; i++)
    {
      text += "w" + std::to_string (i) + "\n";
      words += "w" + std::to_string (i) + " ";
    }
  text += ") end\n";
  trad_fixture f;
  EXPECT_EQ (f.lines (text), "2: <" + words + "> <" + words + "> end\n");
  EXPECT_EQ (f.diagnostics (), "");
}


TEST (TraditionalTest, ToolWritesLines)
{
  temp_dir dir ("dorize-trad");
  std::ofstream (dir.root + "/h.h") << "#define Q(x) \"x\"\n";
  std::ofstream (dir.root + "/t.c")
    << "#include \"h.h\"\n#define cat(a,b) a/**/b\ncat(x,y) Q(a b)\n#if 0\n"
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n#endif\nfar __LINE__\n";
  int status;
  std::string out = command_output ("cd " + shell_quote (dir.root) + " && "
                                      + shell_quote (ZAF_DORIZE_PP)
                                      + " -traditional t.c 2>&1",
                                    &status);
  EXPECT_EQ (out, "# 1 \"t.c\"\n# 1 \"h.h\" 1\n# 2 \"t.c\" 2\n\n"
                  "xy \"a b\"\n# 16 \"t.c\"\nfar 16\n");
  EXPECT_EQ (status, 0);
  out = command_output ("cd " + shell_quote (dir.root) + " && "
                          + shell_quote (ZAF_DORIZE_PP) + " -P -traditional t.c 2>&1",
                        &status);
  EXPECT_EQ (out, "xy \"a b\"\nfar 16\n");
}

TEST (TraditionalTest, ToolAtFileEndsAndWrappedLines)
{
  // A header's last line ends in a function-like name and the includer
  // goes on with a directive: the line is given out, from the header.  A
  // line number counted past the largest wraps as in the other modes.
  temp_dir dir ("dorize-trad");
  std::ofstream (dir.root + "/g.h") << "#define f(x) [x]\nin g f\n";
  std::ofstream (dir.root + "/t.c")
    << "#include \"g.h\"\n#define X 1\nX\n#line 4294967295\nx\n#line 5\ny\n";
  int status;
  std::string out = command_output ("cd " + shell_quote (dir.root) + " && "
                                      + shell_quote (ZAF_DORIZE_PP)
                                      + " -traditional t.c 2>&1",
                                    &status);
  EXPECT_EQ (out, "# 1 \"t.c\"\n# 1 \"g.h\" 1\n# 2 \"t.c\" 2\n# 2 \"g.h\"\n"
                  "in g f\n# 3 \"t.c\"\n1\n# 4294967295 \"t.c\"\nx\n"
                  "# 5 \"t.c\"\ny\n");
  EXPECT_EQ (status, 0);
}

TEST (TraditionalTest, ToolExpandsLargeDefinitionsAsNormalMode)
{
  // What the definitions hold is the line's to give out: a table far
  // longer than the line using it, once or several times, a long body
  // with a parameter, and chains of doubling macros up to a 256 KiB
  // result, each expanded whole and as in normal mode.
  std::string table;
  for (int i = 0; i < 40000; i++)
    {
      char word[16];
      snprintf (word, sizeof word, "%s0x%04x", i ? ", " : "", i);
      table += word;
    }
  auto chain = [] (int levels) {
    std::string text;
    for (int i = 0; i + 1 < levels; i++)
      text += "#define L" + std::to_string (i) + " L" + std::to_string (i + 1)
              + " L" + std::to_string (i + 1) + "\n";
    return text + "#define L" + std::to_string (levels - 1) + " x\nL0\n";
  };
  const struct
  {
    const char *name;
    std::string text;
    size_t least;  // bytes of output
  } rows[] = {
    { "table", "#define TABLE { " + table + " }\nint t[] = TABLE;\n", 320000 },
    { "table thrice",
      "#define TABLE { " + table + " }\nint t[][40000] = { TABLE, TABLE, "
        "TABLE };\n",
      960000 },
    { "long body", "#define TAB(x) { x, " + table + ", " + table
                     + " }\nint t[] = TAB(1);\n",
      640000 },
    { "17 levels", chain (17), 131072 },
    { "18 levels", chain (18), 262144 },
  };
  temp_dir dir ("dorize-trad");
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.name);
      std::ofstream (dir.root + "/big.c") << r.text;
      int status;
      std::string traditional = command_output (
        shell_quote (ZAF_DORIZE_PP) + " -traditional -P "
          + shell_quote (dir.root + "/big.c") + " 2>&1",
        &status);
      EXPECT_EQ (status, 0);
      EXPECT_GE (traditional.size (), r.least);
      std::string normal = command_output (
        shell_quote (ZAF_DORIZE_PP) + " -P " + shell_quote (dir.root + "/big.c")
          + " 2>&1", &status);
      EXPECT_EQ (status, 0);
      EXPECT_TRUE (traditional == normal)
        << traditional.size () << " bytes, " << normal.size ()
        << " in normal mode: " << traditional.substr (0, 200);
    }
}

TEST (TraditionalTest, LongInvocationsAndLines)
{
  // The line buffer grows as each fresh line is taken.
  std::string text = "#define f(x) x\nf(";
  for (int i = 0; i < 10000; i++)
    text += "argument_" + std::to_string (i) + ",\n";
  trad_fixture f;
  std::string out = f.lines (text);
  EXPECT_EQ (out.substr (0, 30), "2: argument_0, argument_1, arg");
  EXPECT_EQ (out.size (), 3 + text.size () - 17);
  EXPECT_EQ (f.diagnostics (),
             "2: error: unterminated argument list invoking macro \"f\"\n");

  std::string line (1 << 20, 'x');
  for (size_t i = 0; i < line.size (); i += 64)
    line[i] = ' ';
  trad_fixture g;
  EXPECT_EQ (g.lines (line + "\n"), "1: " + line + "\n");
  // A comment that takes the reader from a short line onto the long one.
  trad_fixture h;
  EXPECT_EQ (h.lines ("a /*\n*/" + line + "\n"), "1: a " + line + "\n");
}

} // namespace

namespace {

// Suites named *TimedTest run under a time limit as well: their work is
// bounded by counts, the limit stands behind them.

std::string
repeated (const std::string &piece, size_t n)
{
  std::string out;
  out.reserve (piece.size () * n);
  for (size_t i = 0; i < n; i++)
    out += piece;
  return out;
}

TEST (TraditionalTimedTest, RecursionIsReportedOncePerLine)
{
  // Bodies that invoke their recursive macro several times unfold a tree
  // whose every leaf meets the nesting limit: one recursion error and one
  // for the spent budget in each line, and the next line expands again.
  auto at = [] (int line) {
    std::string n = std::to_string (line);
    return n + ": error: detected recursion whilst expanding macro \"f\"\n"
           + n + ": error: the expansion of macro \"f\" is too large\n";
  };
  struct row
  {
    const char *name;
    std::string text;
    std::string diagnostics;
  };
  const row rows[] = {
    { "two calls", "#define f(x) f(x) f(x)\nf(1)\n", at (2) },
    { "five calls", "#define f(x) f(x) f(x) f(x) f(x) f(x)\nf(1)\n", at (2) },
    { "five lines", "#define f(x) f(x) f(x)\n" + repeated ("f(1)\n", 5),
      at (2) + at (3) + at (4) + at (5) + at (6) },
  };
  for (const row &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f;
      std::string lines = f.lines (r.text + "#define one 1\none\n");
      std::string diagnostics = f.diagnostics ();
      EXPECT_EQ (diagnostics, r.diagnostics);
      // Each line pushes at most its 16 MiB budget.
      EXPECT_LT (lines.size () + diagnostics.size (), size_t (1) << 25);
      size_t last = std::count (r.text.begin (), r.text.end (), '\n') + 2;
      EXPECT_EQ (lines.substr (lines.rfind ('\n', lines.size () - 2) + 1),
                 std::to_string (last) + ": 1\n");
    }

  // Object-like macros each doubling the last.
  std::string chain;
  for (int i = 0; i < 24; i++)
    chain += "#define a" + std::to_string (i) + " a" + std::to_string (i + 1)
             + " a" + std::to_string (i + 1) + "\n";
  trad_fixture f;
  std::string lines = f.lines (chain + "a0\n#define one 1\none\n");
  EXPECT_LT (lines.size (), size_t (1) << 24);
  EXPECT_EQ (lines.substr (lines.size () - 6), "27: 1\n");
  EXPECT_EQ (f.diagnostics (),
             "25: error: the expansion of macro \"a23\" is too large\n");
}

TEST (TraditionalTimedTest, BudgetGrowsWithTheLine)
{
  // A body that names its parameter N times, called with a 1 MiB
  // argument: twenty-four copies are within the line's budget, past the
  // 16 MiB any line has, forty are not and the invocation stays as it was
  // written.
  const std::string arg = repeated ("b ", 524288);
  for (size_t copies : { 24, 40 })
    {
      SCOPED_TRACE (copies);
      trad_fixture f;
      std::string call = "S(" + arg + ")";
      std::string lines = f.lines ("#define S(x)" + repeated (" <x>", copies)
                                   + "\n" + call + "\n");
      if (copies == 24)
        {
          EXPECT_EQ (lines, "2:" + repeated (" <" + arg + ">", 24) + "\n");
          EXPECT_EQ (f.diagnostics (), "");
        }
      else
        {
          EXPECT_EQ (lines, "2: " + call + "\n");
          EXPECT_EQ (f.diagnostics (),
                     "2: error: the expansion of macro \"S\" is too large\n");
        }
    }
}

// LEN bytes of numbers and blanks, ending in a digit.
std::string
numbers (size_t len)
{
  std::string text (len, '7');
  for (size_t i = 7; i + 1 < len; i += 8)
    text[i] = ' ';
  return text;
}

TEST (TraditionalTimedTest, BudgetCountsTheDefinitions)
{
  // A line naming T N times, each push costing T's body and 48 bytes.
  // Bodies of 256 KiB in all are pushed 64 times within the 16 MiB every
  // line has; of 640 KiB, 32 times, what the definitions hold counting as
  // the line's own text.  One more is refused and stays as written.
  const struct
  {
    size_t body, uses, expanded;
  } rows[] = {
    { (size_t (256) << 10) - 48, 64, 64 },
    { (size_t (256) << 10) - 48, 65, 64 },
    { (size_t (640) << 10) - 48, 32, 32 },
    { (size_t (640) << 10) - 48, 33, 32 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (std::to_string (r.body) + " " + std::to_string (r.uses));
      const std::string body = numbers (r.body);
      trad_fixture f;
      std::string lines = f.lines ("#define T " + body + "\n"
                                   + repeated ("T ", r.uses - 1) + "T\n");
      std::string expected = "2: " + body;
      for (size_t i = 1; i < r.uses; i++)
        expected += i < r.expanded ? " " + body : std::string (" T");
      EXPECT_TRUE (lines == expected + "\n")
        << lines.size () << " bytes, not " << expected.size () + 1;
      EXPECT_EQ (f.diagnostics (),
                 r.uses == r.expanded
                   ? ""
                   : "2: error: the expansion of macro \"T\" is too large\n");
    }
}

// Eleven levels of four copies of the last over LEAF, and the top level.
std::string
four_way_bomb (const std::string &leaf)
{
  std::string text = "#define L0 " + leaf + "\n";
  for (int i = 1; i <= 11; i++)
    text += "#define L" + std::to_string (i) + repeated (" L" + std::to_string (i - 1), 4)
            + "\n";
  return text;
}

TEST (TraditionalTimedTest, ManyLinesCostNoMoreThanAFew)
{
  // What a line's built-ins and directives leave goes with the line: after
  // many lines the reader holds no more than after two.  Each bomb line
  // spends its budget (here 1 MiB) on built-in texts and operands.  The
  // line table packs the ranges of short tokens, as a compiler's does,
  // so only the reader's own memory can grow.
  const struct
  {
    const char *name;
    std::string definitions, line;
    size_t count;
  } rows[] = {
    { "built-ins with operands",
      four_way_bomb ("__has_include(<stdio.h>) __has_include(\"none.h\")"),
      "L11\n", 12 },
    { "built-in names", four_way_bomb ("__LINE__ __FILE__ __COUNTER__"),
      "L11\n", 12 },
    // Each text too long for the room left where the last one was made.
    { "built-in texts longer than a block",
      "#line 1 \"" + std::string (20000, 'n') + "\"\n", "__FILE__\n", 200 },
    { "directives", "", "#if 1 + 2 == 3 && __LINE__\nx\n#endif\n", 20000 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f;
      f.t.set.default_range_bits = 5;
      linemap_add (&f.t.set, LC_RENAME, 0, "a.c", 1);
      cpp_init_special_builtins (f.reader);
      f.reader->trad_bound.least_budget = size_t (1) << 20;
      f.push (r.definitions + repeated (r.line, r.count));
      size_t lines = 0, after_two = 0;
      while (_cpp_read_logical_line_trad (f.reader))
        if (++lines == 2)
          after_two = heap_in_use ();
      EXPECT_EQ (lines, r.count);
      EXPECT_LT (heap_in_use (), after_two + (size_t (1) << 18))
        << "from " << after_two;
      // The runs of tokens, never freed, show the most a line lexed at
      // once: one built-in's operand, one directive.
      size_t runs = 0;
      for (const tokenrun *run = &f.reader->first_run; run; run = run->next)
        runs++;
      EXPECT_LE (runs, 2u);
    }
}

TEST (TraditionalTimedTest, RecursionCheckDoesNotWalkTheStack)
{
  // f's own context lies under 80,000 object-like ones, the last of which
  // invokes f 80,000 times: each invocation is recursion, found without a
  // walk down the stack.
  const int depth = 80000, calls = 80000;
  std::string text = "#define A0" + repeated (" f(1)", calls) + "\n";
  for (int i = 1; i <= depth; i++)
    text += "#define A" + std::to_string (i) + " A" + std::to_string (i - 1)
            + "\n";
  text += "#define f(x) A" + std::to_string (depth) + "\nf(1)\n";
  trad_fixture f;
  auto start = std::chrono::steady_clock::now ();
  std::string lines = f.lines (text);
  std::chrono::duration<double> took = std::chrono::steady_clock::now () - start;
  const std::string at = std::to_string (depth + 3);
  EXPECT_TRUE (lines == at + ":" + repeated (" f(1)", calls) + "\n")
    << lines.substr (0, 100);
  EXPECT_EQ (f.diagnostics (),
             at + ": error: detected recursion whilst expanding macro \"f\"\n");
  EXPECT_LT (took.count (), 5.0);
}

TEST (TraditionalTimedTest, BombDiagnosticsOncePerLine)
{
  // A built-in's first use in a line that has something to say says it
  // all; its later uses in the line, a bomb's hundred thousand among them,
  // are silent where they repeat it.  So is a wrong argument count met in expansions, once a
  // line for each macro; the line's own uses report each time.  The next
  // line reports afresh.
  auto bomb = [] (const char *call) {
    return std::string ("#define f(x) ") + call + " f(x) f(x)\nf(1)\n";
  };
  auto tail = [] (const char *line, const char *macro) {
    return std::string (line) + ": error: detected recursion whilst "
                                 "expanding macro \"" + macro + "\"\n"
           + line + ": error: the expansion of macro \"" + macro
           + "\" is too large\n";
  };
  const std::string header_name
    = ": error: operator \"__has_include\" requires a header-name\n";
  const std::string no_paren
    = ": error: missing ')' after \"__has_include\" operand\n";
  const std::string passed_two
    = ": error: macro \"g\" passed 2 arguments, but takes just 1\n";
  const std::string passed_three
    = ": error: macro \"h\" passed 3 arguments, but takes just 1\n"
      "2: note: macro \"h\" defined here\n";
  const std::vector<row_case> rows = {
    { "a bomb's faulty operand", bomb ("__has_include(x)"), "",
      "2" + header_name + tail ("2", "f") },
    { "a bomb's argument count", bomb ("__has_include(x, x)"), "",
      "2: error: macro \"__has_include\" passed 2 arguments, but takes just "
      "1\n" + tail ("2", "f") },
    { "two bomb lines", bomb ("__has_include(x)") + "f(1)\n", "",
      "2" + header_name + tail ("2", "f") + "3" + header_name
        + tail ("3", "f") },
    { "a bomb's user macro with a wrong count",
      "#define g(x) x\n#define h(x) x\n" + bomb ("g(x,x) h(x,x,x) g(x,x)")
        + "f(1)\ng(1,2) g(1,2)\n",
      "",
      "4" + passed_two + "4" + passed_three + tail ("4", "f") + "5" + passed_two
        + "5" + passed_three + tail ("5", "f") + "6" + passed_two + "6"
        + passed_two },
    // What an expansion reported does not silence the line's own use.
    { "a wrong count in the line's text after one met in an expansion",
      "#define v(x, y, z) x\n#define E v(1)\nE v(1)\n", "3: 1) 1)\n",
      "3: error: macro \"v\" requires 3 arguments, but only 1 given\n"
      "3: error: macro \"v\" requires 3 arguments, but only 1 given\n" },
    { "every diagnostic of the first faulty use",
      "__has_include(\"none.h\") __has_include() __has_include()\n"
      "__has_include() __has_include_next() __has_include_next()\n",
      "1: 0 0 0\n2: 0 0 0\n",
      "1" + header_name + "1" + no_paren + "2" + header_name + "2" + no_paren
        + "2: error: operator \"__has_include_next\" requires a "
          "header-name\n"
          "2: error: missing ')' after \"__has_include_next\" operand\n" },
  };
  for (const row_case &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f;
      cpp_init_special_builtins (f.reader);
      f.reader->trad_bound.least_budget = size_t (1) << 18;
      std::string lines = f.lines (r.text);
      if (!r.lines.empty ())
        EXPECT_EQ (lines, r.lines);
      size_t expected = static_cast<size_t> (
        std::count (r.diagnostics.begin (), r.diagnostics.end (), '\n'));
      if (f.seen.size () > 2 * expected)
        ADD_FAILURE () << f.seen.size () << " diagnostics, not " << expected;
      else
        EXPECT_EQ (f.diagnostics (), r.diagnostics);
    }
}

// Every call of the client, shown or not; warnings are hidden when
// hiding_warnings is set, as under -w.
size_t client_calls;
bool hiding_warnings;

bool
record_unless_hidden (cpp_reader *reader, cpp_diagnostic_level level,
                      cpp_warning_reason reason, rich_location *richloc,
                      const char *format, va_list *ap)
{
  client_calls++;
  if (hiding_warnings && level < CPP_DL_ERROR)
    return false;
  return record_diagnostic (reader, level, reason, richloc, format, ap);
}

TEST (TraditionalTimedTest, WarningsDoNotSilenceLaterErrors)
{
  // A use that only warns silences only warnings like it: the first error
  // of each kind in a line is given, whether or not the client showed the
  // warning.  After an error, the kind is silent.
  using namespace std::string_literals;
  const std::string nul = "1: warning: null character(s) preserved in "
                          "literal\n";
  const std::string header_name
    = "error: operator \"__has_include\" requires a header-name\n";
  const std::string recursion
    = "2: error: detected recursion whilst expanding macro \"f\"\n"
      "2: error: the expansion of macro \"f\" is too large\n";
  const std::string variadic
    = "5: pedwarn: ISO C99 requires at least one argument for the \"...\" "
      "in a variadic macro\n";
  const std::string count
    = "5: error: macro \"v\" requires 3 arguments, but only 1 given\n"
      "2: note: macro \"v\" defined here\n";
  const struct
  {
    const char *name;
    std::string text;
    bool hide;
    std::string diagnostics;
    size_t calls;  // of the client, at most
  } rows[] = {
    { "#if line", "#if __has_include(\"a.h\0\") || __has_include(x)\n#endif\n"s,
      false, nul + "1: " + header_name, 2 },
    { "#if line, warnings hidden",
      "#if __has_include(\"a.h\0\") || __has_include(x)\n#endif\n"s, true,
      "1: " + header_name, 2 },
    { "text line", "int a = __has_include(\"a.h\0\") + __has_include(x);\n"s,
      false, nul + "1: " + header_name, 2 },
    { "text line, warnings hidden",
      "int a = __has_include(\"a.h\0\") + __has_include(x);\n"s, true,
      "1: " + header_name, 2 },
    { "only warnings", "#if __has_include(\"a.h\0\") || __has_include(\"b\0\")\n"
                       "#endif\n"s,
      false, nul, 1 },
    { "only warnings, hidden",
      "#if __has_include(\"a.h\0\") || __has_include(\"b\0\")\n#endif\n"s, true,
      "", 2 },
    { "a bomb", "#define f(x) __has_include(\"a\0\") __has_include(x) f(x) f(x)\n"
                "f(1)\n"s,
      false, "2: warning: null character(s) preserved in literal\n2: "
               + header_name + recursion,
      4 },
    { "a bomb, warnings hidden",
      "#define f(x) __has_include(\"a\0\") __has_include(x) f(x) f(x)\n"
      "f(1)\n"s,
      true, "2: " + header_name + recursion, 4 },
  };
  for (const auto &r : rows)
    {
      SCOPED_TRACE (r.name);
      trad_fixture f (LANG_C99);
      cpp_init_special_builtins (f.reader);
      cpp_get_callback_record (f.reader)->diagnostic = record_unless_hidden;
      client_calls = 0;
      hiding_warnings = r.hide;
      f.reader->trad_bound.least_budget = size_t (1) << 18;
      f.lines (r.text);
      EXPECT_EQ (f.diagnostics (), r.diagnostics);
      EXPECT_LE (client_calls, r.calls);
    }

  // So with a user macro's count met in expansions.  Traditional
  // definitions take no "...": the count check's one warning comes from a
  // macro marked variadic by hand.
  for (bool hide : { false, true })
    {
      SCOPED_TRACE (hide);
      trad_fixture f (LANG_C99);
      cpp_get_callback_record (f.reader)->diagnostic = record_unless_hidden;
      hiding_warnings = hide;
      f.lines ("\n#define v(x, y, z) x\n");
      f.node ("v")->payload.macro->variadic = 1;
      f.opts ().pedantic = 1;
      f.lines ("#define E v(1, 2) v(1) v()\nE\n");
      EXPECT_EQ (f.diagnostics (), (hide ? "" : variadic) + count);
    }
}

TEST (TraditionalTimedTest, BudgetCountsBuiltinResults)
{
  // A built-in's result is a push like any other, 48 bytes and its text,
  // refused before its operand is read.  Each T pushes its 23,999 bytes
  // and 1,000 results: fourteen fit in the 1 MiB budget, then the
  // fifteenth's body and 38 of its results.
  const std::string call = " __has_include(<none.h>)";
  trad_fixture f;
  cpp_init_special_builtins (f.reader);
  f.reader->trad_bound.least_budget = size_t (1) << 20;
  std::string lines
    = f.lines ("#define T" + repeated (call, 1000) + "\n" + repeated ("T ", 19)
               + "T\n");
  EXPECT_EQ (std::count (lines.begin (), lines.end (), '0'), 14038);
  EXPECT_EQ (f.diagnostics (), "2: error: the expansion of macro "
                               "\"__has_include\" is too large\n");
}

TEST (TraditionalTimedTest, ToolOnLongLines)
{
  temp_dir dir ("dorize-trad");
  int status;
  // One invocation over a 1 MB argument expands whole.
  const std::string words = repeated ("b ", 500000);
  std::ofstream (dir.root + "/long.c")
    << "#define L(x) [x]\nL(" << words << ")\n";
  std::string out = command_output (shell_quote (ZAF_DORIZE_PP) + " -traditional -P "
                                      + shell_quote (dir.root + "/long.c") + " 2>&1",
                                    &status);
  EXPECT_TRUE (out == "[" + words + "]\n");
  EXPECT_EQ (status, 0);

  // A body naming its parameter K times with an argument of 2K bytes: the
  // 128 MB it would make are refused before they are built.
  const size_t k = 8000;
  const std::string call = "f(" + repeated ("a ", k) + ")";
  std::ofstream (dir.root + "/square.c")
    << "#define f(x)" << repeated (" x", k) << "\n" << call << "\n";
  out = command_output (shell_quote (ZAF_DORIZE_PP) + " -traditional -P "
                          + shell_quote (dir.root + "/square.c") + " 2>/dev/null",
                        &status);
  EXPECT_TRUE (out == call + "\n");
  EXPECT_EQ (status, 1);
  EXPECT_EQ (command_output (shell_quote (ZAF_DORIZE_PP) + " -traditional -P "
                               + shell_quote (dir.root + "/square.c") + " 2>&1 >/dev/null",
                             &status),
             dir.root + "/square.c:2: error: the expansion of macro \"f\" is "
                        "too large\n");
}

} // namespace
