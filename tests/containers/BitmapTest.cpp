/*
 * Checks KaBitmap as a source of small integer identifiers: bits start clear, findAndSet claims
 * the lowest clear one and returns -1 when none is left, and clear gives one back. Sizes of 33, 40
 * and 70 bits take the bits past a single 32-bit word. The death test at the end runs misuse in
 * child processes and matches the expression text of the failed assertion.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AssertText.h"
#include "utility/KaBitmap.h"

namespace {

std::string displayed(const KaBitmap& bitmap) {
  testing::internal::CaptureStdout();
  bitmap.display();
  return testing::internal::GetCapturedStdout();
}

TEST(Bitmap, NewBitmapIsAllClearAndDisplaysAnEmptySet) {
  KaBitmap bitmap(40);
  EXPECT_EQ(bitmap.numClear(), 40);
  for (int n = 0; n < 40; n++) EXPECT_EQ(bitmap.test(n), 0) << n;
  EXPECT_EQ(displayed(bitmap), "KaBitmap::display(): 40 bits: set:\n\n");
}

TEST(Bitmap, DisplayListsSetBitsInIncreasingOrderAcrossWords) {
  KaBitmap bitmap(40);
  bitmap.set(35);
  bitmap.set(3);
  EXPECT_EQ(displayed(bitmap), "KaBitmap::display(): 40 bits: set:\n3,35,\n");
  EXPECT_EQ(bitmap.numClear(), 38);
  bitmap.clear(35);
  EXPECT_EQ(bitmap.test(35), 0);
  EXPECT_EQ(bitmap.test(3), 1);
}

TEST(Bitmap, FindAndSetHandsOutTheLowestFreeIdentifier) {
  KaBitmap bitmap(40);
  EXPECT_EQ(bitmap.findAndSet(), 0);
  EXPECT_EQ(bitmap.findAndSet(), 1);
  EXPECT_EQ(bitmap.findAndSet(), 2);
  bitmap.clear(1);
  EXPECT_EQ(bitmap.findAndSet(), 1);
  // Identifiers 0, 1 and 2 are taken by now; with 3 set by hand the search has to step over it and
  // return 4.
  bitmap.set(3);
  EXPECT_EQ(bitmap.findAndSet(), 4);
}

// 33 bits: the last identifier lives alone in the second word.
TEST(Bitmap, FullBitmapRefusesAndChangesNothingUntilABitIsFreed) {
  KaBitmap bitmap(33);
  for (int n = 0; n < 33; n++) ASSERT_EQ(bitmap.findAndSet(), n);
  EXPECT_EQ(bitmap.findAndSet(), -1);
  EXPECT_EQ(bitmap.numClear(), 0);
  for (int n = 0; n < 33; n++) EXPECT_EQ(bitmap.test(n), 1) << n;
  // Frees the one bit of the second word while the first word is full, so the search has to get
  // past a word without a clear bit.
  bitmap.clear(32);
  EXPECT_EQ(bitmap.findAndSet(), 32);
  EXPECT_EQ(bitmap.findAndSet(), -1);
}

TEST(Bitmap, SelfTestPassesAndLeavesTheBitmapAllClear) {
  for (int bits : {32, 70}) {
    KaBitmap bitmap(bits);
    bitmap.selfTest();
    EXPECT_EQ(bitmap.numClear(), bits);
    EXPECT_EQ(bitmap.findAndSet(), 0);
  }
}

struct BitmapDeath {
  const char* name;
  std::function<void()> run;
  const char* expr;
};

TEST(BitmapDeathTest, MisuseStopsWithTheExpressionText) {
  const BitmapDeath cases[] = {
      {"no bits", [] { KaBitmap b(0); }, "numBits > 0"},
      {"test past the end",
       [] {
         KaBitmap b(40);
         b.test(40);
       },
       "n >= 0 && n < numBits_"},
      {"set below zero",
       [] {
         KaBitmap b(40);
         b.set(-1);
       },
       "n >= 0 && n < numBits_"},
      {"clear past the end",
       [] {
         KaBitmap b(40);
         b.clear(40);
       },
       "n >= 0 && n < numBits_"},
      {"selfTest under 32 bits",
       [] {
         // The constructor accepts 20 bits; it is selfTest itself that runs into the range check
         // on n.
         KaBitmap b(20);
         b.selfTest();
       },
       "n >= 0 && n < numBits_"},
  };
  for (const BitmapDeath& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(), assertText(c.expr));
  }
}

}  // namespace
