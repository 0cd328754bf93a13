// The URL half of optgen.  option-urls.tsv lists, page by page, the options
// that the main manual documents, the options whose index anchor is not the
// plain option text, the suffixes of the D and Fortran manuals, and the
// quoted pragmas.  This file builds every main-manual suffix from page and
// anchor form, checks the listed counts and the main-manual suffixes the
// language rows write out against what it built, and emits three arrays
// indexed by option code with get_opt_url_suffix over them, and the pragma
// table.

#include "gen/opturls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gen/optgen-common.h"

namespace {

std::string urls_file;

[[noreturn]] void
fail (int line, const std::string &message)
{
  fail_at (urls_file, line, message);
}

// Every byte other than an ASCII letter, a digit or "-" becomes "_00" and
// its value in two lower-case hex digits, as the manuals' file names and
// anchors are written.
std::string
escape_url_part (const std::string &s)
{
  std::string out;
  for (unsigned char c : s)
    {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
          || (c >= '0' && c <= '9') || c == '-')
        out += static_cast<char> (c);
      else
        {
          char buf[8];
          std::snprintf (buf, sizeof buf, "_00%02x", c);
          out += buf;
        }
    }
  return out;
}

enum anchor_form
{
  FORM_PLAIN,
  FORM_NO_EQ,
  FORM_NEGATED,
  FORM_NEGATED_NO_EQ,
  FORM_NUMBERED,
  FORM_NUMBERED_NO_EQ,
  FORM_COUNT
};

const char *const form_names[FORM_COUNT] = {
  "plain", "no-eq", "negated", "negated-no-eq", "numbered", "numbered-no-eq",
};

bool
form_drops_eq (int form)
{
  return form == FORM_NO_EQ || form == FORM_NEGATED_NO_EQ
         || form == FORM_NUMBERED_NO_EQ;
}

// The unescaped anchor of option TEXT (with its dash) in FORM.
std::string
anchor_of (const std::string &text, int form)
{
  std::string a = text.substr (1);
  if (form_drops_eq (form))
    a.pop_back ();
  if (form == FORM_NEGATED || form == FORM_NEGATED_NO_EQ)
    a.insert (1, "no-");
  if (form == FORM_NUMBERED || form == FORM_NUMBERED_NO_EQ)
    a += "-1";
  return a;
}

std::string
suffix_of (const std::string &manual, const std::string &page,
           const std::string &text, int form)
{
  return manual + "/" + escape_url_part (page) + ".html#index-"
         + escape_url_part (anchor_of (text, form));
}

long
count_cell (int line, const std::string &s)
{
  char *end;
  long v = std::strtol (s.c_str (), &end, 10);
  if (s.empty () || *end || v < 0)
    fail (line, "bad count " + quoted (s));
  return v;
}

struct option_urls
{
  std::string page;      // main-manual page, unescaped; empty for none
  int page_line = 0;
  int form = FORM_PLAIN;
  int form_line = 0;
  std::string d_suffix, fortran_suffix;
  std::string written_main;  // the main suffix a language row writes out
  int lang_line = 0;
};

// Whether SUFFIX has the shape manual "/" page ".html#index-" anchor, with
// an escaped page and the escaped anchor of TEXT in one of the six forms.
bool
well_formed_suffix (const std::string &suffix, const std::string &manual,
                    const std::string &text)
{
  const std::string mid = ".html#index-";
  if (suffix.compare (0, manual.size () + 1, manual + "/") != 0)
    return false;
  size_t at = suffix.find (mid, manual.size () + 1);
  if (at == std::string::npos)
    return false;
  std::string page = suffix.substr (manual.size () + 1,
                                    at - manual.size () - 1);
  for (char c : page)
    if (c != '_' && escape_url_part (std::string (1, c)).size () != 1)
      return false;
  std::string anchor = suffix.substr (at + mid.size ());
  for (int form = 0; form < FORM_COUNT; ++form)
    if ((!form_drops_eq (form) || text.back () == '=')
        && escape_url_part (anchor_of (text, form)) == anchor)
      return true;
  return false;
}

std::string
c_string (const std::string &s)
{
  std::string out = "\"";
  for (char c : s)
    {
      if (c == '"' || c == '\\')
        out += '\\';
      out += c;
    }
  return out + "\"";
}

std::string
c_string_or_null (const std::string &s)
{
  return s.empty () ? std::string ("nullptr") : c_string (s);
}

}  // namespace

