// The character tables against the C library's classification in the C
// locale, and the cases that differ from it.

#include "utility/safe-ctype.h"

#include <gtest/gtest.h>

#include <cctype>

// The C functions promise only zero or nonzero, so !! brings both sides to 0 or 1 before they are
// compared. The range stops at 127 because bytes from 128 up are held to fixed values in the next
// test.
TEST (safe_ctype, matches_c_locale_for_ascii)
{
  for (int c = 0; c < 128; ++c)
    {
      SCOPED_TRACE (c);
      EXPECT_EQ (!!ISALPHA (c), !!isalpha (c));
      EXPECT_EQ (!!ISALNUM (c), !!isalnum (c));
      EXPECT_EQ (!!ISBLANK (c), !!isblank (c));
      EXPECT_EQ (!!ISCNTRL (c), !!iscntrl (c));
      EXPECT_EQ (!!ISDIGIT (c), !!isdigit (c));
      EXPECT_EQ (!!ISGRAPH (c), !!isgraph (c));
      EXPECT_EQ (!!ISLOWER (c), !!islower (c));
      EXPECT_EQ (!!ISPRINT (c), !!isprint (c));
      EXPECT_EQ (!!ISPUNCT (c), !!ispunct (c));
      EXPECT_EQ (!!ISSPACE (c), !!isspace (c));
      EXPECT_EQ (!!ISUPPER (c), !!isupper (c));
      EXPECT_EQ (!!ISXDIGIT (c), !!isxdigit (c));
      // Case mapping is compared by value, so a character without a counterpart, such as '1', must
      // come back unchanged.
      EXPECT_EQ (TOUPPER (c), toupper (c));
      EXPECT_EQ (TOLOWER (c), tolower (c));
      EXPECT_EQ (!!ISIDST (c), !!(isalpha (c) || c == '_'));
      // hex_p is compared without !!, so it must yield exactly 0 or 1, not some other nonzero
      // value.
      EXPECT_EQ (hex_p (c), !!isxdigit (c));
    }
}

TEST (safe_ctype, high_bytes_have_no_class)
{
  for (int c = 128; c < 256; ++c)
    {
      SCOPED_TRACE (c);
      EXPECT_EQ (_sch_istable[c], 0);
      EXPECT_EQ (TOUPPER (c), c);
      EXPECT_EQ (TOLOWER (c), c);
      // 99 marks a byte that is no hex digit; it lies above the digit values 0 to 15.
      EXPECT_EQ (_hex_value[c], 99);
    }
}

TEST (safe_ctype, preprocessor_classes)
{
  // NUL is a control and a non-vertical space, not a space.
  EXPECT_TRUE (ISCNTRL ('\0'));
  EXPECT_TRUE (IS_NVSPACE ('\0'));
  EXPECT_FALSE (ISSPACE ('\0'));
  EXPECT_TRUE (ISIDST ('_'));
  EXPECT_TRUE (ISPUNCT ('_'));
  EXPECT_TRUE (IS_VSPACE ('\n') && IS_VSPACE ('\r'));
  EXPECT_FALSE (IS_VSPACE ('\f'));
  EXPECT_TRUE (IS_NVSPACE ('\f') && IS_NVSPACE ('\v') && IS_NVSPACE (' '));
  EXPECT_EQ (hex_value ('g'), 99u);
  EXPECT_EQ (hex_value (' '), 99u);
  EXPECT_EQ (hex_value ('F'), 15u);
  EXPECT_EQ (hex_value ('a'), 10u);
  EXPECT_EQ (hex_value ('7'), 7u);
  // Bits 12 to 15 must stay clear in all 256 entries.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ (_sch_istable[c] & 0xf000, 0);
}
