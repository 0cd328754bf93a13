// Writing a JSON document of 100,000 diagnostic-like objects compact,
// against python3's json.dumps of the same tree in the same run.  The
// figure to read is the ratio_to_python counter (time per document here
// over python's); the two texts must be identical, or the run is refused.

#include "json.h"
#include "pretty-print.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

// Sets the size of both trees: make_tree receives it directly and the script as its first
// argument.
const int object_count = 100000;

// The caller deletes only the returned array; every nested object and array is handed to its
// parent.
json::array *
make_tree (int n)
{
  json::array *top = new json::array ();
  char buf[64];
  for (int i = 0; i < n; i++)
    {
      // Members go in the same order as in the script's dictionary, which json.dumps preserves.
      // Changing a key, value or position on one side only makes the texts differ and the run is
      // refused.
      json::object *diag = new json::object ();
      diag->set_string ("kind", i % 3 ? "warning" : "error");
      snprintf (buf, sizeof buf, "message number %d about 'x'", i);
      diag->set_string ("message", buf);
      snprintf (buf, sizeof buf, "-Wopt%d", i % 7);
      diag->set_string ("option", buf);
      diag->set ("children", new json::array ());
      diag->set_integer ("column-origin", 1);
      json::object *caret = new json::object ();
      snprintf (buf, sizeof buf, "src/file%d.c", i % 13);
      caret->set_string ("file", buf);
      caret->set_integer ("line", i % 1000 + 1);
      caret->set_integer ("display-column", i % 80 + 1);
      caret->set_integer ("byte-column", i % 80 + 1);
      caret->set_integer ("column", i % 80 + 1);
      json::object *location = new json::object ();
      location->set ("caret", caret);
      json::array *locations = new json::array ();
      locations->append (location);
      diag->set ("locations", locations);
      diag->set_bool ("escape-source", false);
      top->append (diag);
    }
  return top;
}

// The text to compare is made by a first dump outside the timing; the printed figure is the mean
// of five further dumps. Building the tree and writing the file are not timed.
const char python_script[]
  = "import json, sys, time\n"
    "n = int(sys.argv[1])\n"
    "tree = [{'kind': 'warning' if i % 3 else 'error',\n"
    "         'message': \"message number %d about 'x'\" % i,\n"
    "         'option': '-Wopt%d' % (i % 7), 'children': [], 'column-origin': 1,\n"
    "         'locations': [{'caret': {'file': 'src/file%d.c' % (i % 13),\n"
    "                                  'line': i % 1000 + 1,\n"
    "                                  'display-column': i % 80 + 1,\n"
    "                                  'byte-column': i % 80 + 1,\n"
    "                                  'column': i % 80 + 1}}],\n"
    "         'escape-source': False} for i in range(n)]\n"
    "out = json.dumps(tree)\n"
    "runs = 5\n"
    "start = time.perf_counter()\n"
    "for _ in range(runs):\n"
    "    json.dumps(tree)\n"
    "print((time.perf_counter() - start) / runs)\n"
    "open(sys.argv[2], 'w').write(out)\n";

// Seconds per json.dumps of the tree, with its text in *TEXT; negative
// when python3 cannot run.
double
python_seconds (std::string *text)
{
  char dir[] = "/tmp/zaf-json-bench-XXXXXX";
  if (!mkdtemp (dir))
    return -1;
  std::string script = std::string (dir) + "/dumps.py", out = std::string (dir) + "/out";
  // The temporary stream closes here, so the script is complete before python3 starts.
  std::ofstream (script) << python_script;
  std::string cmd = "python3 " + script + " " + std::to_string (object_count) + " " + out;
  double seconds = -1;
  if (FILE *p = popen (cmd.c_str (), "r"))
    {
      if (fscanf (p, "%lf", &seconds) != 1)
        seconds = -1;
      // The script prints its time before it writes the text, so a failed write still leaves a
      // number in the pipe; the exit status catches that case.
      if (pclose (p) != 0)
        seconds = -1;
    }
  std::stringstream content;
  content << std::ifstream (out).rdbuf ();
  *text = content.str ();
  // The text has been read by now. Both files must go first, as rmdir removes only an empty
  // directory.
  unlink (script.c_str ());
  unlink (out.c_str ());
  rmdir (dir);
  return seconds;
}

void
bm_write_compact (benchmark::State &state)
{
  json::array *tree = make_tree (object_count);
  std::string python_text;
  // Measured once, before the loop, and used as the fixed reference for all iterations.
  double python = python_seconds (&python_text);
  if (python <= 0)
    {
      delete tree;
      state.SkipWithError ("python3 is not available");
      return;
    }
  double total = 0;
  int64_t runs = 0;
  std::string mine;
  for (auto _ : state)
    {
      auto start = std::chrono::steady_clock::now ();
      // A fresh printer each time, so the text holds one document only. Its construction is timed,
      // but its destruction comes after the clock is read.
      pretty_printer pp;
      tree->print (&pp, false);
      const char *text = pp_formatted_text (&pp);
      benchmark::DoNotOptimize (text);
      std::chrono::duration<double> d = std::chrono::steady_clock::now () - start;
      total += d.count ();
      ++runs;
      // Only the first document is kept, copied while the printer still exists and after the time
      // was taken.
      if (mine.empty ())
        mine = text;
    }
  delete tree;
  // Byte for byte, spacing included. This also covers a loop that never ran: the empty text
  // differs, so the division by runs below is not reached.
  if (mine != python_text)
    {
      state.SkipWithError ("the two documents differ");
      return;
    }
  // Mean seconds per document on both sides; below 1 means this writer is faster.
  state.counters["ratio_to_python"] = (total / runs) / python;
}
BENCHMARK (bm_write_compact)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN ();
