// Readers that run whole directives: over texts pushed as buffers (the
// expanded token stream and the diagnostics, each with its line), and
// over files in a fresh directory tree found through search chains (the
// tokens grouped by file and line, the file changes the client saw).

#ifndef ZAF_TESTS_PREPROCESS_FIXTURE_H
#define ZAF_TESTS_PREPROCESS_FIXTURE_H

#include "../test-support.h"
#include "dorize/charset-convert.h"
#include "dorize/files.h"
#include "dorize/internal.h"
#include "dorize/macro.h"
#include "dorize/spelling.h"
#include "lexer-fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// "LINE: LEVEL: TEXT" for a diagnostic, without LINE when it has no
// location.
inline std::string
describe_diagnostic (line_maps *set, const recorded_diagnostic &d)
{
  static const char *const levels[]
    = { "warning", "warning", "pedwarn", "error", "ice", "note", "fatal" };
  std::string out;
  if (d.loc)
    out = std::to_string (linemap_client_expand_location_to_spelling_point (
                            set, d.loc, LOCATION_ASPECT_CARET)
                            .line)
          + ": ";
  return out + levels[d.level] + ": " + d.text + "\n";
}

// The spelling of TOKEN.
inline std::string
spell (cpp_reader *reader, const cpp_token *token)
{
  return reinterpret_cast<const char *> (cpp_token_as_text (reader, token));
}

// Texts pushed as buffers and read through the expanded token stream.
struct stream_fixture : lexer_fixture
{
  explicit stream_fixture (c_lang lang = LANG_C17_EXT) : lexer_fixture (lang)
  {
  }

  // The converters are made with the options, the first time.
  cpp_buffer *push (const std::string &text)
  {
    if (!settled)
      cpp_init_converters (reader);
    return lexer_fixture::push (text);
  }

  // The tokens of TEXT up to its end, padding left out, separated by
  // blanks; each new line starts with "| ".
  std::string expand (const std::string &text)
  {
    push (text);
    std::string out;
    for (;;)
      {
        const cpp_token *token = cpp_get_token (reader);
        if (token->type == CPP_EOF)
          return out;
        if (token->type == CPP_PADDING)
          continue;
        if (!out.empty ())
          out += token->flags & TF_LINE_START ? " | " : " ";
        out += spell (reader, token);
      }
  }

  std::string diagnostics ()
  {
    std::string out;
    for (const recorded_diagnostic &d : seen)
      out += describe_diagnostic (&t.set, d);
    return out;
  }
};

// One case of a table of texts: TEXT in LANG, the options set by SETUP
// first, gives TOKENS (as expand writes them) and DIAGNOSTICS.
struct stream_case
{
  const char *name;
  std::string text;
  std::string tokens;
  std::string diagnostics;
  c_lang lang = LANG_C17_EXT;
  void (*setup) (cpp_reader_options &) = nullptr;
};

inline void
check_stream_cases (const std::vector<stream_case> &cases)
{
  for (const stream_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      stream_fixture f (c.lang);
      if (c.setup)
        c.setup (f.opts ());
      EXPECT_EQ (f.expand (c.text), c.tokens);
      EXPECT_EQ (f.diagnostics (), c.diagnostics);
    }
}

inline std::vector<std::string> *recorded_file_changes;

// "REASON FILE LINE [system KIND]" for each file change; "none" when no map
// was made.
inline void
record_file_change (cpp_reader *, const line_map_ordinary *map)
{
  static const char *const reasons[]
    = { "enter", "leave", "rename", "rename", "enter-macro", "module" };
  if (!map)
    {
      recorded_file_changes->push_back ("none");
      return;
    }
  std::string text = std::string (reasons[map->reason]) + " " + map->file
                     + " " + std::to_string (map->starting_line);
  if (map->system_header_kind)
    text += " system " + std::to_string (map->system_header_kind);
  recorded_file_changes->push_back (text);
}

