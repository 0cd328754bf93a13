// The dependency record and its three written forms: Make rules, the
// P1689R5 module dependency description (the JSON layout of the C++
// committee paper P1689R5, version 0 revision 0) and the binary list of
// dependencies.

#include "dorize/mkdeps.h"

#include "diagnostic-core.h"
#include "dorize/charset.h"
#include "dorize/internal.h"
#include "utility/filenames.h"
#include "utility/libvarda.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

// A growable array: the first element makes room for 16, a full one
// doubles.
template <typename T> struct deps_list
{
  T *elements;
  uint32_t count;
  uint32_t capacity;

  void
  push (T value)
  {
    if (count == capacity)
      {
        capacity = capacity ? capacity * 2 : 16;
        elements = static_cast<T *> (xrealloc (elements,
                                               capacity * sizeof (T)));
      }
    elements[count++] = value;
  }
};

struct search_prefix
{
  char *text;
  size_t length;
};

typedef deps_list<char *> string_list;

void
free_strings (string_list *list)
{
  for (uint32_t i = 0; i < list->count; i++)
    free (list->elements[i]);
  free (list->elements);
}

} // namespace

struct mkdeps
{
  string_list make_targets;
  string_list dependencies;
  char *main_output;
  string_list other_outputs;
  deps_list<search_prefix> search_prefixes;
  string_list imported_modules;
  char *provided_module;
  char *module_interface_file;
  bool provides_header_unit;
  bool provides_interface;
  // Targets below this index were added unquoted.
  uint16_t first_quoted_target;
};

mkdeps *
deps_init ()
{
  return static_cast<mkdeps *> (xcalloc (1, sizeof (mkdeps)));
}

void
deps_free (mkdeps *deps)
{
  if (!deps)
    return;
  free_strings (&deps->make_targets);
  free_strings (&deps->dependencies);
  free (deps->main_output);
  free_strings (&deps->other_outputs);
  for (uint32_t i = 0; i < deps->search_prefixes.count; i++)
    free (deps->search_prefixes.elements[i].text);
  free (deps->search_prefixes.elements);
  free_strings (&deps->imported_modules);
  free (deps->provided_module);
  free (deps->module_interface_file);
  free (deps);
}

// ---- Adding -----------------------------------------------------------------

// A copy of NAME without the latest search prefix that matches a whole
// directory (and is not left through "../"), and without leading "./".
// A name that would be left empty is kept whole: an empty prerequisite
// vanishes from a Make rule and cannot be saved in the binary form.
static char *
normalised_copy (const mkdeps *deps, const char *name)
{
  const char *given = name;
  for (uint32_t i = deps->search_prefixes.count; i-- > 0;)
    {
      const search_prefix &prefix = deps->search_prefixes.elements[i];
      if (filename_ncmp (name, prefix.text, prefix.length) == 0
          && name[prefix.length] == '/'
          && strncmp (name + prefix.length + 1, "../", 3) != 0)
        {
          name += prefix.length + 1;
          break;
        }
    }
  while (name[0] == '.' && name[1] == '/')
    {
      name += 2;
      while (*name == '/')
        name++;
    }
  return xstrdup (*name ? name : given);
}

void
deps_add_rule_target (mkdeps *deps, const char *name, bool quote)
{
  char *target = normalised_copy (deps, name);
  string_list &targets = deps->make_targets;
  if (quote)
    {
      targets.push (target);
      return;
    }
  // Unquoted targets stay together at the front.
  if (deps->first_quoted_target < targets.count)
    {
      char *displaced = targets.elements[deps->first_quoted_target];
      targets.elements[deps->first_quoted_target] = target;
      targets.push (displaced);
    }
  else
    targets.push (target);
  deps->first_quoted_target++;
}

void
deps_add_default_target (mkdeps *deps, const char *source)
{
  if (deps->make_targets.count != 0)
    return;
  if (source[0] == '\0')
    {
      deps->make_targets.push (xstrdup ("-"));
      return;
    }
  const char *base = lbasename (source);
  const char *dot = strrchr (base, '.');
  size_t stem = dot ? static_cast<size_t> (dot - base) : strlen (base);
  char *object = static_cast<char *> (xmalloc (stem + 3));
  memcpy (object, base, stem);
  memcpy (object + stem, ".o", 3);
  deps_add_rule_target (deps, object, true);
  free (object);
}

void
deps_add_output_target (mkdeps *deps, const char *name, bool primary)
{
  char *output = normalised_copy (deps, name);
  if (!primary)
    {
      deps->other_outputs.push (output);
      return;
    }
  if (deps->main_output)
    deps->other_outputs.push (deps->main_output);
  deps->main_output = output;
}

