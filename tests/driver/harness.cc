// The end-to-end harness: staged installation, hermetic runs, result
// normalisation, golden files and case tables.

#include "harness.h"
#include "sibling-log.h"

#include "../unit/test-support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace driver_harness
{

namespace
{

// These go into compiler_dir () and the tools below into tool_bin_dir () in each staged tree; the
// optional programs depend on the constructor's flags instead.
const char *const compilers[] = { "dremm", "dremmplus", "ferrq", "weldq" };
const char *const tools[] = { "as", "ld" };

// How long a run may take before the harness gives up on it.
const auto run_deadline = std::chrono::seconds (60);

// A file that cannot be opened reads as an empty string, so a run that started no sibling, and so
// left no log, compares equal to an expected "".
std::string
read_file (const std::string &path)
{
  std::ifstream in (path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf ();
  return s.str ();
}

void
copy_program (const std::string &from, const std::string &to)
{
  std::error_code ec;
  fs::create_directories (fs::path (to).parent_path ());
  // A hard link is cheapest; across file systems, a copy.
  fs::create_hard_link (from, to, ec);
  // Without an error code copy_file throws, so a program that can be neither linked nor copied
  // stops the test here.
  if (ec)
    fs::copy_file (from, to, fs::copy_options::overwrite_existing);
  chmod (to.c_str (), 0755);
}

// Lists one level only and marks directories with a trailing slash. The names are sorted because
// directory order is unspecified, and a directory that cannot be opened gives an empty list.
std::vector<std::string>
listing (const std::string &dir)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator (dir, ec))
    names.push_back (e.path ().filename ().string ()
                     + (e.is_directory () ? "/" : ""));
  std::sort (names.begin (), names.end ());
  return names;
}

void
replace_all (std::string &text, const std::string &from, const std::string &to)
{
  // An empty FROM matches at every position, so the loop below would insert TO without end. The
  // loop also steps over the text it has just inserted, so a TO that contains FROM is not replaced
  // again.
  if (from.empty ())
    return;
  for (size_t pos = 0; (pos = text.find (from, pos)) != std::string::npos;
       pos += to.size ())
    text.replace (pos, from.size (), to);
}

// The ways PATH appears in what a run leaves: as it is, between the
// double quotes of a -### listing, and quoted for the spec language (as
// in COLLECT_LTO_WRAPPER), also as the fake sibling's log escapes it.  A
// path that needs no quoting has one spelling.
std::vector<std::string>
spellings (const std::string &path)
{
  std::vector<std::string> out;
  for (const std::string &s : { path, listing_escaped (path), spec_quoted (path),
                                log_escaped (spec_quoted (path)) })
    if (std::find (out.begin (), out.end (), s) == out.end ())
      out.push_back (s);
  return out;
}

// In the replacement "$&" stands for the matched character, so "a.b" becomes "a\.b" and a
// directory name is matched literally inside a larger pattern.
std::string
regex_escaped (const std::string &text)
{
  return std::regex_replace (text, std::regex (R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Replaces temporary names and then the installation's directories, in
// each of their spellings, by placeholders; NAMES numbers the temporary
// names (by their last component) across calls.
std::string
normalise (const staged_install &install, std::string text,
           std::map<std::string, int> &names)
{
  std::string tmpdirs;
  for (const std::string &s : spellings (install.tmpdir))
    tmpdirs += (tmpdirs.empty () ? "" : "|") + regex_escaped (s);
  // Only the last component's "cc" and six characters are captured, so a suffix stays in the text:
  // TMPDIR/ccAb12Cd.o becomes @TMP1@.o.
  std::regex temp_name ("(?:" + tmpdirs + ")/(cc[A-Za-z0-9]{6})");
  std::string out;
  auto begin = std::sregex_iterator (text.begin (), text.end (), temp_name);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator (); ++it)
    {
      std::string name = (*it)[1];
      auto found = names.find (name);
      // The right side of the assignment is evaluated before names[name] inserts the entry, so the
      // first name gets 0 + 1 = 1, the second 2. A name seen before keeps its number.
      int n = found != names.end () ? found->second
                                    : (names[name] = static_cast<int> (names.size ()) + 1);
      out += text.substr (last, static_cast<size_t> (it->position ()) - last);
      out += "@TMP" + std::to_string (n) + "@";
      last = static_cast<size_t> (it->position () + it->length ());
    }
  out += text.substr (last);
  // The scratch directory comes last because the other three lie inside it; replaced first, it
  // would turn the work directory into "@S@/work". The temporary names were handled earlier
  // because their pattern needs the real tmpdir path.
  for (const auto &dir : { std::make_pair (install.tmpdir, "@TMPDIR@"),
                           std::make_pair (install.work, "@WORK@"),
                           std::make_pair (install.root, "@R@"),
                           std::make_pair (install.scratch, "@S@") })
    for (const std::string &s : spellings (dir.first))
      replace_all (out, s, dir.second);
  return out;
}

// Polls every 5 ms until PATH exists. Returns false when PID ends first or when the deadline
// passes.
bool
wait_for_file (const std::string &path, pid_t pid)
{
  auto deadline = std::chrono::steady_clock::now () + run_deadline;
  while (std::chrono::steady_clock::now () < deadline)
    {
      if (access (path.c_str (), F_OK) == 0)
        return true;
      int status;
      if (waitpid (pid, &status, WNOHANG) == pid)
        return false;
      std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
  return false;
}

} // namespace

// Builds the whole tree under one new scratch directory, which the destructor removes. The path
// members are set before any directory is made, since compiler_dir () and tool_bin_dir () derive
// their results from root.
staged_install::staged_install (unsigned optional)
{
  const char *tmp = getenv ("TMPDIR");
  std::string templ = std::string (tmp && *tmp ? tmp : "/tmp") + "/zaf-e2e-XXXXXX";
  if (!mkdtemp (&templ[0]))
    ADD_FAILURE () << "mkdtemp: " << strerror (errno);
  // Resolves symbolic links in TMPDIR, so that a path a program obtains from the system, for
  // example through getcwd, is spelled like the one normalise looks for.
  scratch = fs::canonical (templ).string ();
  root = scratch + "/R";
  tmpdir = scratch + "/tmp";
  work = scratch + "/work";
  path_dir = scratch + "/path";
  log_dir = scratch + "/log";
  for (const std::string &d : { root + "/bin", compiler_dir (), tool_bin_dir (),
                                root + "/lib/avr/lib", tmpdir, work, path_dir,
                                log_dir })
    fs::create_directories (d);

  copy_program (ZAF_PROGRAM, root + "/bin/zaf");
  for (const char *c : compilers)
    install_sibling (compiler_dir (), c);
  for (const char *t : tools)
    install_sibling (tool_bin_dir (), t);
  if (optional & WITH_HARROW)
    install_sibling (compiler_dir (), "harrow");
  if (optional & WITH_LTO_WRAPPER)
    install_sibling (compiler_dir (), "lto-wrapper");
  // The temporary stream creates the file and closes it at once, so the plugin is an empty file.
  if (optional & WITH_LTO_PLUGIN)
    std::ofstream (compiler_dir () + "/liblto_plugin.so");
}

// Passing an error code keeps a failed removal from throwing out of the destructor, which would
// end the test program.
staged_install::~staged_install ()
{
  std::error_code ec;
  fs::remove_all (scratch, ec);
}

std::string
staged_install::compiler_dir () const
{
  return root + "/lib/zaf/avr/14.2.0";
}

std::string
staged_install::tool_bin_dir () const
{
  return root + "/lib/avr/bin";
}

// One executable serves under all names: the fake sibling takes its name from the last component
// of argv[0], and that name selects its actions and heads its log record.
void
staged_install::install_sibling (const std::string &dir,
                                 const std::string &name) const
{
  copy_program (ZAF_FAKE_SIBLING, dir + "/" + name);
}

// run () makes path_dir the whole of PATH, so a program placed here is found by a PATH search but
// is not part of the installation.
void
staged_install::install_on_path (const std::string &name) const
{
  install_sibling (path_dir, name);
}

// LINK may contain placeholders such as @S@. A case reaches the driver through the link by naming
// it in options.program; create_symlink throws if the name already exists.
void
staged_install::link_driver (const std::string &link) const
{
  std::string path = expand (link);
  fs::create_directories (fs::path (path).parent_path ());
  fs::create_symlink (root + "/bin/zaf", path);
}

// TEXT is written as given: placeholders in it are not expanded, unlike the inputs that run_cases
// passes to write_file.
void
staged_install::write_device_spec (const std::string &mcu,
                                   const std::string &text) const
{
  fs::create_directories (compiler_dir () + "/device-specs");
  std::ofstream (compiler_dir () + "/device-specs/specs-" + mcu) << text;
}

// An absolute NAME is used as it is, any other is taken below the working directory. Missing
// parent directories are created, and an existing file is overwritten.
void
staged_install::write_file (const std::string &name,
                            const std::string &content) const
{
  std::string path = name[0] == '/' ? name : work + "/" + name;
  fs::create_directories (fs::path (path).parent_path ());
  std::ofstream (path, std::ios::binary) << content;
}

// Undoes normalise for the four directories, so a case can name paths before the scratch directory
// exists. The numbered @TMP placeholders are left alone.
std::string
staged_install::expand (const std::string &text) const
{
  std::string out = text;
  replace_all (out, "@TMPDIR@", tmpdir);
  replace_all (out, "@WORK@", work);
  replace_all (out, "@R@", root);
  replace_all (out, "@S@", scratch);
  return out;
}

// Whether quotes are needed depends on the real path, but the result keeps the placeholder. This
// gives the form a listing has after normalise, whatever characters TMPDIR contains.
std::string
staged_install::listing_word (const std::string &word) const
{
  std::string expanded = expand (word);
  return ::listing_word (expanded) == expanded ? word
                                              : "\"" + listing_escaped (word) + "\"";
}

// Like expand, but for text that already stands between the double quotes of a listing, so each
// directory is inserted in its escaped form.
std::string
staged_install::expand_listing (const std::string &text) const
{
  std::string out = text;
  replace_all (out, "@TMPDIR@", listing_escaped (tmpdir));
  replace_all (out, "@WORK@", listing_escaped (work));
  replace_all (out, "@R@", listing_escaped (root));
  replace_all (out, "@S@", listing_escaped (scratch));
  return out;
}

namespace
{

// The JSON or SARIF documents of a run with ARGS: standard error under a
// format that writes there, after the text diagnostics printed before the
// format's option took effect (the SARIF log is one line, what follows is
// the text of an internal error), else the regular files of the working
// directory that such a format names.
std::vector<std::string>
documents_of (const staged_install &install, const std::vector<std::string> &args,
              const run_result &r, bool *sarif)
{
  static const std::string option = "-fdiagnostics-format=";
  // The loop has no break, so the last such option in ARGS decides the format.
  std::string format;
  for (const std::string &a : args)
    if (a.compare (0, option.size (), option) == 0)
      format = a.substr (option.size ());
  *sarif = format.compare (0, 5, "sarif") == 0;
  size_t doc_start = 0;
  // Skips whole lines until one starts with '[' or '{': for "note\n[]" the start moves from 0 to
  // 5. A last line without a newline is not skipped, because npos + 1 would wrap to 0 and the
  // search would start over.
  while (doc_start < r.err.size () && r.err[doc_start] != '['
         && r.err[doc_start] != '{' && r.err.find ('\n', doc_start) != std::string::npos)
    doc_start = r.err.find ('\n', doc_start) + 1;
  std::string err_doc = r.err.substr (doc_start);
  std::vector<std::string> docs;
  if (format == "json" || format == "json-stderr")
    docs.push_back (err_doc);
  else if (format == "sarif-stderr" && err_doc.compare (0, 2, "{\"") == 0)
    docs.push_back (err_doc.substr (0, err_doc.find ('\n')));
  else if (format == "json-file" || format == "sarif-file")
    {
      const std::string suffix = *sarif ? ".sarif" : ".zaf.json";
      for (const std::string &name : r.work_files)
        {
          // The size test keeps the subtraction below from wrapping, and symlink_status does not
          // follow links, so a link with a matching name is not read as a document.
          std::string path = install.work + "/" + name;
          if (name.size () > suffix.size ()
              && name.compare (name.size () - suffix.size (), suffix.size (), suffix) == 0
              && fs::is_regular_file (fs::symlink_status (path)))
            docs.push_back (read_file (path));
        }
    }
  return docs;
}

// Every document holds no terminal control, raw or escaped, and every
// SARIF log validates against the schema.
void
check_documents (const staged_install &install, const std::vector<std::string> &args,
                 const run_result &r)
{
  // Set by documents_of before the first document is visited.
  bool sarif;
  for (const std::string &doc : documents_of (install, args, r, &sarif))
    {
      EXPECT_EQ (doc.find ('\x1b'), std::string::npos) << doc;
      EXPECT_EQ (doc.find ("\\u001b"), std::string::npos) << doc;
      if (!sarif || doc.empty ())
        continue;
      std::string errors = sarif_schema_errors (
        doc, std::string (ZAF_FIXTURES) + "/sarif/sarif-schema-2.1.0.json");
      // The answer "unavailable" is not counted as a failure; any other text that is not empty is.
      if (errors != "unavailable")
        EXPECT_EQ (errors, "") << doc;
    }
}

} // namespace

// Forks and executes the driver, waits for it within a deadline, ends its process group, and only
// then reads and normalises what it left. Failures of the harness itself are reported through
// ADD_FAILURE, so callers still get a result.
run_result
run (const staged_install &install, const std::vector<std::string> &args,
     const run_options &options)
{
  std::string program = install.expand (options.program.empty ()
                                          ? "@R@/bin/zaf"
                                          : options.program);
  std::vector<std::string> argv_text = { program };
  for (const std::string &a : args)
    argv_text.push_back (install.expand (a));

  // The hermetic environment: nothing of the host's but the sanitizers'
  // settings.
  std::string log = install.log_dir + "/children.log";
  std::string ready = install.log_dir + "/ready";
  std::vector<std::string> env_text
    = { "PATH=" + install.path_dir, "TMPDIR=" + install.tmpdir, "LANG=C",
        "HOME=" + install.work, "FAKE_SIBLING_LOG=" + log,
        "FAKE_SIBLING_READY=" + ready };
  if (!options.actions.empty ())
    env_text.push_back ("FAKE_SIBLING_ACTIONS=" + install.expand (options.actions));
  // A sanitized driver is checked as the tests are, leaks included.
  for (const char *v : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
    if (const char *value = getenv (v))
      env_text.push_back (std::string (v) + "=" + value);
  for (const std::string &e : options.env)
    env_text.push_back (install.expand (e));

  // These arrays point into argv_text and env_text, so neither vector nor its strings may change
  // from here until execve.
  std::vector<char *> argv, envp;
  for (std::string &a : argv_text)
    argv.push_back (&a[0]);
  argv.push_back (nullptr);
  for (std::string &e : env_text)
    envp.push_back (&e[0]);
  envp.push_back (nullptr);

  std::string out_path = install.log_dir + "/stdout";
  std::string err_path = install.log_dir + "/stderr";
  // Both must go before the fork: siblings append to the log, so old records would remain, and an
  // old ready file would end wait_for_file before any child had started.
  fs::remove (log);
  fs::remove (ready);

  std::string directory
    = options.directory.empty () ? install.work : install.expand (options.directory);
  std::string parent = fs::path (directory).parent_path ().string ();
  struct stat parent_status;
  bool parent_restored = false;
  // The mode is saved before the child can change it, and is put back later only if this stat
  // succeeded.
  if (options.parent_unsearchable || options.parent_unreadable)
    parent_restored = stat (parent.c_str (), &parent_status) == 0;

  pid_t pid = fork ();
  if (pid == 0)
    {
      // Its own process group, so whatever it leaves running can be ended.
      setpgid (0, 0);
      // The child leaves through _exit, so that buffers and exit handlers copied from the test
      // program are not run twice. Status 126 means no working directory, 125 that access to the
      // parent could not be given up, 127 that execve failed.
      if (chdir (directory.c_str ()) != 0)
        _exit (126);
      int in = open ("/dev/null", O_RDONLY);
      int out = open (out_path.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open (err_path.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2 (in, 0);
      dup2 (out, 1);
      dup2 (err, 2);
      // Ignored signals and the signal mask survive execve, so both are reset here; otherwise the
      // test runner's own settings would change how the driver behaves. The signals a case wants
      // ignored are set afterwards, so they win.
      for (int sig : { SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD, SIGQUIT })
        signal (sig, SIG_DFL);
      for (int sig : options.ignored_signals)
        signal (sig, SIG_IGN);
      sigset_t none;
      sigemptyset (&none);
      sigprocmask (SIG_SETMASK, &none, nullptr);
      // This comes after chdir and the opens, since those still have to resolve paths.
      if (options.parent_unsearchable && !lose_search_of_the_parent ())
        _exit (125);
      if (options.parent_unreadable && !lose_reading_of_the_parent ())
        _exit (125);
      execve (argv[0], argv.data (), envp.data ());
      _exit (127);
    }

  run_result result;
  if (pid < 0)
    {
      ADD_FAILURE () << "fork: " << strerror (errno);
      return result;
    }
  // Done in both processes, so the group exists before it is first signalled, whichever runs
  // first. If the child has already reached execve this call fails, but by then the child has made
  // the group itself.
  setpgid (pid, pid);
  if (options.send_signal)
    {
      // A sibling creates the ready file just before it sleeps, so a case that sends a signal
      // needs a sleep action. The signal goes to the driver alone, not to its group.
      if (wait_for_file (ready, pid))
        kill (pid, options.send_signal);
      else
        ADD_FAILURE () << "no child became ready";
    }

  auto deadline = std::chrono::steady_clock::now () + run_deadline;
  int status = 0;
  for (;;)
    {
      pid_t done = waitpid (pid, &status, WNOHANG);
      if (done == pid)
        break;
      if (std::chrono::steady_clock::now () > deadline)
        {
          ADD_FAILURE () << "the run did not end";
          // The negative pid reaches the whole group, siblings included; the blocking waitpid then
          // collects the driver.
          kill (-pid, SIGKILL);
          waitpid (pid, &status, 0);
          break;
        }
      std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
  if (options.await_children)
    {
      // The driver's group outlives it while any of its children runs.
      result.children_outlived = kill (-pid, 0) == 0;
      // Signal 0 delivers nothing and only tells whether the group still has a member. The driver
      // has been collected by now, so a member is something it left running. The wait shares the
      // deadline of the run.
      while (kill (-pid, 0) == 0 && std::chrono::steady_clock::now () < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
  // Ends what is left of the group before the log and the output files are read. When the group is
  // already empty the call just fails.
  kill (-pid, SIGKILL);
  // The mask drops the file type from st_mode: 040755 becomes 0755. Access has to be back before
  // the listings below and the removal of the tree.
  if (parent_restored)
    chmod (parent.c_str (), parent_status.st_mode & 07777);
  // 125 counts as a failed preparation only if a case asked for the restriction; otherwise it is
  // an ordinary exit status of the driver.
  if ((options.parent_unsearchable || options.parent_unreadable) && WIFEXITED (status)
      && WEXITSTATUS (status) == 125)
    {
      std::string why = why_search_cannot_be_lost ();
      ADD_FAILURE () << "the run could not be kept from "
                     << (options.parent_unreadable ? "reading " : "searching ") << parent
                     << (why.empty () ? "" : ": " + why);
    }

  // One map serves all three texts, so a temporary file has the same number in each. Numbers
  // follow first appearance, beginning with the children's log; changing the order of these calls
  // would renumber the golden files.
  std::map<std::string, int> names;
  // This is the raw wait status, to be taken apart with WIFEXITED, WTERMSIG and the like.
  result.status = status;
  result.log = normalise (install, read_file (log), names);
  result.err = normalise (install, read_file (err_path), names);
  result.out = normalise (install, read_file (out_path), names);
  result.work_files = listing (install.work);
  result.tmp_files = listing (install.tmpdir);
  // Must follow the listing of work_files, which documents_of searches for the formats that write
  // to a file.
  check_documents (install, args, result);
  return result;
}

// EXPECTED is either "@any@", which accepts everything, or "golden:" and a name below the driver
// fixtures, or the literal text.
void
expect_text (const std::string &what, const std::string &actual,
             const std::string &expected)
{
  if (expected == "@any@")
    return;
  static const std::string golden_prefix = "golden:";
  if (expected.compare (0, golden_prefix.size (), golden_prefix) != 0)
    {
      EXPECT_EQ (actual, expected) << what;
      return;
    }
  std::string path = std::string (ZAF_FIXTURES) + "/driver/"
                     + expected.substr (golden_prefix.size ());
  const char *update = getenv ("ZAF_UPDATE_GOLDENS");
  // In update mode the actual text becomes the golden file and nothing is compared. Any value
  // other than "1" leaves the comparison on.
  if (update && strcmp (update, "1") == 0)
    {
      std::ofstream (path, std::ios::binary) << actual;
      return;
    }
  // read_file returns "" for a missing file, so without this check an empty output would match a
  // golden file that does not exist.
  EXPECT_TRUE (fs::exists (path)) << what << ": no golden file " << path;
  EXPECT_EQ (actual, read_file (path)) << what << " against " << path;
}

void
run_cases (const std::vector<driver_case> &cases)
{
  for (const driver_case &c : cases)
    {
      SCOPED_TRACE (c.name);
      // Each case gets its own tree, removed at the end of the iteration, so no case sees
      // another's files.
      staged_install install (c.optional);
      for (const auto &input : c.inputs)
        install.write_file (install.expand (input.first),
                            install.expand (input.second));
      for (const auto &spec : c.device_specs)
        install.write_device_spec (spec.first, spec.second);
      // These paths are relative to the installation root, and a program that is not there is no
      // error.
      for (const std::string &program : c.removed)
        fs::remove (install.root + "/" + program);
      run_result r = run (install, c.args, c.options);

      if (c.killed_by)
        {
          // The termination signal has a meaning only for a process that a signal ended, hence the
          // second test before WTERMSIG.
          EXPECT_TRUE (WIFSIGNALED (r.status)) << "status " << r.status;
          if (WIFSIGNALED (r.status))
            EXPECT_EQ (WTERMSIG (r.status), c.killed_by);
        }
      else
        {
          EXPECT_TRUE (WIFEXITED (r.status)) << "status " << r.status;
          if (WIFEXITED (r.status))
            EXPECT_EQ (WEXITSTATUS (r.status), c.status);
        }
      expect_text ("standard output", r.out, c.out);
      expect_text ("standard error", r.err, c.err);
      expect_text ("children", r.log, c.children);

      // Builds the expected top-level listing: "a.c" stays "a.c", while "sub/b.c" counts as
      // "sub/". Inputs starting with '@' or '/' are left out, so one that does land in the working
      // directory has to be named in outputs.
      std::vector<std::string> files;
      for (const auto &input : c.inputs)
        if (input.first[0] == '@' || input.first[0] == '/')
          continue;
        else if (input.first.find ('/') == std::string::npos)
          files.push_back (input.first);
        else
          files.push_back (input.first.substr (0, input.first.find ('/') + 1));
      files.insert (files.end (), c.outputs.begin (), c.outputs.end ());
      // listing returns sorted names, and unique drops only neighbouring duplicates, such as
      // "sub/" from two inputs in one directory.
      std::sort (files.begin (), files.end ());
      files.erase (std::unique (files.begin (), files.end ()), files.end ());
      EXPECT_EQ (r.work_files, files) << "files in the working directory";
      EXPECT_EQ (r.tmp_files, std::vector<std::string> ())
        << "files in the temporary directory";
    }
}

} // namespace driver_harness
