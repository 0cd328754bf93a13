// The preprocessor's diagnostic entry points: each translates its message
// through the library's catalog, puts it at a rich location and hands it
// to the client's callback.  The two checks for a missing callback keep
// fixed positions, which the internal-error report names.

#include "dorize/errors.h"

#include "dorize/internal.h"
#include "dorize/rich-location.h"
#include "diagnostic-core.h"
#include "utility/libvarda.h"

#include <cerrno>

// In traditional mode positions are known by line only: the directive's own location inside a
// directive, the start of the newest line elsewhere. Otherwise it is the location of the token
// lexed last, so a message about a token should be given before reading on.
location_t
cpp_diagnostic_get_current_location (cpp_reader *reader)
{
  if (reader->opts.traditional)
    {
      if (reader->state.directive_mode)
        return reader->directive_location;
      return reader->line_table->highest_line_start;
    }
  // Before any token of the current run, there is no location to give.
  if (!reader->current_run
      || reader->next_token_slot == reader->current_run->base)
    return 0;
  return reader->next_token_slot[-1].location;
}

// The common end of the entry points that need no column. AP goes on as a pointer, so the client
// consumes the arguments while the entry point that started the list still ends it. The client
// must have set its diagnostic callback; without one this aborts.
static bool
cpp_diagnostic_at (cpp_reader *reader, cpp_diagnostic_level level,
                   cpp_warning_reason reason, rich_location *richloc,
                   const char *msgid, va_list *ap)
{
  if (!reader->cb.diagnostic)
    fancy_abort (__FILE__, 66, "cpp_diagnostic_at");
  return reader->cb.diagnostic (reader, level, reason, richloc,
                                _cpp_translate (msgid), ap);
}

// Adds the current location for callers that give none. The rich location lives only for this
// call, so the client must be done with it when the callback returns.
static bool
cpp_diagnostic (cpp_reader *reader, cpp_diagnostic_level level,
                cpp_warning_reason reason, const char *msgid, va_list *ap)
{
  rich_location richloc (reader->line_table,
                         cpp_diagnostic_get_current_location (reader));
  return cpp_diagnostic_at (reader, level, reason, &richloc, msgid, ap);
}

// Calls the callback itself, hence its own check for a missing one. A COLUMN of 0 keeps the column
// that SRC_LOC already carries.
static bool
cpp_diagnostic_with_line (cpp_reader *reader, cpp_diagnostic_level level,
                          cpp_warning_reason reason, location_t src_loc,
                          unsigned int column, const char *msgid,
                          va_list *ap)
{
  if (!reader->cb.diagnostic)
    fancy_abort (__FILE__, 203, "cpp_diagnostic_with_line");
  rich_location richloc (reader->line_table, src_loc);
  if (column)
    richloc.override_column (static_cast<int> (column));
  return reader->cb.diagnostic (reader, level, reason, &richloc,
                                _cpp_translate (msgid), ap);
}

// LEVEL is the caller's choice, so notes and fatal errors can come this way too; no warning option
// is attached.
bool
cpp_error (cpp_reader *reader, cpp_diagnostic_level level,
           const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic (reader, level, CPP_W_NONE, msgid, &ap);
  va_end (ap);
  return ret;
}

// REASON lets the client drop the warning or turn it into an error; the return value tells what
// became of it.
bool
cpp_warning (cpp_reader *reader, cpp_warning_reason reason,
             const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic (reader, CPP_DL_WARNING, reason, msgid, &ap);
  va_end (ap);
  return ret;
}

// Differs from cpp_warning in the level alone, by which the client can make it an error under
// pedantic errors.
bool
cpp_pedwarning (cpp_reader *reader, cpp_warning_reason reason,
                const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic (reader, CPP_DL_PEDWARN, reason, msgid, &ap);
  va_end (ap);
  return ret;
}

// For warnings that should be seen even when the text lies in a system header.
bool
cpp_warning_syshdr (cpp_reader *reader, cpp_warning_reason reason,
                    const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic (reader, CPP_DL_WARNING_SYSHDR, reason, msgid,
                             &ap);
  va_end (ap);
  return ret;
}

