// The point buffer, the style cell and the marker map.
#include "plot/plotbuf.h"

#include <gtest/gtest.h>

#include <string>

#include "plot/doplot.h"
#include "plot_fixture.h"

namespace zeltra::plot {
namespace {

TEST(PointStyle, KindsOfCell) {
  struct Case {
    PointStyle style;
    bool line, colour, character;
  };
  // A blank or empty cell means a line point, a small negative integer a colour, and one character
  // a marker letter. Other cells are read as an integer.
  const Case cases[] = {
      {PointStyle::line(), true, false, true},
      {PointStyle(""), true, false, true},
      {PointStyle("    "), true, false, true},
      {PointStyle(-4), false, true, false},
      {PointStyle(-1), false, true, false},
      {PointStyle(4), false, false, false},  // the bytes 04 00 00 00: a marker code
      {PointStyle(0), false, false, false},
      {PointStyle("A"), false, false, true},
      {PointStyle("AB"), false, false, false},  // read as an integer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.style.is_line(), c.line);
    EXPECT_EQ(c.style.is_colour(), c.colour);
    // The character column is compared only for cells that are neither line nor colour, so in the
    // first five rows it has no effect.
    if (!c.line && !c.colour) {
      EXPECT_EQ(c.style.is_character(), c.character);
    }
  }
  EXPECT_EQ(PointStyle(-4).as_integer(), -4);
  EXPECT_EQ(PointStyle("ABCDEF"), PointStyle("ABCD"));  // only four bytes are kept
}

// Colours follow k + 1 up to 8, then fall back to 1: code 4 gives symbol 11 in colour 5, code 8
// symbol 8 in colour 1. A dot's colour is its negated code from -1 to -8, otherwise 1; INT32_MIN
// has no positive int counterpart.
TEST(PointStyle, MarkerMapAndColours) {
  const int symbol[] = {0, 4, 7, 10, 11, 12, 5, 3, 8, 9};
  const int colour[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 1};
  for (int k = 0; k <= 9; ++k) {
    EXPECT_EQ(marker_symbol(k), symbol[k]) << k;
    EXPECT_EQ(marker_colour(k), colour[k]) << k;
  }
  EXPECT_EQ(marker_colour(INT32_MAX), 1);  // no overflow on k + 1
  EXPECT_EQ(dot_colour(-4), 4);
  EXPECT_EQ(dot_colour(-8), 8);
  EXPECT_EQ(dot_colour(-9), 1);
  EXPECT_EQ(dot_colour(INT32_MIN), 1);
}

using PointBufferTest = PlotTest;

TEST_F(PointBufferTest, FullBufferRefusesAndCounts) {
  for (int i = 0; i < kMaxPoints; ++i) doplpt(static_cast<float>(i), 1.0f);
  EXPECT_EQ(point_buffer.npt, kMaxPoints);
  EXPECT_EQ(point_buffer.ignpt, 0);
  doplpt(1.0f, 2.0f);
  doplch(3.0f, 4.0f, 5);
  EXPECT_EQ(point_buffer.npt, kMaxPoints);
  EXPECT_EQ(point_buffer.ignpt, 2);
  // The refused points overwrote nothing: the last slot still holds the x of the loop's final
  // pass.
  EXPECT_EQ(point_buffer.dopltx[kMaxPoints - 1], kMaxPoints - 1.0f);
}

// The limit is clamped to 0 ... kMaxPoints, and with a limit of 3 five points leave 3 stored and 2
// ignored. The buffer is global, so the fixture's SetUp has to restore maxpt for the next test.
TEST_F(PointBufferTest, LimitIsHeldToTheCapacity) {
  doplmx(20000);
  EXPECT_EQ(point_buffer.maxpt, kMaxPoints);
  doplot_buff(3);
  for (int i = 0; i < 5; ++i) doplot_point(1.0f, 1.0f);
  EXPECT_EQ(point_buffer.npt, 3);
  EXPECT_EQ(point_buffer.ignpt, 2);
  doplmx(-5);
  EXPECT_EQ(point_buffer.maxpt, 0);
}

TEST_F(PointBufferTest, PointsKeepTheirStyles) {
  doplch(1.0f, 2.0f, -4);
  doplot_char(3.0f, 4.0f, "A");
  doplpt(5.0f, 6.0f);
  EXPECT_EQ(point_buffer.npt, 3);
  // Each point has its style at its own index, so a colour cell does not spread to the points
  // after it.
  EXPECT_EQ(point_buffer.dopltl[0].as_integer(), -4);
  EXPECT_TRUE(point_buffer.dopltl[1].is_character());
  EXPECT_EQ(point_buffer.dopltl[1].character(), 'A');
  EXPECT_TRUE(point_buffer.dopltl[2].is_line());
  EXPECT_EQ(point_buffer.doplty[2], 6.0f);
}

}  // namespace
}  // namespace zeltra::plot
