#include "spectrum/kovtitle.h"

#include <gtest/gtest.h>

#include <string>

#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {
namespace {

class KovTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runheader = RunHeader{};
    histhdrs = HistHdrs{};
    runheader.runNumber = 1234;
    runheader.title = "Ag foil";
    histhdrs.htitle[0] = "Back";
    histhdrs.htitle[1] = "Forward";
    cspectctrl.title = "old title";
  }
  static std::string title() { return std::string(cspectctrl.title.trimmed()); }
};

TEST_F(KovTitleTest, SuffixesByEntry) {
  kov_title1(1);
  EXPECT_EQ(title(), "  1234: Ag foil  [H 1: Back]");
  EXPECT_EQ(cspectctrl.title.view().find('['), 17u) << "the suffix starts at column 18";
  kov_title();
  EXPECT_EQ(title(), "  1234: Ag foil");
  kov_title1(0);
  EXPECT_EQ(title(), "  1234: Ag foil");
  kov_title1(3);  // a blank histogram title
  EXPECT_EQ(title(), "  1234: Ag foil  [H 3: ]");
  kov_title1(12);  // beyond the store: no title to show
  EXPECT_EQ(title(), "  1234: Ag foil  [H12: ]");
  kov_title2(1, 2);
  EXPECT_EQ(title(), "  1234: Ag foil  [1 vs 2] ASY");
  kov_title2(10, 3);
  EXPECT_EQ(title(), "  1234: Ag foil  [10vs 3] ASY");
  kov_title2(2, 0);
  EXPECT_EQ(title(), "  1234: Ag foil  [H 2: Forward]");
  kov_title2(0, 2);
  EXPECT_EQ(title(), "  1234: Ag foil");
  kov_title4(1, 2, 3, 4);
  EXPECT_EQ(title(), "  1234: Ag foil  (1,2,3,4) RRF");
  kov_title4(12, 2, 0, 0);
  EXPECT_EQ(title(), "  1234: Ag foil  (12,2,0,0) RRF");
  kov_title4(0, 2, 3, 4);
  EXPECT_EQ(title(), "  1234: Ag foil");
}

TEST_F(KovTitleTest, RunNumberAndTitleLengths) {
  runheader.title = "";
  kov_title1(1);
  EXPECT_EQ(title(), "  1234:   [H 1: Back]");
  EXPECT_EQ(cspectctrl.title.view().find('['), 10u) << "suffix at column 10 after a blank title";
  runheader.runNumber = 0;
  kov_title1(1);
  EXPECT_EQ(title(), "      :   [H 1: Back]");
  runheader.runNumber = -42;
  kov_title();
  EXPECT_EQ(title(), "   -42:");

  // A run title of 85 characters: the suffix starts at column 95 and is cut at 100.
  runheader.runNumber = 7;
  runheader.title = std::string(85, 'x');
  kov_title2(1, 2);
  EXPECT_EQ(cspectctrl.title.view().substr(93), "  [1 vs");
  // A run title of 101 characters or more leaves no room for the suffix, and is itself cut.
  runheader.title = std::string(120, 'y');
  kov_title4(1, 2, 3, 4);
  EXPECT_EQ(cspectctrl.title.view(), "     7: " + std::string(92, 'y'));
}

}  // namespace
}  // namespace zeltra::spectrum