// A reader over files of a fresh directory, named relative to it.
struct file_fixture
{
  explicit file_fixture (c_lang lang = LANG_C17_EXT)
    : dir ("dorize-run"), t (5)
  {
    reader = cpp_make_reader (lang, nullptr, &t.set, nullptr);
    cpp_reader_callbacks *cb = cpp_get_callback_record (reader);
    cb->diagnostic = record_diagnostic;
    cb->file_changed = record_file_change;
    recorded_sink = &seen;
    recorded_file_changes = &file_changes;
    // Names are given relative to the directory.
    previous_dir = std::filesystem::current_path ();
    std::filesystem::current_path (dir.root);
  }
  ~file_fixture ()
  {
    if (reader)
      cpp_release_reader (reader);
    std::filesystem::current_path (previous_dir);
    recorded_sink = nullptr;
    recorded_file_changes = nullptr;
  }

  cpp_reader_options &opts () { return *cpp_get_options (reader); }

  // Writes TEXT to NAME, making its directories.
  void write (const std::string &name, const std::string &text)
  {
    std::filesystem::path path (name);
    if (path.has_parent_path ())
      std::filesystem::create_directories (path.parent_path ());
    std::ofstream (name, std::ios::binary) << text;
  }

  // The chains: QUOTE for "..." only, then BRACKET where <...> start;
  // SYSTEM directories last.
  void chains (const std::vector<std::string> &quote,
               const std::vector<std::string> &bracket,
               const std::vector<std::string> &system = {})
  {
    dirs.clear ();
    for (const auto *list : { &quote, &bracket, &system })
      for (const std::string &name : *list)
        {
          names.push_back (name);
          cpp_search_dir d = {};
          d.name = names.back ().c_str ();
          d.sysp = list == &system;
          dirs.push_back (d);
        }
    for (size_t i = 0; i + 1 < dirs.size (); i++)
      dirs[i].next = &dirs[i + 1];
    cpp_set_search_chains (reader, dirs.empty () ? nullptr : &dirs[0],
                           quote.size () < dirs.size () ? &dirs[quote.size ()]
                                                        : nullptr,
                           0);
  }

  // Settles the options and opens MAIN (at line 0 with LINE0); false when
  // it cannot be read.
  bool open (const std::string &main, bool line0 = false)
  {
    cpp_init_converters (reader);
    cpp_settle_options (reader);
    return cpp_open_main_file (reader, main.c_str (), line0) != nullptr;
  }

  // The tokens up to the end, one line per source line: "FILE:LINE: a b";
  // the end of a module line is left out.
  std::string tokens ()
  {
    std::string out, place;
    for (;;)
      {
        location_t loc;
        const cpp_token *token = cpp_get_token_with_location (reader, &loc);
        if (token->type == CPP_EOF)
          break;
        if (token->type == CPP_PADDING || token->type == CPP_PRAGMA_EOL)
          continue;
        expanded_location where = expand (loc);
        std::string here = std::string (where.file ? where.file : "?") + ":"
                           + std::to_string (where.line);
        if (here != place)
          {
            out += (out.empty () ? "" : "\n") + here + ":";
            place = here;
          }
        out += " " + spell (reader, token);
      }
    return out.empty () ? out : out + "\n";
  }

  // Opens MAIN and gives its tokens.
  std::string run (const std::string &main)
  {
    if (!open (main))
      return "(not opened)\n";
    return tokens ();
  }

  expanded_location expand (location_t loc)
  {
    return linemap_client_expand_location_to_spelling_point (
      &t.set, loc, LOCATION_ASPECT_CARET);
  }

  std::string diagnostics ()
  {
    std::string out;
    for (const recorded_diagnostic &d : seen)
      {
        expanded_location where = expand (d.loc);
        out += (d.loc && where.file ? std::string (where.file) + ":" : "")
               + describe_diagnostic (&t.set, d);
      }
    return out;
  }

  std::string changes ()
  {
    std::string out;
    for (const std::string &c : file_changes)
      out += c + "\n";
    return out;
  }

  temp_dir dir;
  std::filesystem::path previous_dir;
  table t;
  cpp_reader *reader;
  std::vector<recorded_diagnostic> seen;
  std::vector<std::string> file_changes;
  std::deque<std::string> names;
  std::vector<cpp_search_dir> dirs;
};

#endif