void
deps_add_dep (mkdeps *deps, const char *name)
{
  zaf_assert (name[0] != '\0');
  deps->dependencies.push (normalised_copy (deps, name));
}

void
deps_add_search_prefixes (mkdeps *deps, const char *text)
{
  while (*text)
    {
      size_t length = strcspn (text, ":");
      char *prefix = static_cast<char *> (xmalloc (length + 1));
      memcpy (prefix, text, length);
      prefix[length] = '\0';
      deps->search_prefixes.push ({ prefix, length });
      text += length;
      if (*text == ':')
        text++;
    }
}

void
deps_add_module_target (mkdeps *deps, const char *module,
                        const char *interface_file, bool header_unit,
                        bool exported)
{
  zaf_assert (!deps->provided_module);
  deps->provided_module = xstrdup (module);
  if (interface_file)
    deps->module_interface_file = xstrdup (interface_file);
  deps->provides_header_unit = header_unit;
  deps->provides_interface = exported;
}

void
deps_add_imported_module (mkdeps *deps, const char *module)
{
  deps->imported_modules.push (xstrdup (module));
}

// ---- Make rules -------------------------------------------------------------

// Kept from call to call: quoting is done for every name written.
static char *quote_buffer;
static size_t quote_buffer_size;

// NAME followed by SUFFIX (may be null), quoted for Make.  Valid until the
// next call.
static const char *
make_quote (const char *name, const char *suffix)
{
  size_t used = 0;
  const char *texts[2] = { name, suffix };
  for (const char *text : texts)
    {
      if (!text)
        continue;
      size_t backslashes = 0;
      for (const char *p = text; *p; p++)
        {
          // The worst byte is a blank after the pending backslashes.
          while (quote_buffer_size - used < 4 + backslashes)
            {
              quote_buffer_size = quote_buffer_size * 2 + 32;
              quote_buffer = static_cast<char *> (
                xrealloc (quote_buffer, quote_buffer_size));
            }
          char c = *p;
          if (c == '\\')
            backslashes++;
          else
            {
              if (c == '$')
                quote_buffer[used++] = '$';
              else if (c == ' ' || c == '\t' || c == '#')
                {
                  memset (quote_buffer + used, '\\', backslashes + 1);
                  used += backslashes + 1;
                }
              backslashes = 0;
            }
          quote_buffer[used++] = c;
        }
    }
  if (quote_buffer_size == used)
    {
      quote_buffer_size = quote_buffer_size * 2 + 32;
      quote_buffer = static_cast<char *> (
        xrealloc (quote_buffer, quote_buffer_size));
    }
  quote_buffer[used] = '\0';
  return quote_buffer;
}

// Writes NAME (quoted with SUFFIX when QUOTE) at column COL, after a space
// unless it begins the line, wrapping first when it would pass COLMAX.
// Returns the new column.
static size_t
write_make_name (const char *name, FILE *fp, size_t col, unsigned int colmax,
                 bool quote = true, const char *suffix = nullptr)
{
  if (quote)
    name = make_quote (name, suffix);
  size_t size = strlen (name);
  if (col != 0)
    {
      if (colmax != 0 && col + size > colmax)
        {
          fputs (" \\\n", fp);
          col = 0;
        }
      col++;
      fputc (' ', fp);
    }
  fwrite (name, 1, size, fp);
  return col + size;
}

// The targets (and the module interface file with MODULES), then ':';
// returns the column after the colon.
static size_t
write_make_targets (const mkdeps *deps, FILE *fp, unsigned int colmax,
                    bool modules)
{
  size_t col = 0;
  for (uint32_t i = 0; i < deps->make_targets.count; i++)
    col = write_make_name (deps->make_targets.elements[i], fp, col, colmax,
                           i >= deps->first_quoted_target);
  if (modules && deps->module_interface_file)
    col = write_make_name (deps->module_interface_file, fp, col, colmax);
  fputc (':', fp);
  return col + 1;
}

static void
write_module_list (const string_list &modules, FILE *fp, size_t col,
                   unsigned int colmax)
{
  for (uint32_t i = 0; i < modules.count; i++)
    col = write_make_name (modules.elements[i], fp, col, colmax, true,
                           ".c++m");
  fputc ('\n', fp);
}

// Why a name cannot stand in a Make rule: no quoting keeps a newline or a
// carriage return inside a rule, which they would split into rules and
// recipes of their own; make takes a ':' for the end of the targets, a
// ';' for the start of a recipe and a '|' for the start of order-only
// prerequisites, backslashes before them or not; and a backslash at the
// end of a name (when no suffix follows it) joins it to the next name, or
// its line to the next.
enum name_fault
{
  NAME_FITS,
  NAME_LINE_BREAK,
  NAME_RULE_CHARACTER,
  NAME_ENDS_IN_BACKSLASH
};

