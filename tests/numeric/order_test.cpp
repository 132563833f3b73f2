// Stable ordering with companion lists, and the hand-over of results to the calculator.
#include "numeric/order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zeltra::numeric {
namespace {

TEST(Order, DescendingKeepsEqualKeysInInputOrderWithTheirCompanions) {
  float key[] = {3, 5, 5, 1};
  int tag[] = {10, 20, 30, 40};
  float freq[] = {0.5F, 1.5F, 2.5F, 3.5F};
  int loc[] = {7, 8, 9, 6};
  order(-1, 4, 4, key, tag, freq, loc);
  EXPECT_EQ(std::vector<float>(key, key + 4), (std::vector<float>{5, 5, 3, 1}));
  EXPECT_EQ(std::vector<int>(tag, tag + 4), (std::vector<int>{20, 30, 10, 40}));
  EXPECT_EQ(std::vector<float>(freq, freq + 4), (std::vector<float>{1.5F, 2.5F, 0.5F, 3.5F}));
  EXPECT_EQ(std::vector<int>(loc, loc + 4), (std::vector<int>{8, 9, 7, 6}));
}

TEST(Order, AscendingIsStableToo) {
  float key[] = {2, 1, 2, 0, 1};
  int tag[] = {1, 2, 3, 4, 5};
  order(1, 2, 5, key, tag);
  EXPECT_EQ(std::vector<float>(key, key + 5), (std::vector<float>{0, 1, 1, 2, 2}));
  EXPECT_EQ(std::vector<int>(tag, tag + 5), (std::vector<int>{4, 2, 5, 1, 3}));
}

TEST(Order, NumberOfListsIsClamped) {
  float key[] = {1, 2, 3};
  int a[] = {1, 2, 3}, b[] = {4, 5, 6}, c[] = {7, 8, 9};
  order(-1, 0, 3, key, a, b, c);  // 0 counts as 1: the key alone
  EXPECT_EQ(std::vector<float>(key, key + 3), (std::vector<float>{3, 2, 1}));
  EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{1, 2, 3}));
  order(1, 7, 3, key, a, b, c);  // 7 counts as 4: all of them
  EXPECT_EQ(std::vector<float>(key, key + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(std::vector<int>(c, c + 3), (std::vector<int>{9, 8, 7}));
}

// Ascending, a comparison with a NaN counts as "comes after" from either side: a NaN moves in
// front of the first entry before it, and a later key stops in front of a NaN. Descending, the
// comparisons are false: a NaN never moves, and a key passes it only on its way to a smaller key.
TEST(Order, NanRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float up[] = {2, nan, 1, 3};
  int tag[] = {1, 2, 3, 4};
  order(1, 2, 4, up, tag);
  EXPECT_EQ(std::vector<int>(tag, tag + 4), (std::vector<int>{3, 4, 2, 1}));
  float down[] = {2, nan, 1, 3};
  int tag2[] = {1, 2, 3, 4};
  order(-1, 2, 4, down, tag2);
  EXPECT_EQ(std::vector<int>(tag2, tag2 + 4), (std::vector<int>{4, 1, 2, 3}));
}

}  // namespace
}  // namespace zeltra::numeric
