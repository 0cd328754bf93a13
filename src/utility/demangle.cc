// The demangler's entry points: classifying a string, sizing the parser's
// arrays, parsing and printing into a callback or a new string, the
// Java-style variants and the constructor and destructor queries.

#include "utility/demangle.h"

#include "utility/demangle-internal.h"

#include <cstdlib>
#include <cstring>

// Turns mangled C++ symbol strings into readable text, or reports whether one names a constructor
// or destructor. Text requests meet in dm_demangle_with_limit, which classifies the string, parses
// it into a node tree and prints the tree through a callback; the string-returning variants pass a
// growing buffer as that callback. Constructor and destructor queries parse the same way but walk
// the tree instead of printing it. A parse_run owns the arrays behind a parse and must outlive all
// use of its tree. Step limits derived from the input length bound the work.
unsigned long
dm_work_limit (int options, size_t length)
{
  if (options & DMO_NO_LIMITS)
    return ULONG_MAX;
  const unsigned long floor = 1ul << 18, per_character = 512;
  if (length > ULONG_MAX / per_character)
    return ULONG_MAX;
  // The floor takes over below 512 characters: 100 characters would give 51200 steps, so the
  // result is 262144, while 1000 characters give 512000.
  return length * per_character > floor ? length * per_character : floor;
}

// Resets the parser state but allocates nothing: the caller reads the two capacities, provides the
// nodes and subs arrays, and also sets unresolved_name_mode, which is left untouched here. A
// length of 10 asks for 20 nodes and 10 substitutions.
void
cplus_demangle_init_info (const char *mangled, int options, size_t length,
                          demangle_parse_state *s)
{
  s->mangled = mangled;
  s->mangled_end = mangled + length;
  s->options = options;
  s->cursor = mangled;
  // Two nodes and one substitution per character; a string too long for
  // that count gets no room, and its parse fails.
  bool fits = length <= (size_t) (INT_MAX / 2);
  s->nodes_capacity = fits ? (int) (2 * length) : 0;
  s->nodes_used = 0;
  s->subs_capacity = fits ? (int) length : 0;
  s->subs_used = 0;
  s->last_name = nullptr;
  s->in_expression = 0;
  s->in_conversion = 0;
  s->function_type_depth = 0;
  s->nesting = 0;
  s->steps = 0;
  s->step_limit = dm_work_limit (options, length);
}

namespace {

enum string_kind
{
  mangled_name,
  keyed_ctors,
  keyed_dtors,
  type_name,
};

// One parse of a string with the arrays it owns.
struct parse_run
{
  demangle_parse_state s;
  demangle_node *nodes = nullptr;
  demangle_node **subs = nullptr;

  parse_run () = default;
  parse_run (const parse_run &) = delete;
  parse_run &operator= (const parse_run &) = delete;
  ~parse_run () { release (); }

