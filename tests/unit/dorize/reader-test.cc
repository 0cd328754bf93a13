// Reader construction: the language rules of all 26 languages and the
// other defaults, built-in registration in every mode, option settlement,
// and a reader's whole life with an iconv converter.

#include "dorize/reader.h"

#include "dorize/charset-convert.h"
#include "reader-fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

// Checks a reader's state right after construction and after each setup call a client makes before
// lexing. Most tests walk a table of cases, build a new reader_fixture for each one, change
// options or callbacks, make one call and compare option fields, identifier nodes or table counts
// with the row. Options and callbacks are written before the settling, registering or converter
// call, because those calls take their decisions from them. Identifier nodes are interned per
// reader, so tests compare them by address and look them up again by spelling. Diagnostics go
// through one global sink, which belongs to the fixture built last.
typedef unsigned char cpp_reader_options::*flag_field;

// The fields of the rules, in the column order of the rows below: c99,
// cxx, xnum, ucnid, c11id, xidid, std, digr, utf, raw, udl, bin, dsep,
// trig, u8ch, vaopt, scope, dfp, zlit, elifd, warn, delim, tf.
const flag_field rule_fields[23] = {
  &cpp_reader_options::c99,
  &cpp_reader_options::is_cxx,
  &cpp_reader_options::extended_numbers,
  &cpp_reader_options::ucn_identifiers,
  &cpp_reader_options::c11_identifier_chars,
  &cpp_reader_options::xid_identifier_chars,
  &cpp_reader_options::strict_std,
  &cpp_reader_options::digraphs,
  &cpp_reader_options::utf_literals,
  &cpp_reader_options::raw_strings,
  &cpp_reader_options::user_literals,
  &cpp_reader_options::binary_constants,
  &cpp_reader_options::digit_separators,
  &cpp_reader_options::trigraphs,
  &cpp_reader_options::utf8_char_literals,
  &cpp_reader_options::va_opt,
  &cpp_reader_options::scope_token,
  &cpp_reader_options::decimal_float_constants,
  &cpp_reader_options::size_t_literals,
  &cpp_reader_options::elifdef,
  &cpp_reader_options::warning_directive,
  &cpp_reader_options::delimited_escapes,
  &cpp_reader_options::true_false_in_if,
};

// Each row holds 23 digits, and digit i is the expected value of rule_fields[i], so a new rule
// needs a field, a digit in every row and a larger loop bound. For example, LANG_C89 has 1 only at
// columns 6 and 13, which are strict_std and trigraphs.
const struct
{
  c_lang lang;
  const char *rules;
} languages[] = {
  { LANG_C89_EXT, "00100001000000011000000" },
  { LANG_C99_EXT, "10110001110000011000000" },
  { LANG_C11_EXT, "10111001110000011000000" },
  { LANG_C17_EXT, "10111001110000011000000" },
  { LANG_C23_EXT, "10111101110110111101101" },
  { LANG_C89, "00000010000001000000000" },
  { LANG_C94, "00000011000001000000000" },
  { LANG_C99, "10110011000001000000000" },
  { LANG_C11, "10111011100001000000000" },
  { LANG_C17, "10111011100001000000000" },
  { LANG_C23, "10111111100110111101101" },
  { LANG_CXX98_EXT, "01110101000000011000001" },
  { LANG_CXX98, "01010111000001001000001" },
  { LANG_CXX11_EXT, "11111101111000011000001" },
  { LANG_CXX11, "11011111111001001000001" },
  { LANG_CXX14_EXT, "11111101111110011000001" },
  { LANG_CXX14, "11011111111111001000001" },
  { LANG_CXX17_EXT, "11111101111110111000001" },
  { LANG_CXX17, "11111111111110101000001" },
  { LANG_CXX20_EXT, "11111101111110111000001" },
  { LANG_CXX20, "11111111111110111000001" },
  { LANG_CXX23_EXT, "11111101111110111011111" },
  { LANG_CXX23, "11111111111110111011111" },
  { LANG_CXX26_EXT, "11111101111110111011111" },
  { LANG_CXX26, "11111111111110111011111" },
  { LANG_ASM, "00100000000000000000000" },
};