// The fault of NAME, with the character that makes it in *WHICH.
static name_fault
make_name_fault (const char *name, bool suffixed, char *which)
{
  if (strpbrk (name, "\n\r"))
    return NAME_LINE_BREAK;
  if (const char *p = strpbrk (name, ":;|"))
    {
      *which = *p;
      return NAME_RULE_CHARACTER;
    }
  size_t length = strlen (name);
  if (!suffixed && length != 0 && name[length - 1] == '\\')
    return NAME_ENDS_IN_BACKSLASH;
  return NAME_FITS;
}

// The first name of LIST that cannot stand in a rule, with its fault in
// *FAULT; null when all can.
static const char *
unfit_name (const string_list &list, bool suffixed, name_fault *fault,
            char *which)
{
  for (uint32_t i = 0; i < list.count; i++)
    if ((*fault = make_name_fault (list.elements[i], suffixed, which))
        != NAME_FITS)
      return list.elements[i];
  return nullptr;
}

bool
deps_write (cpp_reader *reader, FILE *fp, unsigned int colmax)
{
  const mkdeps *deps = reader->deps;
  if (!deps)
    return true;
  const cpp_reader_options &opts = reader->opts;
  if (colmax != 0 && colmax < 34)
    colmax = 34;
  bool modules = opts.deps_json_format == 0 && opts.deps_modules;

  // Module names are written with the ".c++m" suffix, the interface file
  // as it is.
  name_fault fault = NAME_FITS;
  char which = 0;
  const char *unfit = unfit_name (deps->make_targets, false, &fault, &which);
  if (!unfit)
    unfit = unfit_name (deps->dependencies, false, &fault, &which);
  if (!unfit && modules)
    {
      unfit = unfit_name (deps->imported_modules, true, &fault, &which);
      const char *const module_names[]
        = { deps->provided_module, deps->module_interface_file };
      for (const char *name : module_names)
        if (!unfit && name
            && (fault = make_name_fault (name, name == module_names[0],
                                         &which))
                 != NAME_FITS)
          unfit = name;
    }
  if (unfit)
    {
      const location_t nowhere = 0;
      if (fault == NAME_LINE_BREAK)
        cpp_error_at (reader, CPP_DL_ERROR, nowhere,
                      "file name %qs holds a line break; the dependency "
                      "rules are not written",
                      unfit);
      else if (fault == NAME_RULE_CHARACTER)
        cpp_error_at (reader, CPP_DL_ERROR, nowhere,
                      "file name %qs holds %qc; the dependency rules are "
                      "not written",
                      unfit, which);
      else
        cpp_error_at (reader, CPP_DL_ERROR, nowhere,
                      "file name %qs ends in a backslash; the dependency "
                      "rules are not written",
                      unfit);
      return false;
    }

  const string_list &dependencies = deps->dependencies;
  if (dependencies.count != 0)
    {
      size_t col = write_make_targets (deps, fp, colmax, modules);
      for (uint32_t i = 0; i < dependencies.count; i++)
        col = write_make_name (dependencies.elements[i], fp, col, colmax);
      fputc ('\n', fp);
      // Empty rules keep make going when a header has been removed; the
      // source itself needs none.
      if (opts.deps_phony_targets)
        for (uint32_t i = 1; i < dependencies.count; i++)
          fprintf (fp, "%s:\n", make_quote (dependencies.elements[i], nullptr));
    }
  if (!modules)
    return true;

  if (deps->imported_modules.count != 0)
    {
      size_t col = write_make_targets (deps, fp, colmax, modules);
      write_module_list (deps->imported_modules, fp, col, colmax);
    }

  if (deps->provided_module && deps->module_interface_file)
    {
      const char *module = make_quote (deps->provided_module, ".c++m");
      size_t col = strlen (module) + 1;
      fprintf (fp, "%s:", module);
      write_make_name (deps->module_interface_file, fp, col, colmax);
      fputc ('\n', fp);

      fputs (".PHONY:", fp);
      write_make_name (deps->provided_module, fp, 7, colmax, true, ".c++m");
      fputc ('\n', fp);

      // The interface is built with the unit's first target; without a
      // target there is nothing to order it after.
      if (!deps->provides_header_unit && deps->make_targets.count != 0)
        {
          const char *cmi = make_quote (deps->module_interface_file, nullptr);
          col = strlen (cmi) + 1;
          fprintf (fp, "%s:|", cmi);
          write_make_name (deps->make_targets.elements[0], fp, col, colmax);
          fputc ('\n', fp);
        }
    }

  if (deps->imported_modules.count != 0)
    {
      fputs ("CXX_IMPORTS +=", fp);
      write_module_list (deps->imported_modules, fp, 14, colmax);
    }
  return true;
}