  // Runs before each parse attempt and again from the destructor, so the pointers are cleared to
  // make a repeated call harmless.
  void
  release ()
  {
    free (nodes);
    free (subs);
    nodes = nullptr;
    subs = nullptr;
  }
};

// "_GLOBAL_", a '.', '_' or '$', 'I' or 'D', and '_'.
string_kind
classify (const char *mangled, int options, bool *ok)
{
  *ok = true;
  if (mangled[0] == '_' && mangled[1] == 'Z')
    return mangled_name;
  if (strncmp (mangled, "_GLOBAL_", 8) == 0
      && (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$')
      && (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_')
    return mangled[9] == 'I' ? keyed_ctors : keyed_dtors;
  *ok = (options & DMO_TYPES) != 0;
  return type_name;
}

demangle_node *
parse_once (demangle_parse_state *s, string_kind kind)
{
  switch (kind)
    {
    case type_name:
      return cplus_demangle_type (s);
    case mangled_name:
      return cplus_demangle_mangled_name (s, 1);
    default:
      {
        // Skips the 8 characters of "_GLOBAL_" plus the separator, the letter and the underscore.
        // In "_GLOBAL__I_foo" the cursor lands on "foo", which becomes a plain name; a "_Z" there
        // would start a nested encoding.
        dm_advance (s, 11);
        demangle_node *keyed;
        if (dm_peek (s) == '_' && dm_peek_at (s, 1) == 'Z')
          {
            dm_advance (s, 2);
            keyed = dm_parse_encoding_or_special (s);
          }
        else
          keyed = dm_new_name (s, s->cursor,
                               (int) (s->mangled_end - s->cursor));
        // Whatever the nested parse left over is dropped, so the DMO_PARAMS check for unread input
        // in parse_string passes for keyed strings.
        s->cursor = s->mangled_end;
        return dm_new_node (s, kind == keyed_ctors ? DN_GLOBAL_CTORS_KEYED
                                                   : DN_GLOBAL_DTORS_KEYED,
                            keyed, nullptr);
      }
    }
}

// Parses MANGLED as KIND into RUN: with the newer grammar of unresolved
// names first, again with the older one when the newer one was met and
// the parse failed.  The work of both attempts counts against LIMIT.
demangle_node *
parse_string (parse_run *run, const char *mangled, size_t length, int options,
              string_kind kind, unsigned long limit, bool check_length)
{
  unsigned long steps = 0;
  for (int mode = 1;; mode = 0)
    {
      run->release ();
      demangle_parse_state *s = &run->s;
      cplus_demangle_init_info (mangled, options, length, s);
      s->unresolved_name_mode = mode;
      // Overrides the fresh values from cplus_demangle_init_info, so that a second attempt
      // continues the count of the first and keeps the caller's limit.
      s->steps = steps;
      s->step_limit = limit;
      if (length > (size_t) (INT_MAX / 2))
        return nullptr;
      if (check_length && !(options & DMO_NO_LIMITS)
          && s->nodes_capacity > DM_NODES_LIMIT)
        return nullptr;
      // An empty string has zero capacities, and malloc (0) may return null, which would look like
      // exhausted memory; one element is requested instead.
      size_t nodes = s->nodes_capacity ? (size_t) s->nodes_capacity : 1;
      size_t subs = s->subs_capacity ? (size_t) s->subs_capacity : 1;
      run->nodes = static_cast<demangle_node *> (
        malloc (nodes * sizeof (demangle_node)));
      run->subs = static_cast<demangle_node **> (
        malloc (subs * sizeof (demangle_node *)));
      if (!run->nodes || !run->subs)
        return nullptr;
      s->nodes = run->nodes;
      s->subs = run->subs;

      demangle_node *tree = parse_once (s, kind);
      // With DMO_PARAMS the whole string must be consumed. Trailing characters turn a finished
      // tree into a failure, which can still lead to the second attempt.
      if ((options & DMO_PARAMS) && s->cursor != s->mangled_end)
        tree = nullptr;
      // Only a failure that left the mode at -1 is retried; any other failure is final and returns
      // null.
      if (tree || s->unresolved_name_mode != -1)
        return tree;
      steps = s->steps;
    }
}

} // namespace

int
dm_demangle_with_limit (const char *mangled, int options, demangle_sink sink,
                        void *sink_arg, unsigned long limit)
{
  bool ok;
  string_kind kind = classify (mangled, options, &ok);
  if (!ok)
    return 0;
  // Lives until printing is done, since its destructor frees the arrays handed to the parser. The
  // limit applies to parsing and printing separately, so together they may use up to twice that
  // amount.
  parse_run run;
  demangle_node *tree = parse_string (&run, mangled, strlen (mangled),
                                      options, kind, limit, true);
  if (!tree)
    return 0;
  return dp_print_tree (options, tree, sink, sink_arg, limit);
}

static int
dm_demangle_to_callback (const char *mangled, int options, demangle_sink sink,
                         void *sink_arg)
{
  return dm_demangle_with_limit (mangled, options, sink, sink_arg,
                                 dm_work_limit (options, strlen (mangled)));
}

int
cplus_demangle_v3_to_callback (const char *mangled, int options,
                               demangle_sink sink, void *sink_arg)
{
  return dm_demangle_to_callback (mangled, options, sink, sink_arg);
}

int
cplus_demangle_print_callback (int options, demangle_node *tree,
                               demangle_sink sink, void *sink_arg)
{
  // The source length is not known from a tree, so length 0 selects the floor of 262144 steps
  // unless DMO_NO_LIMITS is set.
  return dp_print_tree (options, tree, sink, sink_arg,
                        dm_work_limit (options, 0));
}

// ---- The growable string ---------------------------------------------------

namespace {

// When buf is set, capacity is its allocated size, and after an append len excludes the
// terminating null. Once failed is set, buf stays null and later appends do nothing.
struct dm_string_sink
{
  char *buf;
  size_t len;
  size_t capacity;
  int failed;
};

void
dm_string_sink_fail (dm_string_sink *sink)
{
  free (sink->buf);
  sink->buf = nullptr;
  sink->len = 0;
  sink->capacity = 0;
  sink->failed = 1;
}

void
dm_string_sink_append (const char *text, size_t n, void *arg)
{
  dm_string_sink *sink = static_cast<dm_string_sink *> (arg);
  if (sink->failed)
    return;
  // Checked before the sum below, which would otherwise wrap around and make a huge request look
  // small.
  if (n > SIZE_MAX - sink->len - 1)
    {
      dm_string_sink_fail (sink);
      return;
    }
  size_t need = sink->len + n + 1;
  if (need > sink->capacity)
    {
      // Doubling keeps the number of reallocations low. Appending 5 characters to an empty sink
      // needs 6 bytes, so capacity goes 2, 4, 8.
      size_t capacity = sink->capacity ? sink->capacity : 2;
      while (capacity < need)
        {
          if (capacity > SIZE_MAX / 2)
            {
              dm_string_sink_fail (sink);
              return;
            }
          capacity *= 2;
        }
      char *buf = static_cast<char *> (realloc (sink->buf, capacity));
      // A failed realloc leaves the old block allocated, so the failure helper still has it to
      // free.
      if (!buf)
        {
          dm_string_sink_fail (sink);
          return;
        }
      sink->buf = buf;
      sink->capacity = capacity;
    }
  memcpy (sink->buf + sink->len, text, n);
  sink->len += n;
  sink->buf[sink->len] = 0;
}

} // namespace

char *
cplus_demangle_v3 (const char *mangled, int options)
{
  dm_string_sink sink = { nullptr, 0, 0, 0 };
  if (!dm_demangle_to_callback (mangled, options, dm_string_sink_append,
                                &sink))
    {
      free (sink.buf);
      return nullptr;
    }
  // The callback cannot report an allocation failure to the printer, so printing may succeed with
  // a failed sink; buf is then null and the caller sees null. Otherwise the caller owns the string
  // and must free it.
  return sink.buf;
}

char *
cplus_demangle_print_alloc (int options, demangle_node *tree, int estimate,
                            size_t *out_size)
{
  dm_string_sink sink = { nullptr, 0, 0, 0 };
  if (estimate > 0)
    {
      // Rounds the estimate up to a power of two, so 100 reserves 128 bytes. An estimate of zero
      // or less leaves the first allocation to the append function.
      size_t capacity = 2;
      while (capacity < (size_t) estimate)
        capacity *= 2;
      sink.buf = static_cast<char *> (malloc (capacity));
      if (sink.buf)
        {
          sink.capacity = capacity;
          sink.buf[0] = 0;
        }
      else
        sink.failed = 1;
    }
  if (!cplus_demangle_print_callback (options, tree, dm_string_sink_append,
                                      &sink))
    {
      free (sink.buf);
      *out_size = 0;
      return nullptr;
    }
  *out_size = sink.failed ? 1 : sink.capacity;
  return sink.buf;
}

enum { DMO_JAVA_STYLE = DMO_PARAMS | DMO_JAVA | DMO_RET_POSTFIX };

char *
cplus_demangle_java_style (const char *mangled)
{
  return cplus_demangle_v3 (mangled, DMO_JAVA_STYLE);
}

int
cplus_demangle_java_style_to_callback (const char *mangled, demangle_sink sink,
                                       void *sink_arg)
{
  return dm_demangle_to_callback (mangled, DMO_JAVA_STYLE, sink, sink_arg);
}

// ---- Constructor and destructor queries ------------------------------------

// No length limit here; the option bit is one without effect.
static const int dm_ctor_dtor_options = 0x4000;

// Returns whether the string parsed, not whether a constructor or destructor was found; both kinds
// stay 0 when it names neither.
bool
dm_ctor_dtor_kinds_with_limit (const char *mangled, unsigned long limit,
                               int *ctor_kind, int *dtor_kind)
{
  *ctor_kind = 0;
  *dtor_kind = 0;
  parse_run run;
  demangle_node *n = parse_string (&run, mangled, strlen (mangled),
                                   dm_ctor_dtor_options, mangled_name, limit,
                                   false);
  bool parsed = n != nullptr;
  // Descends towards the innermost name. From a name with type over a qualified name over a
  // constructor it goes left, then right, and stops at the constructor.
  while (n)
    switch (n->kind)
      {
      case DN_NAME_WITH_TYPE:
      case DN_TEMPLATE_ID:
        n = dm_left (n);
        break;
      case DN_QUALIFIED_NAME:
      case DN_LOCAL_NAME:
        n = dm_right (n);
        break;
      case DN_CTOR:
        *ctor_kind = n->u.ctor_dtor.kind;
        return true;
      case DN_DTOR:
        *dtor_kind = n->u.ctor_dtor.kind;
        return true;
      default:
        return true;
      }
  // Reached when the parse failed or the walk ran into an absent child; parsed tells the two
  // apart.
  return parsed;
}

// Drops the parse result, so the two queries below return 0 both for an unparsable string and for
// an ordinary name.
static void
dm_classify_ctor_dtor (const char *mangled, int *ctor_kind, int *dtor_kind)
{
  dm_ctor_dtor_kinds_with_limit (
    mangled, dm_work_limit (dm_ctor_dtor_options, strlen (mangled)),
    ctor_kind, dtor_kind);
}

int
cplus_demangle_ctor_kind (const char *mangled)
{
  int ctor, dtor;
  dm_classify_ctor_dtor (mangled, &ctor, &dtor);
  return ctor;
}

int
cplus_demangle_dtor_kind (const char *mangled)
{
  int ctor, dtor;
  dm_classify_ctor_dtor (mangled, &ctor, &dtor);
  return dtor;
}
