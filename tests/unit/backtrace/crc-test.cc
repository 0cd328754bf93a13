// The CRC-32 and CRC-64 of the containers: their published check values,
// and a CRC continued over further bytes.

#include "backtrace/internal.h"

#include <gtest/gtest.h>

TEST (backtrace_crc, check_values_and_continuation)
{
  const unsigned char digits[] = "123456789";
  EXPECT_EQ (backtrace_crc32 (0, digits, 9), 0xCBF43926u);
  EXPECT_EQ (backtrace_crc64 (0, digits, 9), 0x995DC9BBDF1939FAull);
  EXPECT_EQ (backtrace_crc32 (backtrace_crc32 (0, digits, 4), digits + 4, 5), 0xCBF43926u);
  EXPECT_EQ (backtrace_crc64 (backtrace_crc64 (0, digits, 4), digits + 4, 5),
             0x995DC9BBDF1939FAull);
  EXPECT_EQ (backtrace_crc32 (0, digits, 0), 0u);
}