// ---- P1689R5 ----------------------------------------------------------------

// NAME as a JSON string.  Valid UTF-8 passes through; a byte that is not
// inside a valid sequence is written as the code point of its value, so
// that the text stays valid JSON whatever the name holds.
static void
write_json_path (const char *name, FILE *fp)
{
  fputc ('"', fp);
  const unsigned char *p = reinterpret_cast<const unsigned char *> (name);
  while (*p)
    {
      unsigned int c = *p;
      size_t length = 1;
      if (c >= 0x80)
        length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      const char *bytes = reinterpret_cast<const char *> (p);
      if (length > 1 && strnlen (bytes, length) == length
          && cpp_valid_utf8_p (bytes, length))
        fwrite (p, 1, length, fp);
      else if (c < 0x20 || c >= 0x7F)
        {
          fprintf (fp, "\\u%04x", c);
          length = 1;
        }
      else
        {
          if (c == '"' || c == '\\')
            fputc ('\\', fp);
          fputc (static_cast<int> (c), fp);
        }
      p += length;
    }
  fputc ('"', fp);
}

void
deps_write_p1689r5 (const mkdeps *deps, FILE *fp)
{
  fputs ("{\n\"rules\": [\n{\n", fp);

  if (deps->main_output)
    {
      fputs ("\"primary-output\": ", fp);
      write_json_path (deps->main_output, fp);
      fputs (",\n", fp);
    }

  if (deps->other_outputs.count != 0)
    {
      fputs ("\"outputs\": [\n", fp);
      for (uint32_t i = 0; i < deps->other_outputs.count; i++)
        {
          write_json_path (deps->other_outputs.elements[i], fp);
          fputs (i + 1 < deps->other_outputs.count ? ",\n" : "\n", fp);
        }
      fputs ("],\n", fp);
    }

  if (deps->provided_module)
    {
      fputs ("\"provides\": [\n{\n\"logical-name\": ", fp);
      write_json_path (deps->provided_module, fp);
      fprintf (fp, ",\n\"is-interface\": %s\n}\n],\n",
               deps->provides_interface ? "true" : "false");
    }

  fputs ("\"requires\": [\n", fp);
  for (uint32_t i = 0; i < deps->imported_modules.count; i++)
    {
      if (i != 0)
        fputs (",\n", fp);
      fputs ("{\n\"logical-name\": ", fp);
      write_json_path (deps->imported_modules.elements[i], fp);
      fputs ("\n}\n", fp);
    }
  fputs ("]\n}\n],\n\"version\": 0,\n\"revision\": 0\n}\n", fp);
}

// ---- Binary form ------------------------------------------------------------

int
deps_write_binary (const mkdeps *deps, FILE *fp)
{
  uint32_t count = deps->dependencies.count;
  if (fwrite (&count, sizeof count, 1, fp) != 1)
    return -1;
  for (uint32_t i = 0; i < count; i++)
    {
      const char *name = deps->dependencies.elements[i];
      size_t length = strlen (name);
      uint32_t length32 = static_cast<uint32_t> (length);
      if (length32 != length || fwrite (&length32, sizeof length32, 1, fp) != 1
          || fwrite (name, 1, length, fp) != length)
        return -1;
    }
  return 0;
}

int
deps_read_binary (mkdeps *deps, FILE *fp, const char *self)
{
  uint32_t count;
  if (fread (&count, sizeof count, 1, fp) != 1)
    return -1;

  // Names are read in chunks, so a length the stream does not hold costs
  // no more memory than the bytes that are really there.
  const size_t chunk_size = 64 * 1024;
  char *name = nullptr;
  size_t name_size = 0;
  int result = 0;
  for (uint32_t i = 0; i < count; i++)
    {
      uint32_t length32;
      if (fread (&length32, sizeof length32, 1, fp) != 1 || length32 == 0)
        {
          result = -1;
          break;
        }
      size_t length = length32;
      for (size_t got = 0; got < length;)
        {
          size_t chunk = length - got < chunk_size ? length - got : chunk_size;
          if (got + chunk >= name_size)
            {
              name_size = got + chunk + 512;
              name = static_cast<char *> (xrealloc (name, name_size));
            }
          if (fread (name + got, 1, chunk, fp) != chunk)
            {
              result = -1;
              break;
            }
          got += chunk;
        }
      if (result != 0)
        break;
      // A name holding a NUL byte was not written by deps_write_binary.
      if (memchr (name, '\0', length))
        {
          result = -1;
          break;
        }
      name[length] = '\0';
      if (self && filename_cmp (name, self) != 0)
        deps_add_dep (deps, name);
    }
  free (name);
  return result;
}
