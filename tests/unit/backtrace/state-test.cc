// The state and the walk over the running test program's own stack: frame
// order, skipping, a callback's result ending the walk, a signal frame's
// address, and how the executable is found or not found.

#include "fixture-kit.h"

#include <csignal>
#include <sys/stat.h>
#include <ucontext.h>

namespace {

// Gathers what one walk delivers. Each callback adds one entry to both functions and pcs, so an
// index in either is the frame's position after skipping.
struct walk_log
{
  std::vector<std::string> functions;
  std::vector<uintptr_t> pcs;
  // Counts from 1. Since calls is raised before the comparison, the default 0 never matches and
  // the walk runs to its end.
  int stop_at = 0;
  int calls = 0;
};

int
record_frame (void *data, uintptr_t pc, const char *, int, const char *fn)
{
  walk_log *log = static_cast<walk_log *> (data);
  log->calls++;
  // A std::string cannot be built from a null pointer, so a frame without a name becomes an empty
  // entry and later frames keep their positions.
  log->functions.push_back (fn ? fn : "");
  log->pcs.push_back (pc);
  return log->calls == log->stop_at ? 7 : 0;
}

backtrace_context *
test_state ()
{
  static backtrace_context *state
    = backtrace_create_state (nullptr, 0, message_log::record, nullptr);
  return state;
}

__attribute__ ((noinline)) int
walk_innermost (int skip, walk_log *log)
{
  return backtrace_full (test_state (), skip, record_frame, nullptr, log)
         + log->calls * 0;
}

__attribute__ ((noinline)) int
walk_middle (int skip, walk_log *log)
{
  return walk_innermost (skip, log) + 0 * skip;
}

__attribute__ ((noinline)) int
walk_outer (int skip, walk_log *log)
{
  int r = walk_middle (skip, log);
  // Work after the call keeps it from becoming a tail call, which would drop this function's frame
  // from the stack before the walk.
  asm volatile ("" ::: "memory");
  return r;
}

// Index of the first frame whose name contains the fragment, or -1. A substring is enough whether
// or not the names arrive mangled.
ptrdiff_t
position (const walk_log &log, const char *fragment)
{
  for (size_t i = 0; i < log.functions.size (); i++)
    if (log.functions[i].find (fragment) != std::string::npos)
      return static_cast<ptrdiff_t> (i);
  return -1;
}

} // namespace

TEST (backtrace_walk, frames_innermost_first_after_the_skipped_ones)
{
  walk_log all;
  EXPECT_EQ (walk_outer (0, &all), 0);
  // The three walk functions and at least the test body that called them.
  ASSERT_GE (all.functions.size (), 4u);
  EXPECT_EQ (position (all, "walk_innermost"), 0);
  EXPECT_EQ (position (all, "walk_middle"), 1);
  EXPECT_EQ (position (all, "walk_outer"), 2);

  walk_log skipped;
  walk_outer (2, &skipped);
  EXPECT_EQ (position (skipped, "walk_outer"), 0);
  // Both walks start from the same call chain, so skipping 2 must cost exactly the two inner
  // frames and leave the outer end alone.
  EXPECT_EQ (skipped.functions.size () + 2, all.functions.size ());

  walk_log none;
  // A skip deeper than the stack is no error: the result is 0 and the callback never runs.
  EXPECT_EQ (walk_outer (100000, &none), 0);
  EXPECT_EQ (none.calls, 0);

  // The second callback's 7 ends the walk and comes back.
  walk_log stopped;
  stopped.stop_at = 2;
  EXPECT_EQ (walk_outer (0, &stopped), 7);
  EXPECT_EQ (stopped.calls, 2);
}

namespace {

uintptr_t interrupted_pc;
walk_log signal_walk;

void
on_signal (int, siginfo_t *, void *context)
{
  // The saved RIP is where the interrupted code will resume, not a return address left by a call.
  interrupted_pc = static_cast<uintptr_t> (
    static_cast<ucontext_t *> (context)->uc_mcontext.gregs[REG_RIP]);
  backtrace_full (test_state (), 0, record_frame, nullptr, &signal_walk);
}

} // namespace

TEST (backtrace_walk, a_signal_frame_is_looked_up_at_its_own_address)
{
  struct sigaction sa = {}, old;
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO;
  sigaction (SIGUSR1, &sa, &old);
  // raise returns only after the handler has run in this thread, so both globals are filled before
  // the old action is put back and the checks begin.
  raise (SIGUSR1);
  sigaction (SIGUSR1, &old, nullptr);
  ASSERT_NE (interrupted_pc, 0u);
  // For an ordinary frame, a lookup at the return address less one lands within the call. An
  // interrupted address must stay as it is: if it were 0x1005, the log must hold 0x1005 and not
  // 0x1004.
  EXPECT_NE (std::find (signal_walk.pcs.begin (), signal_walk.pcs.end (),
                        interrupted_pc),
             signal_walk.pcs.end ());
  EXPECT_EQ (std::find (signal_walk.pcs.begin (), signal_walk.pcs.end (),
                        interrupted_pc - 1),
             signal_walk.pcs.end ());
}

