// Range lists that many entries name, in small objects assembled by
// llvm-mc with their ranges written out (addresses are constants, so the
// objects are read as they are, without relocations): the lists read for
// functions and inlined calls stay within the size of their sections over
// the whole run, as the lists of units do, in threaded mode too; lists
// that are not shared are all kept, however many threads read them.
// Lists that fail or run to their section's end.  And the one byte a
// unit's ranges may leave between them.

#include "fixture-kit.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <thread>

namespace {

// Where the units' code starts; one line-table row, line 1 of
// /gen/gen.c, covers the units from there.
const uint64_t code = 0x100000;

// Assembly text of the DWARF sections, section by section.
struct assembly
{
  std::string text;

  void
  section (const char *name)
  {
    text += std::string ("\t.section\t") + name + ",\"\",@progbits\n";
  }
  void
  directive (const std::string &d)
  {
    text += "\t" + d + "\n";
  }
  void
  label (const std::string &name)
  {
    text += name + ":\n";
  }
  void
  bytes (std::initializer_list<unsigned> values)
  {
    std::string d = ".byte\t";
    const char *comma = "";
    for (unsigned v : values)
      {
        d += comma + std::to_string (v);
        comma = ",";
      }
    directive (d);
  }
  void
  uleb (uint64_t v)
  {
    directive (".uleb128\t" + std::to_string (v));
  }
  void
  quad (uint64_t v)
  {
    directive (".quad\t" + std::to_string (v));
  }
  void
  word (uint32_t v)
  {
    directive (".long\t" + std::to_string (v));
  }
  void
  string (const std::string &s)
  {
    directive (".asciz\t\"" + s + "\"");
  }
};

// The abbreviations every object has.
enum
{
  cu_low_high = 1,     // compile unit: name, stmt_list, low_pc, high_pc
  cu_ranges,           // compile unit: name, stmt_list, low_pc, ranges
  cu_v5_rnglists,      // compile unit: as cu_low_high, and rnglists_base
  fn_ranges,           // subprogram: name, ranges (offset)
  fn_rnglistx,         // subprogram: name, ranges (index)
  fn_low_high_parent,  // subprogram: name, low_pc, high_pc; children
  call_ranges,         // inlined call: name, ranges, call_file, call_line
  call_ranges_parent,  // the same with children
  fn_low_high,         // subprogram: name, low_pc, high_pc
  fn_ranges_parent,    // subprogram: name, ranges; children
  call_low_high        // inlined call: name, low_pc, high_pc, call_file,
                       // call_line
};

void
abbreviations (assembly &a)
{
  a.section (".debug_abbrev");
  // Tag, children, then pairs of attribute and form.
  a.bytes ({ cu_low_high, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01, 0x12,
             0x07, 0, 0 });
  a.bytes ({ cu_ranges, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01, 0x55,
             0x17, 0, 0 });
  a.bytes ({ cu_v5_rnglists, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0x11, 0x01,
             0x12, 0x07, 0x74, 0x17, 0, 0 });
  a.bytes ({ fn_ranges, 0x2e, 0, 0x03, 0x08, 0x55, 0x17, 0, 0 });
  a.bytes ({ fn_rnglistx, 0x2e, 0, 0x03, 0x08, 0x55, 0x23, 0, 0 });
  a.bytes ({ fn_low_high_parent, 0x2e, 1, 0x03, 0x08, 0x11, 0x01, 0x12, 0x07,
             0, 0 });
  a.bytes ({ call_ranges, 0x1d, 0, 0x03, 0x08, 0x55, 0x17, 0x58, 0x0b, 0x59,
             0x0b, 0, 0 });
  a.bytes ({ call_ranges_parent, 0x1d, 1, 0x03, 0x08, 0x55, 0x17, 0x58, 0x0b,
             0x59, 0x0b, 0, 0 });
  a.bytes ({ fn_low_high, 0x2e, 0, 0x03, 0x08, 0x11, 0x01, 0x12, 0x07, 0, 0 });
  a.bytes ({ fn_ranges_parent, 0x2e, 1, 0x03, 0x08, 0x55, 0x17, 0, 0 });
  a.bytes ({ call_low_high, 0x1d, 0, 0x03, 0x08, 0x11, 0x01, 0x12, 0x07,
             0x58, 0x0b, 0x59, 0x0b, 0, 0 });
  a.bytes ({ 0 });
}

// A version 4 line table at offset 0: one row at START, line 1 of
// /gen/gen.c, through SPAN bytes.
void
line_table (assembly &a, uint64_t start, uint64_t span)
{
  a.section (".debug_line");
  a.directive (".long\t.Lline_end-.Lline_start");
  a.label (".Lline_start");
  a.directive (".short\t4");
  a.directive (".long\t.Lheader_end-.Lheader_start");
  a.label (".Lheader_start");
  // Instruction length, operations, default is_stmt, line base, line
  // range, opcode base and the standard opcodes' lengths.
  a.bytes ({ 1, 1, 1, 0xfb, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1 });
  a.string ("/gen");
  a.bytes ({ 0 });
  a.string ("gen.c");
  a.bytes ({ 1, 0, 0, 0 });
  a.label (".Lheader_end");
  a.bytes ({ 0, 9, 2 });
  a.quad (start);
  a.bytes ({ 1, 2 });
  a.uleb (span);
  a.bytes ({ 0, 1, 1 });
  a.label (".Lline_end");
}

// Opens unit N of VERSION with the unit entry's abbreviation and name.
void
unit_start (assembly &a, int n, int version, int abbrev)
{
  a.section (".debug_info");
  std::string id = std::to_string (n);
  a.directive (".long\t.Lunit_end" + id + "-.Lunit_start" + id);
  a.label (".Lunit_start" + id);
  a.directive (".short\t" + std::to_string (version));
  if (version == 5)
    {
      a.bytes ({ 1, 8 });
      a.word (0);
    }
  else
    {
      a.word (0);
      a.bytes ({ 8 });
    }
  a.bytes ({ static_cast<unsigned> (abbrev) });
  a.string ("gen.c");
  a.word (0);
}

// Opens unit N of VERSION over [LOW, LOW + SPAN); a DWARF 5 unit's range
// lists are indexed from offset 12 of .debug_rnglists.
void
unit_over (assembly &a, size_t n, int version, uint64_t low, uint64_t span)
{
  unit_start (a, static_cast<int> (n), version,
              version == 5 ? cu_v5_rnglists : cu_low_high);
  a.quad (low);
  a.quad (span);
  if (version == 5)
    a.word (12);
}

void
unit_end (assembly &a, size_t n)
{
  a.bytes ({ 0 });
  a.label (".Lunit_end" + std::to_string (n));
}

// An entry of ABBREV named NAME, the rest of its attributes to follow.
void
entry (assembly &a, int abbrev, const std::string &name)
{
  a.bytes ({ static_cast<unsigned> (abbrev) });
  a.string (name);
}

// The function outer over [CODE, CODE + SPAN), its children to follow.
void
outer (assembly &a, uint64_t span)
{
  entry (a, fn_low_high_parent, "outer");
  a.quad (code);
  a.quad (span);
}

// Call J inlined at line 7, over the list at offset LIST.
void
call (assembly &a, int abbrev, size_t j, uint32_t list = 0)
{
  entry (a, abbrev, "g" + std::to_string (j));
  a.word (list);
  a.bytes ({ 1, 7 });
}

// A version 4 list in .debug_ranges of COUNT ranges [4i, 4i + 1) from
// the unit's base.
void
debug_ranges_list (assembly &a, size_t count)
{
  a.section (".debug_ranges");
  for (size_t i = 0; i < count; i++)
    {
      a.quad (4 * i);
      a.quad (4 * i + 1);
    }
  a.quad (0);
  a.quad (0);
}

// The header of .debug_rnglists with one offset: its list lies 4 bytes
// after the offsets' base, 12.  The list follows, and then the label
// .Lrnglists_end.
void
rnglists_header (assembly &a)
{
  a.section (".debug_rnglists");
  a.directive (".long\t.Lrnglists_end-.Lrnglists_start");
  a.label (".Lrnglists_start");
  a.directive (".short\t5");
  a.bytes ({ 8, 0 });
  a.word (1);
  a.word (4);
}

// The whole .debug_rnglists of a DWARF 5 object, its list of COUNT offset
// pairs [4i, 4i + 1) from the unit's base.
void
rnglists_list (assembly &a, size_t count)
{
  rnglists_header (a);
  for (size_t i = 0; i < count; i++)
    {
      a.bytes ({ 4 });
      a.uleb (4 * i);
      a.uleb (4 * i + 1);
    }
  a.bytes ({ 0 });
  a.label (".Lrnglists_end");
}

// How the lookups of a row are made.
enum class lookups
{
  // One state, each address once.
  once,
  // A threaded state, each address once from one thread.
  threaded,
  // A threaded state, each address once, then every unit's rows
  // forgotten, six times over: the reads of six threads racing to a unit.
  read_six_times,
  // Eight threads of one threaded state, started together, each look up
  // every address but the last; then every address once more, so that
  // the last one's unit is read for the first time after them.
  racing_threads,
  // As many threads of one threaded state as addresses, started together,
  // each looking up its own address, in a unit of its own.
  threads_apart
};

// Each address's frames, in the order looked up.
typedef std::vector<frame_list> answer_list;

// What one state read from an object and answered.
struct reading
{
  std::vector<std::string> messages;
  // The frames of the first pass (or thread), every address in turn.
  frame_list frames;
  dwarf_module *module = nullptr;
  // Threaded lookups: each pass's or thread's answers, and those of a
  // single-threaded state.
  std::vector<answer_list> passes;
  answer_list single;
  // How often each unit may have been read.
  size_t reads = 1;
  // Threads that read units of their own at the same time.
  size_t threads_apart = 0;
  // Threaded lookups: the most bytes the pool and the file views had
  // mapped at once for the single-threaded state and for the threaded
  // one, each counted from where it began.
  size_t single_mapped = 0, threaded_mapped = 0;
};

// The bytes the pool and the file views have mapped, and their most since
// the last start; the threads of a threaded state map at once.
struct mapping_watch
{
  static std::atomic<size_t> now, peak;