TEST (ReaderTest, LanguageRulesAndDefaults)
{
  // A language added to the enumeration without a row stops the test here, before a loop that
  // would leave it out unnoticed.
  ASSERT_EQ (sizeof languages / sizeof languages[0], size_t (LANG_COUNT));
  for (const auto &l : languages)
    {
      SCOPED_TRACE (l.lang);
      // The options are read straight after construction, with no settling, so the values below
      // are the raw defaults.
      reader_fixture f (l.lang);
      const cpp_reader_options &o = *cpp_get_options (f.reader);
      EXPECT_EQ (o.lang, l.lang);
      // The member pointer picks the field and subtracting '0' turns the digit into 0 or 1. The
      // column number is printed because a failure would otherwise not tell which rule differs.
      for (int i = 0; i < 23; i++)
        EXPECT_EQ (o.*rule_fields[i], l.rules[i] - '0') << "column " << i;

      // Defaults that are not rules.
      EXPECT_EQ (o.drop_comments, 1);
      EXPECT_EQ (o.drop_comments_in_macros, 1);
      EXPECT_EQ (o.max_include_depth, 200U);
      EXPECT_EQ (o.named_operators, 1);
      // 2 is an unsettled value: cpp_settle_options later replaces it with 0 or 1, depending on
      // whether trigraphs are replaced.
      EXPECT_EQ (o.warn_trigraphs, 2);
      EXPECT_EQ (o.track_macro_expansion, 2);
      EXPECT_EQ (o.normalization_warn_level, 1);
      EXPECT_EQ (o.bidi_warn_level, 1);
      EXPECT_EQ (o.warn_c90_c99_compat, -1);
      EXPECT_EQ (o.warn_c11_c23_compat, -1);
      EXPECT_EQ (o.precision, 32U);
      EXPECT_EQ (o.char_precision, 8U);
      EXPECT_EQ (o.int_precision, 32U);
      EXPECT_EQ (o.wchar_precision, 32U);
      // Gathering the flags in an array lets one loop check them, but a failure then shows only
      // the value and not which flag it came from.
      const unsigned char ones[] = {
        o.warn_multichar, o.warn_endif_labels, o.warn_deprecated,
        o.dollars_in_identifiers, o.warn_dollars, o.warn_variadic_macros,
        o.warn_builtin_redefined, o.warn_literal_suffix,
        o.canonical_system_headers, o.ext_numeric_suffixes, o.unsigned_wchar,
        o.unsigned_utf8_char, o.big_endian,
      };
      for (unsigned char one : ones)
        EXPECT_EQ (one, 1);
      const unsigned char zeros[] = {
        o.is_objc, o.pedantic, o.traditional, o.preprocessed_input,
        o.warn_traditional, o.unsigned_char, o.module_directives,
        o.directives_only, o.main_file_search, o.print_includes,
      };
      for (unsigned char zero : zeros)
        EXPECT_EQ (zero, 0);
      EXPECT_STREQ (o.exec_charset, "UTF-8");
      EXPECT_STREQ (o.input_charset, "UTF-8");
      EXPECT_EQ (o.wide_exec_charset, nullptr);
      EXPECT_EQ (f.reader->state.keep_comments, 0);
      EXPECT_STREQ (f.reader->no_search_dir.name, "");
      EXPECT_EQ (f.reader->time_stamp, -1);
      EXPECT_EQ (f.reader->paste_avoidance_token.type, CPP_PADDING);
      EXPECT_EQ (f.reader->argument_end_token.type, CPP_EOF);
      // The initial context is a member of the reader itself, so a bytewise copy of a reader would
      // still point into the original.
      EXPECT_EQ (f.reader->current_context, &f.reader->bottom_context);
    }
}