namespace {

struct symbol_result
{
  const char *name = nullptr;
  // Start at 1 so that the zeros expected after a lookup that finds nothing prove the callback ran
  // and wrote them.
  uintptr_t value = 1, size = 1;
};

void
record_symbol (void *data, uintptr_t, const char *name, uintptr_t value,
               uintptr_t size)
{
  symbol_result *r = static_cast<symbol_result *> (data);
  r->name = name;
  r->value = value;
  r->size = size;
}

// What one lookup reported: messages and frames.
struct lookup_log
{
  message_log messages;
  std::vector<std::string> frames;
};

// A lookup hands the same data pointer to its frame and error callbacks, so this one takes a
// lookup_log and passes on its messages member.
void
record_message (void *data, const char *msg, int errnum)
{
  message_log::record (&static_cast<lookup_log *> (data)->messages, msg,
                       errnum);
}

int
record_only (void *data, uintptr_t, const char *file, int line,
             const char *fn)
{
  static_cast<lookup_log *> (data)->frames.push_back (
    std::string (fn ? fn : "") + "@" + (file ? file : "") + ":"
    + std::to_string (line));
  return 0;
}

} // namespace

TEST (backtrace_state, symbol_lookup)
{
  uintptr_t fn = reinterpret_cast<uintptr_t> (&walk_middle);
  symbol_result r;
  backtrace_report_callback silent = [] (void *, const char *, int) {};
  // One byte past the start is still inside the function, yet the value reported must be the start
  // itself.
  EXPECT_EQ (backtrace_symbol_lookup (test_state (), fn + 1, record_symbol,
                                      silent, &r),
             1);
  ASSERT_NE (r.name, nullptr);
  EXPECT_NE (std::string (r.name).find ("walk_middle"), std::string::npos);
  EXPECT_EQ (r.value, fn);
  EXPECT_GT (r.size, 1u);
  symbol_result none;
  // Address 16 lies in the lowest page, where no function of the program is.
  backtrace_symbol_lookup (test_state (), 16, record_symbol, silent, &none);
  EXPECT_EQ (none.name, nullptr);
  EXPECT_EQ (none.value, 0u);
  EXPECT_EQ (none.size, 0u);
}

TEST (backtrace_state, finding_the_executable)
{
  temp_dir dir ("bt-state");
  std::string loop = dir.root + "/loop";
  // The link names itself, so opening it fails with ELOOP rather than as a missing file.
  ASSERT_EQ (symlink ("loop", loop.c_str ()), 0);
  std::string text = dir.root + "/text";
  std::ofstream (text) << "not an object file at all, but long enough to "
                          "hold an ELF header of sixty-four bytes\n";
  std::string narrow = dir.root + "/narrow";
  // Seven bytes of magic, class 1 (32-bit), byte order and version, then 57 zeros, make 64, the
  // size of a 64-bit ELF header. The literal is split because the E would otherwise be read as
  // part of the hex escape.
  std::ofstream (narrow) << std::string ("\x7f" "ELF\x01\x01\x01", 7)
                         << std::string (57, '\0');
  std::string missing = dir.root + "/missing";
  uintptr_t pc = reinterpret_cast<uintptr_t> (&walk_middle) + 1;
  struct
  {
    const char *name;
    std::string filename;
    std::vector<std::string> messages;
    bool answered;
  } cases[] = {
    // A missing name leads on to /proc/self/exe.
    { "missing", missing, {}, true },
    { "a link loop", loop,
      { loop + " " + std::to_string (ELOOP),
        "failed to read executable information -1" },
      false },
    { "not ELF", text,
      { "executable file is not ELF 0",
        "failed to read executable information -1" },
      false },
    { "32-bit class", narrow,
      { "executable file is unexpected ELF class 0",
        "failed to read executable information -1" },
      false },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      lookup_log log;
      // The state keeps the name's pointer.
      backtrace_context *state = backtrace_create_state (
        c.filename.c_str (), 0, record_message, &log);
      ASSERT_NE (state, nullptr);
      int r1 = backtrace_pcinfo (state, pc, record_only, record_message, &log);
      // A second lookup on the same state; the expected messages are the total of both, so a
      // failing case gives two in all, not two for each lookup.
      backtrace_pcinfo (state, pc, record_only, record_message, &log);
      EXPECT_EQ (r1, 0);
      EXPECT_EQ (log.messages.seen, c.messages);
      EXPECT_EQ (!log.frames.empty (), c.answered);
      if (c.answered)
        EXPECT_NE (log.frames[0].find ("walk_middle"), std::string::npos);
    }
}

TEST (backtrace_state, no_process_file_system)
{
  if (!tool_works ("clang++ --version"))
    GTEST_SKIP () << "clang++ missing";
  // Tries the mount as well as the namespace, since the kernel may allow one and refuse the other.
  if (!tool_works ("unshare -rm sh -c 'mount -t tmpfs none /proc'"))
    GTEST_SKIP () << "the kernel refuses a private mount namespace";
  temp_dir dir ("bt-noproc");
  ASSERT_NO_FATAL_FAILURE (build_sample (dir, "sample", "-g -O0", false));
  // The empty tmpfs hides /proc/self/exe from the sample, and only inside this private namespace.
  EXPECT_EQ (run_in (dir, "unshare -rm sh -c 'mount -t tmpfs none /proc && "
                          "./sample setup'"),
             "libtrell could not find executable to open\t0\n"
             "failed to read executable information\t-1\n");
}