  static void
  track (void *, size_t length, int mapped)
  {
    size_t n = mapped ? now.fetch_add (length) + length
                      : now.fetch_sub (length) - length;
    size_t p = peak.load ();
    while (n > p && !peak.compare_exchange_weak (p, n))
      {
      }
  }

  size_t from;

  mapping_watch ()
  {
    backtrace_pool_mapping_hook = track;
    from = now.load ();
    peak = from;
  }
  ~mapping_watch () { backtrace_pool_mapping_hook = nullptr; }

  size_t
  most () const
  {
    return peak.load () - from;
  }
};

std::atomic<size_t> mapping_watch::now, mapping_watch::peak;

// The DWARF sections of an ELF object, each copied flush against an
// inaccessible page, so that a read past a section faults.
struct fenced_sections
{
  std::vector<std::unique_ptr<fenced_copy>> copies;
  dwarf_section_table table = {};
};

void
fence_sections (const std::string &image, fenced_sections *out)
{
  static const char *const names[DEBUG_MAX]
    = { ".debug_info",   ".debug_line", ".debug_abbrev",
        ".debug_ranges", ".debug_str",  ".debug_addr",
        ".debug_str_offsets", ".debug_line_str", ".debug_rnglists" };
  elf_file_header eh;
  ASSERT_GE (image.size (), sizeof eh);
  memcpy (&eh, image.data (), sizeof eh);
  auto header = [&] (size_t i) {
    elf_section_header sh;
    memcpy (&sh, image.data () + eh.shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  ASSERT_LE (eh.shoff + eh.shnum * sizeof (elf_section_header), image.size ());
  const elf_section_header strings = header (eh.shstrndx);
  for (size_t i = 0; i < eh.shnum; i++)
    {
      const elf_section_header sh = header (i);
      const char *name = image.data () + strings.offset + sh.name;
      for (int k = 0; k < DEBUG_MAX; k++)
        if (strcmp (name, names[k]) == 0 && sh.size > 0)
          {
            out->copies.push_back (std::make_unique<fenced_copy> (
              image.substr (sh.offset, sh.size), true));
            out->table.data[k] = out->copies.back ()->data;
            out->table.size[k] = sh.size;
          }
    }
}

// Reads OBJECT in STATE: through the ELF reader, or, given APART, its
// sections by the DWARF reader alone.  The lookup, or null.
backtrace_fileline_fn
open_object (backtrace_context *state, const std::string &object,
             fenced_sections *apart, file_lookups *log)
{
  backtrace_fileline_fn fileline = nullptr;
  if (apart)
    return backtrace_dwarf_add (state, 0, &apart->table, 0, nullptr,
                                file_lookups::error, log, &fileline, nullptr)
             ? fileline
             : nullptr;
  int fd = open (object.c_str (), O_RDONLY | O_CLOEXEC);
  EXPECT_GE (fd, 0);
  if (fd < 0
      || !backtrace_read_elf_object (state, object.c_str (), fd, nullptr, 0,
                                     file_lookups::error, log, &fileline))
    return nullptr;
  return fileline;
}

// The answers for the first COUNT of PCS, each looked up once.
answer_list
look_up_each (backtrace_context *state, backtrace_fileline_fn fileline,
              const std::vector<uint64_t> &pcs, size_t count,
              file_lookups *log)
{
  answer_list answers;
  for (size_t i = 0; i < count; i++)
    {
      log->frames.clear ();
      fileline (state, pcs[i], file_lookups::frame, file_lookups::error, log);
      answers.push_back (log->frames);
    }
  return answers;
}

// Assembles TEXT and looks up PCS in the object as HOW says; with APART
// its sections are read from fenced copies.
reading
assemble_and_look_up (const std::string &text,
                      const std::vector<uint64_t> &pcs,
                      lookups how = lookups::once, bool apart = false)
{
  reading got;
  temp_dir dir ("bt-lists");
  write_file (dir, "lists.s", text);
  prepare_in (dir, "llvm-mc -filetype=obj -triple=x86_64-linux-gnu lists.s -o lists.o");
  if (::testing::Test::HasFatalFailure ())
    return got;
  std::string object = dir.root + "/lists.o";
  fenced_sections fenced;
  if (apart)
    fence_sections (slurp (object), &fenced);
  fenced_sections *sections = apart ? &fenced : nullptr;
  if (how != lookups::once)
    {
      pool_state pool;
      file_lookups log;
      mapping_watch watch;
      backtrace_fileline_fn fileline = open_object (pool.get (), object,
                                                    sections, &log);
      if (!fileline)
        {
          ADD_FAILURE () << "object not read";
          return got;
        }
      got.single = look_up_each (pool.get (), fileline, pcs, pcs.size (),
                                 &log);
      got.single_mapped = watch.most ();
    }
  backtrace_range_list_bytes = 0;
  mapping_watch watch;
  // What the state reads stays mapped after it.
  pool_state pool;
  pool.ctx.threaded = how != lookups::once;
  backtrace_context *state = pool.get ();
  file_lookups log;
  backtrace_fileline_fn fileline = open_object (state, object, sections, &log);
  if (!fileline)
    {
      ADD_FAILURE () << "object not read";
      return got;
    }
  got.module = static_cast<dwarf_module *> (state->fileline_data);
  switch (how)
    {
    case lookups::once:
    case lookups::threaded:
      got.passes.push_back (look_up_each (state, fileline, pcs, pcs.size (),
                                          &log));
      break;
    case lookups::read_six_times:
      got.reads = 6;
      for (size_t k = 0; k < got.reads; k++)
        {
          if (k > 0)
            for (size_t i = 0; i < got.module->units_count; i++)
              got.module->units[i]->lines = nullptr;
          got.passes.push_back (look_up_each (state, fileline, pcs,
                                              pcs.size (), &log));
        }
      break;
    case lookups::racing_threads:
      {
        const size_t threads = 8;
        got.reads = threads + 1;
        std::vector<file_lookups> logs (threads);
        got.passes.resize (threads);
        std::atomic<bool> go (false);
        std::vector<std::thread> running;
        for (size_t t = 0; t < threads; t++)
          running.emplace_back ([&, t] {
            while (!go.load ())
              std::this_thread::yield ();
            got.passes[t] = look_up_each (state, fileline, pcs,
                                          pcs.size () - 1, &logs[t]);
          });
        go = true;
        for (std::thread &t : running)
          t.join ();
        for (const file_lookups &l : logs)
          log.messages.insert (log.messages.end (), l.messages.begin (),
                               l.messages.end ());
        got.passes.push_back (look_up_each (state, fileline, pcs, pcs.size (),
                                            &log));
        break;
      }
    case lookups::threads_apart:
      {
        got.threads_apart = pcs.size ();
        std::vector<file_lookups> logs (pcs.size ());
        std::atomic<bool> go (false);
        std::vector<std::thread> running;
        for (size_t t = 0; t < pcs.size (); t++)
          running.emplace_back ([&, t] {
            while (!go.load ())
              std::this_thread::yield ();
            fileline (state, pcs[t], file_lookups::frame, file_lookups::error,
                      &logs[t]);
          });
        go = true;
        for (std::thread &t : running)
          t.join ();
        for (const file_lookups &l : logs)
          log.messages.insert (log.messages.end (), l.messages.begin (),
                               l.messages.end ());
        got.passes.push_back (look_up_each (state, fileline, pcs, pcs.size (),
                                            &log));
        break;
      }
    }
  got.threaded_mapped = watch.most ();
  got.messages = log.messages;
  for (const frame_list &answer : got.passes[0])
    got.frames.insert (got.frames.end (), answer.begin (), answer.end ());
  return got;
}

// The function ranges a unit keeps, those of inlined calls included.
size_t
ranges_kept (const dwarf_function_range *ranges, size_t count)
{
  size_t n = count;
  std::set<const dwarf_function *> seen;
  for (size_t i = 0; i < count; i++)
    if (seen.insert (ranges[i].function).second)
      n += ranges_kept (ranges[i].function->function_addrs,
                        ranges[i].function->function_addrs_count);
  return n;
}

size_t
ranges_kept (const dwarf_module *module)
{
  size_t n = 0;
  for (size_t i = 0; i < module->units_count; i++)
    n += ranges_kept (module->units[i]->function_addrs,
                      module->units[i]->function_addrs_count);
  return n;
}

bool
tools_present ()
{
  return tool_works ("llvm-mc --version");
}

} // namespace

// Entries that all name one list of M ranges: without a bound the lookup
// keeps M ranges for each of them, N * M in all, and reads the list N
// times.  Entries that name lists of their own, however many, keep every
// range, and so does a unit that names its function's list; in threaded
// mode too, where racing threads read one unit each, and each answer is
// a single-threaded state's.  A list that fails ends its unit's
// functions; one that is refused leaves its function without ranges.
TEST (range_lists, shared_lists_are_read_within_their_sections)
{
  if (!tools_present ())
    GTEST_SKIP () << "llvm-mc missing";
  const size_t n = 200, m = 200;
  const uint64_t span = 4 * m + 4;
  const uint64_t middle = code + 4 * (m / 2);
  // The list read four times over, and outer's own range.
  const size_t refused_max = 4 * m + 1;
  const std::string overlap = "range lists overlap 0";
  const std::string at_line_1 = "\t/gen/gen.c\t1";
  auto functions_naming_one_list = [&] (assembly &a) {
    debug_ranges_list (a, m);
    unit_over (a, 1, 4, code, span);
    for (size_t j = 0; j < n; j++)
      {
        entry (a, fn_ranges, "f" + std::to_string (j));
        a.word (0);
      }
    unit_end (a, 1);
    return std::vector<uint64_t>{ middle };
  };
  // The bound holds for the run, not for each unit: every unit is
  // looked up, and each unit's function names the one list from the
  // unit's own base.
  auto functions_of_many_units_naming_one_list = [&] (assembly &a) {
    debug_ranges_list (a, m);
    std::vector<uint64_t> pcs;
    for (size_t j = 0; j < n; j++)
      {
        unit_over (a, j, 4, code + j * span, span);
        entry (a, fn_ranges, "f" + std::to_string (j));
        a.word (0);
        unit_end (a, j);
        pcs.push_back (middle + j * span);
      }
    return pcs;
  };
  // The COUNT functions of the first unit, and the call inlined in each,
  // name lists of their own; the function of a unit after it names one
  // more.  Their functions read the whole section, as optimised code's may
  // read most of it.
  auto functions_and_calls_naming_lists_of_their_own = [&] (size_t count) {
    return [count] (assembly &a) {
      const uint64_t first_span = 4 * count + 4;
      a.section (".debug_ranges");
      for (size_t j = 0; j < count; j++)
        for (uint64_t v : { 4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3,
                            uint64_t (0), uint64_t (0), 4 * j + 2, 4 * j + 3,
                            uint64_t (0), uint64_t (0) })
          a.quad (v);
      for (uint64_t v : { 0, 1, 0, 0 })
        a.quad (v);
      unit_over (a, 1, 4, code, first_span);
      std::vector<uint64_t> pcs;
      for (size_t j = 0; j < count; j++)
        {
          entry (a, fn_ranges_parent, "f" + std::to_string (j));
          a.word (static_cast<uint32_t> (80 * j));
          call (a, call_ranges, j, static_cast<uint32_t> (80 * j + 48));
          a.bytes ({ 0 });
          pcs.insert (pcs.end (), { code + 4 * j, code + 4 * j + 2 });
        }
      unit_end (a, 1);
      unit_over (a, 2, 4, code + first_span, first_span);
      entry (a, fn_ranges, "h");
      a.word (static_cast<uint32_t> (80 * count));
      unit_end (a, 2);
      pcs.push_back (code + first_span);
      return pcs;
    };
  };
  // Units that each name one list many times, looked up by threads of
  // their own at once: the bytes each thread may read are what the
  // module has left as it goes, not what was left when it began, so
  // together they keep no more than one thread would.
  const size_t apart = 8, long_list = 2000;
  auto units_each_naming_one_list_many_times = [&] (assembly &a) {
    debug_ranges_list (a, long_list);
    std::vector<uint64_t> pcs;
    for (size_t j = 0; j < apart; j++)
      {
        unit_over (a, j, 4, code + j * (4 * long_list + 4), 4 * long_list + 4);
        for (size_t k = 0; k < 10; k++)
          {
            entry (a, fn_ranges, "f" + std::to_string (j) + "_" + std::to_string (k));
            a.word (0);
          }
        unit_end (a, j);
        pcs.push_back (code + j * (4 * long_list + 4));
      }
    return pcs;
  };
  const frame_list f0_and_its_call
    = { "f0" + at_line_1, "g0" + at_line_1, "f0\t/gen/gen.c\t7" };
  struct
  {
    const char *name;
    // Writes the units and lists; the addresses to look up.
    std::function<std::vector<uint64_t> (assembly &)> build;
    // The function ranges kept: between these.
    size_t kept_min, kept_max;
    // Every message reported, each as often as it may be.
    std::set<std::string> messages;
    // The frames of the first lookups; empty: the innermost frame of the
    // first names a function whose ranges were kept.
    frame_list first_answers;
    lookups how = lookups::once;
    // The sections read from fenced copies, not through the ELF reader.
    bool apart = false;
  } cases[] = {
    { "DWARF 4 functions naming one list", functions_naming_one_list, 1,
      refused_max, { overlap }, {} },
    { "inlined calls of one function naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        unit_over (a, 1, 4, code, span);
        outer (a, span);
        for (size_t j = 0; j < n; j++)
          call (a, call_ranges, j);
        a.bytes ({ 0 });
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    { "DWARF 5 functions naming one list by index",
      [&] (assembly &a) {
        rnglists_list (a, m);
        unit_over (a, 1, 5, code, span);
        for (size_t j = 0; j < n; j++)
          {
            entry (a, fn_rnglistx, "f" + std::to_string (j));
            a.uleb (0);
          }
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    // Each call inlined in the one before it: a chain as deep as entries
    // may nest.
    { "inlined calls nested in each other naming one list",
      [&] (assembly &a) {
        debug_ranges_list (a, m);
        unit_over (a, 1, 4, code, span);
        outer (a, span);
        for (size_t j = 0; j < n; j++)
          call (a, call_ranges_parent, j);
        for (size_t j = 0; j <= n; j++)
          a.bytes ({ 0 });
        unit_end (a, 1);
        return std::vector<uint64_t>{ middle };
      },
      1, refused_max, { overlap }, {} },
    { "functions of many units naming one list",
      functions_of_many_units_naming_one_list, 1, refused_max, { overlap },
      {} },
    // A number that runs to the section's end is read to there, once
    // for each unit until the bytes left are used up.
    { "functions of many units naming a list whose number does not end",
      [&] (assembly &a) {
        rnglists_header (a);
        a.bytes ({ 4 });
        for (size_t i = 0; i < 4 * m; i++)
          a.bytes ({ 0x80 });
        a.label (".Lrnglists_end");
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            unit_over (a, j, 5, code + j * span, span);
            entry (a, fn_rnglistx, "f" + std::to_string (j));
            a.uleb (0);
            unit_end (a, j);
            pcs.push_back (code + j * span);
          }
        return pcs;
      },
      0, 0,
      { "LEB128 overflows uint64_t in .debug_rnglists at 17 0",
        "DWARF underflow in .debug_rnglists at 17 0", overlap },
      { at_line_1, at_line_1 } },
    { "functions naming lists of their own",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (size_t j = 0; j < n; j++)
          for (uint64_t v : { 4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3,
                              uint64_t (0), uint64_t (0) })
            a.quad (v);
        unit_over (a, 1, 4, code, span);
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (static_cast<uint32_t> (48 * j));
            pcs.insert (pcs.end (), { code + 4 * j, code + 4 * j + 2 });
          }
        unit_end (a, 1);
        return pcs;
      },
      2 * n, 2 * n, {}, { "f0" + at_line_1, "f0" + at_line_1, "f1" + at_line_1 } },
    // Each unit's ranges come from the list its function names; every
    // unit is looked up.
    { "units naming their function's list",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (size_t j = 0; j < n; j++)
          for (uint64_t v : { 0, 4, 8, 12, 0, 0 })
            a.quad (v);
        std::vector<uint64_t> pcs;
        for (size_t j = 0; j < n; j++)
          {
            unit_start (a, static_cast<int> (j), 4, cu_ranges);
            a.quad (code + 16 * j);
            a.word (static_cast<uint32_t> (48 * j));
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (static_cast<uint32_t> (48 * j));
            unit_end (a, j);
            pcs.insert (pcs.end (), { code + 16 * j, code + 16 * j + 8 });
          }
        return pcs;
      },
      2 * n, 2 * n, {}, { "f0" + at_line_1, "f0" + at_line_1, "f1" + at_line_1 } },
    // Each read of a unit is held to what was left when the first began,
    // and the unit is charged once: the first unit is read eight or six
    // times, which would use up four times the section, and the second
    // is read after.
    { "functions and calls naming lists of their own, threads racing",
      functions_and_calls_naming_lists_of_their_own (n), 3 * n + 1,
      3 * n + 1, {}, f0_and_its_call, lookups::racing_threads },
    // Threads that race to read one large unit each keep what they read
    // in memory of their own, not in a page for each record.
    { "one large unit that most lists name, threads racing",
      functions_and_calls_naming_lists_of_their_own (10 * n), 30 * n + 1,
      30 * n + 1, {}, f0_and_its_call, lookups::racing_threads },
    { "functions and calls naming lists of their own, read six times",
      functions_and_calls_naming_lists_of_their_own (n), 3 * n + 1, 3 * n + 1,
      {}, f0_and_its_call, lookups::read_six_times },
    // The bound holds in threaded mode, over a unit and over the run; a
    // read of a unit read before is held to it too.
    { "DWARF 4 functions naming one list, threaded",
      functions_naming_one_list, 1, refused_max, { overlap }, {},
      lookups::threaded },
    { "DWARF 4 functions naming one list, read six times",
      functions_naming_one_list, 1, refused_max, { overlap }, {},
      lookups::read_six_times },
    { "functions of many units naming one list, threaded",
      functions_of_many_units_naming_one_list, 1, refused_max, { overlap },
      {}, lookups::threaded },
    { "units each naming one list many times, threads apart",
      units_each_naming_one_list_many_times, long_list, 4 * long_list,
      { overlap }, {}, lookups::threads_apart },
    // f0's list holds one range and runs to the section's end: the unit
    // keeps no function, f1 after it included.
    { "a function list that fails part-way",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (uint64_t v : { 0x80, 0x88, 0x98 })
          a.quad (v);
        unit_over (a, 1, 4, code, span);
        entry (a, fn_ranges, "f0");
        a.word (0);
        entry (a, fn_low_high, "f1");
        a.quad (code + 0x90);
        a.quad (0x10);
        unit_end (a, 1);
        return std::vector<uint64_t>{ code + 0x80, code + 0x94 };
      },
      0, 0, { "DWARF underflow in .debug_ranges at 24 0" },
      { at_line_1, at_line_1 } },
    // f0 to f3 name the terminated list at 0, which leaves more bytes
    // than lie from f4's list at 80 to the section's end: that list is
    // read to the end and no further.
    { "a list that runs to its section's end",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (uint64_t i = 0; i < 4; i++)
          {
            a.quad (0x10 * i);
            a.quad (0x10 * i + 8);
          }
        for (uint64_t v : { 0, 0, 0x90, 0x98, 0xa0 })
          a.quad (v);
        unit_over (a, 1, 4, code, span);
        for (size_t j = 0; j < 5; j++)
          {
            entry (a, fn_ranges, "f" + std::to_string (j));
            a.word (j < 4 ? 0 : 80);
          }
        unit_end (a, 1);
        return std::vector<uint64_t>{ code + 0x90 };
      },
      0, 0, { "DWARF underflow in .debug_ranges at 104 0" }, { at_line_1 },
      lookups::once, true },
    // f0 to f3 use up the bytes of the list they name; f4 is refused, and
    // the call inlined in it belongs to the unit.
    { "a refused function with a call inlined in it",
      [&] (assembly &a) {
        a.section (".debug_ranges");
        for (uint64_t i = 0; i < 4; i++)
          {
            a.quad (0x80 + 0x10 * i);
            a.quad (0x88 + 0x10 * i);
          }
        a.quad (0);
        a.quad (0);
        unit_over (a, 1, 4, code, span);
        for (size_t j = 0; j < 5; j++)
          {
            entry (a, fn_ranges_parent, "f" + std::to_string (j));
            a.word (0);
            entry (a, call_low_high, "g" + std::to_string (j));
            a.quad (code + 0x80 + 0x10 * j);
            a.quad (8);
            a.bytes ({ 1, 7, 0 });
          }
        unit_end (a, 1);
        return std::vector<uint64_t>{ code + 0xc0, code + 0xc4 };
      },
      21, 21, { overlap }, { "g4" + at_line_1, "g4" + at_line_1 } },
  };
  for (const auto &c : cases)
    {
      SCOPED_TRACE (c.name);
      assembly a;
      abbreviations (a);
      std::vector<uint64_t> pcs = c.build (a);
      line_table (a, code, n * span);
      reading got = assemble_and_look_up (a.text, pcs, c.how, c.apart);
      ASSERT_NE (got.module, nullptr);
      const size_t lists = got.module->sections.size[DEBUG_RANGES]
                           + got.module->sections.size[DEBUG_RNGLISTS];
      // Unit ranges read their lists once, function ranges up to four
      // times over, at each read of a unit; threads reading units of
      // their own at once may each read a list, and one cut short, before
      // they find the bytes taken.
      EXPECT_LE (backtrace_range_list_bytes,
                 5 * lists * got.reads + 2 * lists * got.threads_apart);
      const size_t kept = ranges_kept (got.module);
      EXPECT_GE (kept, c.kept_min);
      EXPECT_LE (kept, c.kept_max);
      EXPECT_EQ (std::set<std::string> (got.messages.begin (),
                                        got.messages.end ()),
                 c.messages);
      // Reported once for each read of a unit whose lists did not fit.
      EXPECT_LE (std::count (got.messages.begin (), got.messages.end (),
                             overlap),
                 static_cast<std::ptrdiff_t> (got.module->units_count
                                              * got.reads));
      // A threaded state maps no more than a single-threaded state for
      // each read that may run at once, and one more for the pages the
      // reads' pools keep apart.
      const size_t readers = std::max (got.reads, got.threads_apart);
      if (c.how != lookups::once)
        EXPECT_LE (got.threaded_mapped, (readers + 1) * got.single_mapped)
          << "mapped at most " << got.threaded_mapped << " bytes, "
          << got.single_mapped << " for a single-threaded state";
      if (c.how == lookups::threads_apart)
        {
          // Which units keep their functions depends on which thread
          // came first; the lists kept hold at most four.
          size_t named = 0;
          for (const frame_list &answer : got.passes.back ())
            named += !answer.empty () && answer[0][0] != '\t';
          EXPECT_GE (named, 1u);
          EXPECT_LE (named, 4u);
          continue;
        }
      if (c.how != lookups::once)
        for (size_t k = 0; k < got.passes.size (); k++)
          {
            const answer_list &pass = got.passes[k];
            ASSERT_LE (pass.size (), got.single.size ());
            size_t differing = 0, first = 0;
            for (size_t i = 0; i < pass.size (); i++)
              if (pass[i] != got.single[i] && differing++ == 0)
                first = i;
            EXPECT_EQ (differing, 0u)
              << "pass or thread " << k << ", first at " << std::hex
              << pcs[first] << ": "
              << (pass[first].empty () ? "" : pass[first][0]);
          }
      ASSERT_FALSE (got.frames.empty ());
      if (!c.first_answers.empty ())
        EXPECT_EQ (frame_list (got.frames.begin (),
                               got.frames.begin ()
                                 + std::min (got.frames.size (),
                                             c.first_answers.size ())),
                   c.first_answers);
      else
        {
          const std::string &first = got.frames[0];
          EXPECT_NE (first[0], '\t') << first;
          EXPECT_EQ (first.substr (first.find ('\t')), at_line_1) << first;
        }
    }
}

// A unit whose DWARF 4 ranges leave one byte between them holds that
// byte, which its function spans: the lookup there names the function.
TEST (range_lists, a_unit_holds_the_byte_between_its_ranges)
{
  if (!tools_present ())
    GTEST_SKIP () << "llvm-mc missing";
  assembly a;
  abbreviations (a);
  a.section (".debug_ranges");
  for (uint64_t v : { 0x1000, 0x1010, 0x1011, 0x1080, 0, 0 })
    a.quad (v);
  unit_start (a, 1, 4, cu_ranges);
  a.quad (0);
  a.word (0);
  entry (a, fn_low_high, "f");
  a.quad (0x1000);
  a.quad (0x80);
  unit_end (a, 1);
  line_table (a, 0x1000, 0x80);
  reading got = assemble_and_look_up (a.text, { 0x100f, 0x1010, 0x1011 });
  ASSERT_NE (got.module, nullptr);
  EXPECT_EQ (got.messages, std::vector<std::string> ());
  EXPECT_EQ (got.frames, frame_list (3, "f\t/gen/gen.c\t1"));
}
