// The main of every GoogleTest executable of the project: the listener
// described in tests/unit/test-support.h turns a skip into a failure when
// CI=true.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class skip_fails_under_ci : public ::testing::EmptyTestEventListener
{
  // Called before the result printer sees the test, so the report and the
  // exit status both show the failure.
  void OnTestEnd (const ::testing::TestInfo &info) override
  {
    if (info.result ()->Skipped ())
      ADD_FAILURE () << "skipped under CI=true, where every test must run";
  }
};

} // namespace

int
main (int argc, char **argv)
{
  ::testing::InitGoogleMock (&argc, argv);
  const char *ci = getenv ("CI");
  if (ci && strcmp (ci, "true") == 0)
    ::testing::UnitTest::GetInstance ()->listeners ().Append (
      new skip_fails_under_ci);
  return RUN_ALL_TESTS ();
}
