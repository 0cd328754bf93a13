// The match copy the decoders share: every distance that overlaps a word
// of the copy, with room for whole words and ending on the last byte it
// may write.

#include "backtrace/internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST (backtrace_copy_match, overlapping_distances_with_and_without_room)
{
  const size_t lens[] = { 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 258 };
  for (size_t dist = 1; dist <= 40; dist++)
    for (size_t len : lens)
      for (size_t room : { size_t (0), size_t (15), size_t (16), size_t (64) })
        {
          SCOPED_TRACE ("distance " + std::to_string (dist) + ", length "
                        + std::to_string (len) + ", room "
                        + std::to_string (room));
          // DIST bytes of history, the copy, ROOM bytes it may spoil, then
          // bytes that it must leave alone.
          const size_t guard = 32;
          std::vector<unsigned char> buf (dist + len + room + guard, 0xee);
          for (size_t i = 0; i < dist; i++)
            buf[i] = static_cast<unsigned char> (i * 37 + 1);
          std::vector<unsigned char> expected (buf.begin (),
                                               buf.begin () + dist + len);
          for (size_t i = dist; i < dist + len; i++)
            expected[i] = expected[i - dist];
          unsigned char *op = buf.data () + dist;
          const unsigned char *limit = op + len + room;
          EXPECT_EQ (backtrace_copy_match (op, limit, dist, len), op + len);
          EXPECT_TRUE (std::equal (expected.begin (), expected.end (),
                                   buf.begin ()));
          for (size_t i = dist + len + room; i < buf.size (); i++)
            ASSERT_EQ (buf[i], 0xee) << "written at " << i - dist - len;
        }
}