// The three options that are not rules get values other than their defaults, so a language switch
// that reset them would show. The trigraphs rule has to move from 1 in LANG_C89 to 0 in
// LANG_CXX23.
TEST (ReaderTest, SetLangChangesOnlyTheRules)
{
  reader_fixture f (LANG_C89);
  cpp_reader_options *o = cpp_get_options (f.reader);
  o->pedantic = 1;
  o->traditional = 1;
  o->warn_trigraphs = 0;
  cpp_set_lang (f.reader, LANG_CXX23);
  EXPECT_EQ (o->lang, LANG_CXX23);
  EXPECT_EQ (o->is_cxx, 1);
  EXPECT_EQ (o->trigraphs, 0);
  EXPECT_EQ (o->pedantic, 1);
  EXPECT_EQ (o->traditional, 1);
  EXPECT_EQ (o->warn_trigraphs, 0);
}

// Registration cases need the has_attribute slot filled, so this ignores both arguments and
// returns 0.
int
has_attribute_stub (cpp_reader *, bool)
{
  return 0;
}

TEST (ReaderTest, BuiltinRegistration)
{
  // Expected in every case below, the traditional and assembler ones included.
  const std::set<std::string> always = {
    "__TIMESTAMP__", "__TIME__", "__DATE__", "__FILE__", "__FILE_NAME__",
    "__BASE_FILE__", "__LINE__", "__INCLUDE_LEVEL__", "__COUNTER__",
    "__has_include", "__has_include_next", "__has_feature", "__has_extension",
  };
  // Expected when the has_attribute callback is set and the language is not LANG_ASM. The C cases
  // expect __has_cpp_attribute too.
  const std::set<std::string> attributes = {
    "__has_attribute", "__has_c_attribute", "__has_cpp_attribute",
    "__has_builtin",
  };
  // The first three flags are input and the last three are the expected result. __STDC__ is
  // expected as a built-in only with stdc_zero set, traditional off and a language whose
  // strict_std is 0: LANG_C17_EXT with stdc_zero gets it, LANG_C17 with the same setting does not.
  // _Pragma is missing only in the traditional case.
  const struct
  {
    const char *name;
    c_lang lang;
    bool traditional, stdc_zero, has_attribute;
    bool attributes, pragma, stdc;
  } cases[] = {
    { "C with attribute tests", LANG_C17, false, false, true, true, true, false },
    { "without the attribute callback", LANG_C17, false, false, false, false,
      true, false },
    { "traditional", LANG_C17_EXT, true, true, true, true, false, false },
    { "__STDC__ 0 in system headers", LANG_C17_EXT, false, true, true, true,
      true, true },
    { "strict conformance keeps __STDC__ ordinary", LANG_C17, false, true,
      true, true, true, false },
    { "assembler", LANG_ASM, false, false, true, false, true, false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reader_fixture f (c.lang);
      cpp_reader_options *o = cpp_get_options (f.reader);
      o->traditional = c.traditional;
      o->stdc_zero_in_system_headers = c.stdc_zero;
      if (c.has_attribute)
        cpp_get_callback_record (f.reader)->has_attribute = has_attribute_stub;
      // Comes after the options and the callback, since the set of names registered depends on
      // both.
      cpp_init_special_builtins (f.reader);

      std::set<std::string> want = always;
      if (c.attributes)
        want.insert (attributes.begin (), attributes.end ());
      if (c.pragma)
        want.insert ("_Pragma");
      if (c.stdc)
        want.insert ("__STDC__");
      std::set<std::string> got;
      // The lambda captures nothing so that it can convert to a plain function pointer; the result
      // set reaches it through the data argument.
      cpp_forall_identifiers (
        f.reader,
        [] (cpp_reader *, cpp_hashnode *n, void *data) -> int {
          // The table may also hold identifiers that are not built-in macros, and these must not
          // enter the comparison.
          if (n->node_kind == HN_BUILTIN_MACRO)
            static_cast<std::set<std::string> *> (data)->insert (
              reinterpret_cast<const char *> (n->identifier.name));
          // A nonzero result keeps the walk going to the next identifier.
          return 1;
        },
        &got);
      // Comparing whole sets catches an extra name as well as a missing one.
      EXPECT_EQ (got, want);
    }

  // Kinds and the redefinition warning as registered.
  reader_fixture f (LANG_C17_EXT);
  // Without this option and the callback below, __STDC__ and the attribute names would not be
  // registered, and looking them up would give ordinary nodes with no built-in kind.
  cpp_get_options (f.reader)->stdc_zero_in_system_headers = 1;
  cpp_get_callback_record (f.reader)->has_attribute = has_attribute_stub;
  cpp_init_special_builtins (f.reader);
  const struct
  {
    const char *name;
    cpp_builtin_type kind;
    bool warn;
  } kinds[] = {
    { "__TIMESTAMP__", BT_TIMESTAMP, false }, { "__TIME__", BT_TIME, false },
    { "__FILE__", BT_FILE, false },           { "__LINE__", BT_LINE, true },
    { "__COUNTER__", BT_COUNTER, true },
    { "__has_cpp_attribute", BT_HAS_ATTRIBUTE, true },
    { "__has_c_attribute", BT_HAS_STD_ATTRIBUTE, true },
    { "__has_builtin", BT_HAS_BUILTIN, true },
    { "__has_extension", BT_HAS_EXTENSION, true },
    { "_Pragma", BT_PRAGMA, true },           { "__STDC__", BT_STDC, true },
  };
  for (const auto &k : kinds)
    {
      SCOPED_TRACE (k.name);
      cpp_hashnode *n = cpp_lookup (
        f.reader, reinterpret_cast<const unsigned char *> (k.name),
        static_cast<unsigned int> (strlen (k.name)));
      EXPECT_EQ (n->payload.builtin_kind, k.kind);
      // Only the HN_WARN bit is tested, so other flags on the node do not matter. The expected
      // values hold with warn_builtin_redefined at its default of 1.
      EXPECT_EQ ((n->node_flags & HN_WARN) != 0, k.warn);
    }
}

// Gives the node for S, adding it to the table when it is new. Repeated calls with one spelling
// return the same pointer, but a first call changes entry_count.
cpp_hashnode *
node (cpp_reader *r, const char *s)
{
  return cpp_lookup (r, reinterpret_cast<const unsigned char *> (s),
                     static_cast<unsigned int> (strlen (s)));
}

// A warn_trigraphs of 2 settles to the opposite of the trigraphs rule: LANG_C17 replaces them, so
// 2 becomes 0, while LANG_C17_EXT ignores them, so 2 becomes 1. An explicit 0 or 1 is kept, except
// that traditional mode clears both the warning and the replacement.
TEST (ReaderTest, SettlingTrigraphWarnings)
{
  const struct
  {
    const char *name;
    c_lang lang;
    int warn_trigraphs;
    bool traditional;
    int want_warn, want_trigraphs;
  } cases[] = {
    { "2 with trigraphs replaced", LANG_C17, 2, false, 0, 1 },
    { "2 with trigraphs ignored", LANG_C17_EXT, 2, false, 1, 0 },
    { "an explicit 1 stays", LANG_C17, 1, false, 1, 1 },
    { "an explicit 0 stays", LANG_C17_EXT, 0, false, 0, 0 },
    { "traditional clears both", LANG_C17, 1, true, 0, 0 },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reader_fixture f (c.lang);
      cpp_reader_options *o = cpp_get_options (f.reader);
      o->warn_trigraphs = c.warn_trigraphs;
      o->traditional = c.traditional;
      cpp_settle_options (f.reader);
      EXPECT_EQ (o->warn_trigraphs, c.want_warn);
      EXPECT_EQ (o->trigraphs, c.want_trigraphs);
    }
}

TEST (ReaderTest, SettlingOtherOptions)
{
  {
    // Input that is already preprocessed turns off both traditional settings, even when the client
    // asked for them, and raises expansion_blockers to 1 so that macros are not expanded again.
    reader_fixture f (LANG_CXX17);
    cpp_reader_options *o = cpp_get_options (f.reader);
    o->warn_traditional = 1;
    o->preprocessed_input = 1;
    o->traditional = 1;
    cpp_settle_options (f.reader);
    EXPECT_EQ (o->warn_traditional, 0);
    EXPECT_EQ (o->traditional, 0);
    EXPECT_EQ (f.reader->state.expansion_blockers, 1);
  }
  {
    // With directives_only also set, preprocessed input keeps its traditional warning and
    // expansion_blockers stays at 0.
    reader_fixture f (LANG_C17);
    cpp_reader_options *o = cpp_get_options (f.reader);
    o->warn_traditional = 1;
    o->preprocessed_input = 1;
    o->directives_only = 1;
    cpp_settle_options (f.reader);
    EXPECT_EQ (o->warn_traditional, 1);
    EXPECT_EQ (f.reader->state.expansion_blockers, 0);
  }
}

// C++ marks the words as operators, and the warning adds two diagnostic flags. In C the warning
// alone marks them, without HN_OPERATOR, so they remain identifiers. With neither reason, settling
// leaves the words out of the table.
TEST (ReaderTest, SettlingNamedOperators)
{
  const struct
  {
    const char *name;
    c_lang lang;
    bool named_operators, warn;
    unsigned int flags;
  } cases[] = {
    { "C++", LANG_CXX17, true, false, HN_OPERATOR },
    { "C++ with the warning", LANG_CXX17, true, true,
      HN_OPERATOR | HN_DIAGNOSTIC | HN_WARN_OPERATOR },
    { "C++ without named operators", LANG_CXX17, false, false, 0 },
    { "C with the warning", LANG_C17, true, true,
      HN_DIAGNOSTIC | HN_WARN_OPERATOR },
    { "C", LANG_C17, true, false, 0 },
  };
  const struct
  {
    const char *spelling;
    cpp_ttype type;
  } operators[] = {
    { "and", CPP_AND_AND }, { "and_eq", CPP_AND_EQ }, { "bitand", CPP_AND },
    { "bitor", CPP_OR },    { "compl", CPP_COMPL },   { "not", CPP_NOT },
    { "not_eq", CPP_NOT_EQ }, { "or", CPP_OR_OR },    { "or_eq", CPP_OR_EQ },
    { "xor", CPP_XOR },     { "xor_eq", CPP_XOR_EQ },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      reader_fixture f (c.lang);
      cpp_reader_options *o = cpp_get_options (f.reader);
      o->named_operators = c.named_operators;
      o->warn_named_operators = c.warn;
      // Read before settling and before any call to node, because both can add entries.
      unsigned int before = f.reader->identifier_table->entry_count;
      cpp_settle_options (f.reader);
      // All 11 words are new to the table when they are marked, and none is added otherwise. This
      // check must precede the loop below, whose lookups would add the missing words themselves.
      EXPECT_EQ (f.reader->identifier_table->entry_count,
                 before + (c.flags ? 11 : 0));
      for (const auto &op : operators)
        {
          SCOPED_TRACE (op.spelling);
          cpp_hashnode *n = node (f.reader, op.spelling);
          EXPECT_EQ (n->node_flags, c.flags);
          // A marked word carries the type of the token it means in directive_code; for example,
          // "and_eq" holds CPP_AND_EQ. An unmarked word keeps 0.
          EXPECT_EQ (n->directive_code, c.flags ? unsigned (op.type) : 0U);
        }
    }
  // The reverse mapping takes only a token type and needs no reader, so it stays outside the
  // cases.
  for (const auto &op : operators)
    EXPECT_STREQ (cpp_named_operator2name (op.type), op.spelling);
  EXPECT_EQ (cpp_named_operator2name (CPP_PLUS), nullptr);
  // The std::string makes this a comparison of text; two plain character pointers would be
  // compared by address.
  EXPECT_EQ (cpp_named_operator2name (CPP_AND_AND), std::string ("and"));
}

TEST (ReaderTest, SettlingModuleKeywords)
{
  reader_fixture f (LANG_CXX20);
  cpp_settle_options (f.reader);
  // A null lexed node shows that the keywords were not set up, because module_directives was left
  // at 0.
  EXPECT_EQ (f.reader->module_keywords[0].lexed, nullptr);

  reader_fixture m (LANG_CXX20);
  cpp_get_options (m.reader)->module_directives = 1;
  cpp_settle_options (m.reader);
  const char *lexed[] = { "export", "module", "import", "__import" };
  // The trailing blank gives the first three a spelling that no lexed identifier can have, so
  // their client nodes are distinct from the lexed ones. "__import" has no blank, so both lookups
  // give the same node.
  const char *client[] = { "export ", "module ", "import ", "__import" };
  for (int i = 0; i < 4; i++)
    {
      SCOPED_TRACE (lexed[i]);
      const module_keyword &k = m.reader->module_keywords[i];
      EXPECT_EQ (k.lexed, node (m.reader, lexed[i]));
      EXPECT_EQ (k.client, node (m.reader, client[i]));
      EXPECT_EQ (k.lexed->node_flags, unsigned (HN_MODULE));
      EXPECT_EQ (k.client == k.lexed, i == 3);
      // The last keyword is skipped because its client node is its lexed node, which carries
      // HN_MODULE.
      if (i < 3)
        EXPECT_EQ (k.client->node_flags, 0U);
    }
}

TEST (ReaderTest, CallbackRecord)
{
  reader_fixture f;
  cpp_reader_callbacks cb = {};
  cb.has_attribute = has_attribute_stub;
  cb.diagnostic = cpp_ignore_diagnostic;
  cpp_set_callback_record (f.reader, &cb);
  // Comparing all the bytes also covers the slots left null, which must replace whatever the
  // fixture had set.
  EXPECT_EQ (memcmp (cpp_get_callback_record (f.reader), &cb, sizeof cb), 0);
  // Adding or removing a callback slot changes the size and fails here until the count is updated.
  EXPECT_EQ (sizeof cb, 27 * sizeof (void *));
  // The options are handed out by address, so a client's writes take effect in the reader
  // directly.
  EXPECT_EQ (cpp_get_options (f.reader), &f.reader->opts);
}

// The two strings pair up by position, so '=' at index 0 maps to '#' and '-' at index 8 maps to
// '~'. Every other byte value must map to 0.
TEST (ReaderTest, TrigraphMap)
{
  reader_fixture f;
  const char from[] = "=(/)'<!>-";
  const char to[] = "#[\\]^{|}~";
  for (int c = 0; c < 256; c++)
    {
      // strchr would find the terminating null for 0, so that value is treated as having no match.
      const char *p = c ? strchr (from, c) : nullptr;
      EXPECT_EQ (_cpp_trigraph_map[c], p ? to[p - from] : 0) << c;
    }
}

TEST (ReaderTest, LifeWithAnIconvConverterAndNoHooks)
{
  // Only the diagnostic hook is set; everything a reader does before the
  // lexer runs works with the rest empty.  Leaks show under LSan.
  table t;
  linemap_add (&t.set, LC_ENTER, 0, "a.c", 1);
  cpp_reader *r = cpp_make_reader (LANG_CXX23, nullptr, &t.set, nullptr);
  std::vector<recorded_diagnostic> seen;
  recorded_sink = &seen;
  cpp_reader_callbacks *cb = cpp_get_callback_record (r);
  cb->diagnostic = record_diagnostic;
  cpp_reader_options *o = cpp_get_options (r);
  // Character sets other than the UTF-8 default make the narrow and wide converters both go
  // through iconv. They must be set before cpp_init_converters, which chooses the functions.
  o->exec_charset = "ISO-8859-1";
  o->wide_exec_charset = "UCS-2";
  o->module_directives = 1;
  o->warn_named_operators = 1;
  cpp_init_converters (r);
  EXPECT_EQ (r->narrow_cset_desc.function, convert_with_iconv);
  EXPECT_EQ (r->wide_cset_desc.function, convert_with_iconv);
  cpp_settle_options (r);
  cpp_init_special_builtins (r);
  table other;
  // The reader can be moved to another line table after it is made. Both tables are locals that
  // outlive the explicit release below.
  cpp_attach_line_table (r, &other.set);
  EXPECT_EQ (r->line_table, &other.set);
  // Adds 300 distinct identifiers, name0 to name299, so that the release has a well-filled table
  // to free.
  for (int i = 0; i < 300; i++)
    node (r, ("name" + std::to_string (i)).c_str ());
  EXPECT_TRUE (seen.empty ());
  cpp_release_reader (r);
  // The sink is cleared only after the release, because record_diagnostic writes through it
  // without a null test.
  recorded_sink = nullptr;
}

} // namespace
