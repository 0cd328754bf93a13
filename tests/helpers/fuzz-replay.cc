// Feeds every file of a seed corpus to a fuzz target once, as an ordinary
// test: a crash that was fixed stays fixed.  Usage: NAME-replay DIRECTORY.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize (int *argc, char ***argv)
  __attribute__ ((weak));

int
main (int argc, char **argv)
{
  if (argc != 2)
    {
      fprintf (stderr, "usage: %s CORPUS-DIRECTORY\n", argv[0]);
      return 2;
    }
  std::vector<std::string> seeds;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator (argv[1], ec))
    if (entry.is_regular_file ())
      seeds.push_back (entry.path ().string ());
  // A target without seeds would pass here without ever running.
  if (seeds.empty ())
    {
      fprintf (stderr, "%s: no seeds in %s\n", argv[0], argv[1]);
      return 1;
    }
  std::sort (seeds.begin (), seeds.end ());
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize (&argc, &argv);
  for (const std::string &seed : seeds)
    {
      std::ifstream in (seed, std::ios::binary);
      std::vector<uint8_t> data ((std::istreambuf_iterator<char> (in)),
                                 std::istreambuf_iterator<char> ());
      fprintf (stderr, "replaying %s (%zu bytes)\n", seed.c_str (), data.size ());
      LLVMFuzzerTestOneInput (data.data (), data.size ());
    }
  fprintf (stderr, "%zu seeds replayed\n", seeds.size ());
  return 0;
}