// Wraps a bare location for this one message; use the overload below to attach fix-its or further
// ranges.
bool
cpp_error_at (cpp_reader *reader, cpp_diagnostic_level level,
              location_t src_loc, const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  rich_location richloc (reader->line_table, src_loc);
  bool ret = cpp_diagnostic_at (reader, level, CPP_W_NONE, &richloc, msgid,
                                &ap);
  va_end (ap);
  return ret;
}

// The rich location stays the caller's, which may have added fix-its, as report_unknown_directive
// does for a misspelt directive.
bool
cpp_error_at (cpp_reader *reader, cpp_diagnostic_level level,
              rich_location *richloc, const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_at (reader, level, CPP_W_NONE, richloc, msgid,
                                &ap);
  va_end (ap);
  return ret;
}

// Takes a warning option and a rich location prepared by the caller.
bool
cpp_warning_at (cpp_reader *reader, cpp_warning_reason reason,
                rich_location *richloc, const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_at (reader, CPP_DL_WARNING, reason, richloc,
                                msgid, &ap);
  va_end (ap);
  return ret;
}

// The pedantic counterpart of cpp_warning_at, with the same ownership of RICHLOC.
bool
cpp_pedwarning_at (cpp_reader *reader, cpp_warning_reason reason,
                   rich_location *richloc, const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_at (reader, CPP_DL_PEDWARN, reason, richloc,
                                msgid, &ap);
  va_end (ap);
  return ret;
}

// Handlers use this to point back at an earlier line: report_after_else passes the opening line of
// the conditional with COLUMN 0.
bool
cpp_error_with_line (cpp_reader *reader, cpp_diagnostic_level level,
                     location_t src_loc, unsigned int column,
                     const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_with_line (reader, level, CPP_W_NONE, src_loc,
                                       column, msgid, &ap);
  va_end (ap);
  return ret;
}

// As cpp_error_with_line, but at warning level and under the option REASON.
bool
cpp_warning_with_line (cpp_reader *reader, cpp_warning_reason reason,
                       location_t src_loc, unsigned int column,
                       const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_with_line (reader, CPP_DL_WARNING, reason,
                                       src_loc, column, msgid, &ap);
  va_end (ap);
  return ret;
}

// As cpp_warning_with_line, but at the pedantic level.
bool
cpp_pedwarning_with_line (cpp_reader *reader, cpp_warning_reason reason,
                          location_t src_loc, unsigned int column,
                          const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_with_line (reader, CPP_DL_PEDWARN, reason,
                                       src_loc, column, msgid, &ap);
  va_end (ap);
  return ret;
}

// The system-header level at an explicit place in the source.
bool
cpp_warning_with_line_syshdr (cpp_reader *reader, cpp_warning_reason reason,
                              location_t src_loc, unsigned int column,
                              const char *msgid, ...)
{
  va_list ap;
  va_start (ap, msgid);
  bool ret = cpp_diagnostic_with_line (reader, CPP_DL_WARNING_SYSHDR, reason,
                                       src_loc, column, msgid, &ap);
  va_end (ap);
  return ret;
}

// Must be called before anything else can change errno. MSGID is translated here because it is
// passed as an argument, and only the format goes through the catalog later on.
bool
cpp_errno (cpp_reader *reader, cpp_diagnostic_level level, const char *msgid)
{
  // Translating may itself change errno.
  int err = errno;
  return cpp_error (reader, level, "%s: %s", _cpp_translate (msgid),
                    xstrerror (err));
}

bool
cpp_errno_filename (cpp_reader *reader, cpp_diagnostic_level level,
                    const char *filename, location_t loc)
{
  // Saved first, as the translation below may change errno.
  int err = errno;
  // An empty name means standard output, so a readable word takes its place. FILENAME must not be
  // null, and a real file name is printed untranslated.
  if (filename[0] == '\0')
    filename = _cpp_translate ("stdout");
  return cpp_error_at (reader, level, loc, "%s: %s", filename,
                       xstrerror (err));
}

// Answers true, as if the message had been emitted, so code that looks at the answer goes on the
// same way as with a client that prints.
bool
cpp_ignore_diagnostic (cpp_reader *, cpp_diagnostic_level,
                       cpp_warning_reason, rich_location *, const char *,
                       va_list *)
{
  return true;
}