void
write_option_urls (const std::string &urls_path,
                   const std::vector<std::string> &texts,
                   const std::string &out_path)
{
  urls_file = urls_path;
  std::map<std::string, unsigned int> code_of;
  for (unsigned int i = 0; i < texts.size (); ++i)
    code_of[texts[i]] = i;
  std::vector<option_urls> urls (texts.size ());
  std::map<std::string, std::pair<long, int>> counts;  // wanted, line
  std::vector<std::pair<std::string, std::string>> pragmas;

  // A section is a "page" or "form" line followed by its options.
  enum { NONE, PAGE, FORM } section = NONE;
  std::string section_page;
  int section_form = FORM_PLAIN;
  long section_wanted = 0, section_seen = 0;
  int section_line = 0;
  auto close_section = [&] () {
    if (section != NONE && section_seen != section_wanted)
      fail (section_line, "section lists " + std::to_string (section_seen)
                          + " options, expected "
                          + std::to_string (section_wanted));
    section = NONE;
  };
  auto open_section = [&] (decltype (section) kind, int line,
                           const std::string &count) {
    section_wanted = count_cell (line, count);
    section = kind;
    section_seen = 0;
    section_line = line;
  };

  for (const line_cells &ul : read_data_file (urls_path))
    {
      const std::vector<std::string> &c = ul.cells;
      const std::string &kind = c[0];
      if (!kind.empty () && kind[0] == '-')
        {
          if (c.size () != 1)
            fail (ul.line, "an option line has one column");
          auto it = code_of.find (kind);
          if (it == code_of.end ())
            fail (ul.line, "no option " + quoted (kind));
          option_urls &u = urls[it->second];
          ++section_seen;
          if (section == PAGE)
            {
              if (!u.page.empty ())
                fail (ul.line, quoted (kind) + " is already on a page (line "
                               + std::to_string (u.page_line) + ")");
              u.page = section_page;
              u.page_line = ul.line;
            }
          else if (section == FORM)
            {
              if (u.form_line)
                fail (ul.line, quoted (kind) + " already has a form (line "
                               + std::to_string (u.form_line) + ")");
              if (form_drops_eq (section_form) && kind.back () != '=')
                fail (ul.line, quoted (kind) + " has no trailing \"=\"");
              u.form = section_form;
              u.form_line = ul.line;
            }
          else
            fail (ul.line, "an option outside a page or form section");
          continue;
        }
      close_section ();
      if (kind == "count")
        {
          if (c.size () != 3)
            fail (ul.line, "a count line has three columns");
          if (counts.count (c[1]))
            fail (ul.line, "second count of " + c[1]);
          counts[c[1]] = {count_cell (ul.line, c[2]), ul.line};
        }
      else if (kind == "page")
        {
          if (c.size () != 4 || c[1] != "zaf")
            fail (ul.line, "a page line is: page zaf PAGE COUNT");
          open_section (PAGE, ul.line, c[3]);
          section_page = c[2];
        }
      else if (kind == "form")
        {
          if (c.size () != 3)
            fail (ul.line, "a form line is: form FORM COUNT");
          int form = 0;
          while (form < FORM_COUNT && c[1] != form_names[form])
            ++form;
          if (form == FORM_COUNT || form == FORM_PLAIN)
            fail (ul.line, "unknown anchor form " + quoted (c[1]));
          open_section (FORM, ul.line, c[2]);
          section_form = form;
        }
      else if (kind == "lang")
        {
          if (c.size () != 5 || (c[1] != "yelm" && c[1] != "pellurn"))
            fail (ul.line, "a lang line is: lang yelm|pellurn OPTION SUFFIX "
                           "MAIN");
          auto it = code_of.find (c[2]);
          if (it == code_of.end ())
            fail (ul.line, "no option " + quoted (c[2]));
          option_urls &u = urls[it->second];
          if (u.lang_line)
            fail (ul.line, quoted (c[2]) + " already has a language row "
                           "(line " + std::to_string (u.lang_line) + ")");
          if (!well_formed_suffix (c[3], c[1], c[2]))
            fail (ul.line, "suffix " + quoted (c[3])
                           + " is not a page and an anchor of "
                           + quoted (c[2]));
          (c[1] == "yelm" ? u.d_suffix : u.fortran_suffix) = c[3];
          u.written_main = c[4];
          u.lang_line = ul.line;
        }
      else if (kind == "pragma")
        {
          if (c.size () != 3 || c[1].empty () || c[2].empty ())
            fail (ul.line, "a pragma line is: pragma TEXT SUFFIX");
          if (!pragmas.empty () && pragmas.back ().first >= c[1])
            fail (ul.line, "pragma texts must be in ascending byte order");
          pragmas.push_back ({c[1], c[2]});
        }
      else
        fail (ul.line, "unknown line kind " + quoted (kind));
    }
  close_section ();

  std::vector<std::string> main_suffix (texts.size ());
  std::map<std::string, long> got;
  for (unsigned int i = 0; i < texts.size (); ++i)
    {
      option_urls &u = urls[i];
      if (u.form_line && u.page.empty ())
        fail (u.form_line, quoted (texts[i]) + " has a form but no page");
      if (!u.page.empty ())
        main_suffix[i] = suffix_of ("zaf", u.page, texts[i], u.form);
      if (u.lang_line)
        {
          const std::string &built = main_suffix[i];
          if (u.written_main != (built.empty () ? "-" : built))
            fail (u.lang_line, "main-manual suffix of " + quoted (texts[i])
                               + " is written " + quoted (u.written_main)
                               + " but built "
                               + (built.empty () ? std::string ("as none")
                                                 : quoted (built)));
        }
      bool m = !main_suffix[i].empty ();
      bool d = !u.d_suffix.empty ();
      bool f = !u.fortran_suffix.empty ();
      got["options"] += m || d || f;
      got["main"] += m;
      got["main-and-d"] += m && d;
      got["main-and-fortran"] += m && f;
      got["d-only"] += !m && d;
      got["fortran-only"] += !m && f;
    }
  got["pragmas"] = pragmas.size ();
  for (auto &kv : counts)
    {
      auto it = got.find (kv.first);
      if (it == got.end ())
        fail (kv.second.second, "unknown count " + quoted (kv.first));
      if (it->second != kv.second.first)
        fail (kv.second.second, "count of " + kv.first + " is "
                                + std::to_string (it->second) + ", expected "
                                + std::to_string (kv.second.first));
    }
  for (auto &kv : got)
    if (!counts.count (kv.first))
      fail (0, "no count of " + kv.first);

  out_file out = create_out_file (out_path, out_path);
  std::string s =
      "// Generated by optgen from options.tsv and option-urls.tsv.  "
      "Do not edit.\n\n#include \"opts-diagnostic.h\"\n"
      "#include \"zaf-urlifier.h\"\n\n#include \"opts.h\"\n\n";
  struct
  {
    const char *name;
    const std::string option_urls::*field;
  } arrays[] = {
    {"main_url_suffixes", nullptr},
    {"d_url_suffixes", &option_urls::d_suffix},
    {"fortran_url_suffixes", &option_urls::fortran_suffix},
  };
  for (auto &a : arrays)
    {
      s += std::string ("static const char *const ") + a.name
           + "[OPTCODE_NONE] = {\n";
      for (unsigned int i = 0; i < texts.size (); ++i)
        {
          const std::string &v = a.field ? urls[i].*a.field : main_suffix[i];
          s += "  " + c_string_or_null (v) + ",";
          if (!v.empty ())
            s += "  // " + texts[i];
          s += "\n";
        }
      s += "};\n\n";
    }
  s += "static_assert (OPTCODE_NONE == " + std::to_string (texts.size ())
       + ", \"one URL entry per option\");\n\n"
       "const char *\nget_opt_url_suffix (unsigned int code, "
       "unsigned int lang_mask)\n{\n"
       "  if (code >= OPTCODE_NONE)\n    return nullptr;\n"
       "  if ((lang_mask & 0x20) && d_url_suffixes[code])  // D\n"
       "    return d_url_suffixes[code];\n"
       "  if ((lang_mask & 0x40) && fortran_url_suffixes[code])  // Fortran\n"
       "    return fortran_url_suffixes[code];\n"
       "  return main_url_suffixes[code];\n}\n\n"
       "const quoted_text_url quoted_text_urls[] = {\n";
  for (auto &p : pragmas)
    s += "  {" + c_string (p.first) + ", " + c_string (p.second) + "},\n";
  s += "};\nconst unsigned int quoted_text_urls_count = "
       + std::to_string (pragmas.size ()) + ";\n";
  emit (out, s);
  close_out_file (out);
}
