// Calculator variables: definition rules, the listing, and variable files written and read back.
#include "calc/evaltab.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "calc/eval.h"
#include "output/units.h"
#include "support/files.h"
#include "support/terminal_fixture.h"

namespace zeltra::calc {
namespace {

namespace fs = std::filesystem;

using zeltra::testing::read_file;
using zeltra::testing::write_file;

// Each test works in a scratch directory: short relative names keep the messages on one line.
class EvalTabTest : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    evaltab_reset();
    TerminalFixture::SetUp();
  }
  void TearDown() override {
    TerminalFixture::TearDown();
    for (int unit = 1; unit <= kEvalLastFileUnit; ++unit) output::unit_close(unit);
  }

  static std::string path(const std::string& name) { return name; }
  static double lookup(const std::string& name) {
    double v = std::nan("");
    EXPECT_TRUE(evallookup(name, v, static_cast<int>(name.size()))) << name;
    return v;
  }
  static bool define(const std::string& name, double v) {
    return evaldefine(name, v, static_cast<int>(name.size()));
  }

  zeltra::testing::ScratchDir dir;
  zeltra::testing::InDirectory in_dir{dir.path()};
};

TEST_F(EvalTabTest, NamesAreUpperCasedAndCut) {
  EXPECT_TRUE(define("x", 1));
  EXPECT_TRUE(define("X", 2));
  EXPECT_EQ(evaltab.count, 1);
  EXPECT_EQ(lookup("x"), 2);
  EXPECT_EQ(evaltab.names[0].trimmed(), "X");
  // 32 characters are kept: a longer name is its first 32.
  const std::string long_name = "a23456789012345678901234567890123456789";
  EXPECT_TRUE(define(long_name, 5));
  EXPECT_EQ(lookup(long_name.substr(0, 32)), 5);
  EXPECT_EQ(lookup("A2345678901234567890123456789012xyz"), 5);
  double v = 0;
  EXPECT_FALSE(evallookup("y", v, 1));
  // Only the given length of the name counts.
  EXPECT_TRUE(evaldefine("zeta", 3, 1));
  EXPECT_EQ(lookup("Z"), 3);
}

TEST_F(EvalTabTest, TheTableHolds256Names) {
  for (int i = 0; i < kEvalMaxVariables; ++i) {
    ASSERT_TRUE(define("N" + std::to_string(i), i));
  }
  EXPECT_FALSE(define("N256", 1));
  EXPECT_TRUE(define("n7", -7));  // an existing name is still replaced
  EXPECT_EQ(lookup("N7"), -7);
  EXPECT_EQ(evaltab.count, kEvalMaxVariables);
  // The evaluator reports the refused name as typed.
  double v = 0;
  EXPECT_FALSE(eval("n256 = 1", v));
  EXPECT_EQ(out_,
            " EVAL: could not define n256" + std::string(80 - 27, ' ') + "\n  \"n256 = 1\"\n");
}

TEST_F(EvalTabTest, ClearTakesTheNameAsGiven) {
  define("A", 1);
  define("B", 2);
  define("C", 3);
  EXPECT_FALSE(evalclear("b", 1));  // stored names are upper case
  EXPECT_EQ(evaltab.count, 3);
  EXPECT_TRUE(evalclear("B", 1));
  EXPECT_EQ(evaltab.count, 2);
  EXPECT_EQ(evaltab.names[1].trimmed(), "C");
  EXPECT_EQ(evaltab.values[1], 3);
  EXPECT_FALSE(evalclear("B", 1));
  double v = 0;
  EXPECT_FALSE(evallookup("B", v, 1));
}

TEST_F(EvalTabTest, LoadValueDefinesAndReplacesAProgramResultAsItIs) {
  EXPECT_TRUE(load_value("PKFRQ   ", 1.25));  // trailing blanks are not part of the name
  EXPECT_EQ(lookup("PKFRQ"), 1.25);
  // Replaced, with every digit: no rounding through a printed text.
  EXPECT_TRUE(load_value("pkfrq", 135.538123456789));
  EXPECT_EQ(lookup("PKFRQ"), 135.538123456789);
  EXPECT_EQ(evaltab.count, 1);
  double v = 0;
  EXPECT_TRUE(eval("PKFRQ*2", v));
  EXPECT_EQ(v, 2 * 135.538123456789);
  EXPECT_EQ(out_, "");  // nothing said
}

TEST_F(EvalTabTest, ConstantsAndTheListing) {
  // The program defines its constants before anything is evaluated.
  load_sym("GMU", 0.01355342f, 3);
  load_sym("GMM", 0.01355342f * 0.5f, 3);
  load_sym("C", 2.99792458e10f, 1);
  load_sym("HBAR", 1.05457e-27f, 4);
  EXPECT_EQ(lookup("GMU"), static_cast<double>(0.01355342f));  // widened, not re-rounded
  double v = 0;
  EXPECT_TRUE(eval("1", v));
  EXPECT_TRUE(eval("1", v));  // E and PI are defined once
  ASSERT_EQ(evaltab.count, 6);
  EXPECT_EQ(lookup("E"), std::exp(1.0));
  EXPECT_EQ(lookup("PI"), 4.0 * std::atan(1.0));
  out_.clear();
  evaldump();
  std::vector<std::string> lines;
  std::istringstream in(out_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  const char* order[] = {"GMU", "GMM", "C", "HBAR", "E", "PI"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(lines[i].substr(1, 32).find_last_not_of(' ') + 1,
              std::string_view(order[i]).size()) << lines[i];
    EXPECT_EQ(lines[i].substr(1, std::string_view(order[i]).size()), order[i]);
  }
  EXPECT_EQ(lines[5], " PI                              =   3.1415926535897931    ");
  EXPECT_EQ(lines[3], " HBAR                            =  0.10545700003649496E-26");
}

TEST_F(EvalTabTest, SavedLayouts) {
  define("X", 2.5);
  define("LONGER_NAME", -1e-300);
  evalsave(path("v0.var"), 0, static_cast<int>(path("v0.var").size()));
  evalsave(path("v1.var") + "   ", 1, static_cast<int>(path("v1.var").size()) + 3);
  EXPECT_EQ(read_file(path("v0.var")),
            "X                               =   2.5000000000000000    \n"
            "LONGER_NAME                     =-0.10000000000000000E-299\n");
  EXPECT_EQ(read_file(path("v1.var")),
            "\\= X                               =   2.5000000000000000    \n"
            "\\= LONGER_NAME                     =-0.10000000000000000E-299\n");
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(output::unit_is_open(1));
}

// Values whose every bit must come back; the exponents beyond 99 are the ones the plain G25.17
// field would write without their letter.
const std::vector<double> kAwkwardValues = {
    4.0 * std::atan(1.0),
    1.0 / 3.0,
    -0.1,
    0.0,
    -0.0,
    1e-5,
    0.099999999999999992,
    123456789012345678.0,
    1e17,
    9.9999999999999999e16,
    std::nextafter(1.0, 2.0),
    1e99,
    std::nextafter(1e99, 0.0),
    1e-99,
    1e-100,
    std::nextafter(1e-100, 0.0),
    -1e300,
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    2.4703282292062328e-323,
};

void define_awkward_values() {
  for (std::size_t i = 0; i < kAwkwardValues.size(); ++i) {
    const std::string name = "v" + std::to_string(i);
    ASSERT_TRUE(evaldefine(name, kAwkwardValues[i], static_cast<int>(name.size())));
  }
}

void expect_awkward_values_back() {
  for (std::size_t i = 0; i < kAwkwardValues.size(); ++i) {
    const std::string name = "V" + std::to_string(i);
    double v = std::nan("");
    ASSERT_TRUE(evallookup(name, v, static_cast<int>(name.size()))) << name;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(kAwkwardValues[i]))
        << name << ": " << v << " instead of " << kAwkwardValues[i];
  }
}

// Replaying the saved file as command lines: each line is the "\=" command, whose text after
// the backslash command is an assignment for the evaluator.
TEST_F(EvalTabTest, FormOneReplaysEveryBit) {
  define_awkward_values();
  const std::string file = path("all.var");
  evalsave(file, 1, static_cast<int>(file.size()));
  evaltab_reset();
  std::istringstream lines(read_file(file));
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    ASSERT_EQ(line.substr(0, 3), "\\= ") << line;
    double v = 0;
    EXPECT_TRUE(eval(std::string_view(line).substr(2), v)) << line << "\n" << out_;
  }
  EXPECT_EQ(n, static_cast<int>(kAwkwardValues.size()));
  expect_awkward_values_back();
}

TEST_F(EvalTabTest, BothFormsLoadBack) {
  for (int form : {0, 1}) {
    evaltab_reset();
    define_awkward_values();
    const std::string file = path("form" + std::to_string(form) + ".var");
    evalsave(file, form, static_cast<int>(file.size()));
    evaltab_reset();
    evalload(file, static_cast<int>(file.size()));
    EXPECT_EQ(out_, "") << "form " << form;
    expect_awkward_values_back();
  }
}

TEST_F(EvalTabTest, LoadItemsAndStopAtTheFirstBadOne) {
  const std::string file = path("defs.var");
  write_file(file,
             "X=2.5\n"
             "\n"
             "'Y = 3*X', \"Z = y + 1\"  / 'ignored = 1'\n"
             "  w = max(x, y) / 2\n"
             "'it''s = 1'\n"
             "after = 1\n");
  evalload(file, static_cast<int>(file.size()));
  EXPECT_EQ(lookup("X"), 2.5);
  EXPECT_EQ(lookup("Y"), 7.5);
  EXPECT_EQ(lookup("Z"), 8.5);
  EXPECT_EQ(lookup("W"), 3.75);
  double v = 0;
  EXPECT_FALSE(evallookup("IGNORED", v, 7));  // a slash ends the items of a line
  EXPECT_FALSE(evallookup("AFTER", v, 5));  // "it's = 1" does not evaluate: loading stops there
  EXPECT_EQ(out_.substr(0, out_.find('\n')).substr(0, 24), " EVAL: it is not defined");
  EXPECT_NE(out_.find("\n Error in variable definition file " + file + "\n"), std::string::npos)
      << out_;
  EXPECT_FALSE(output::unit_is_open(1));
}

TEST_F(EvalTabTest, FileFailures) {
  const std::string missing = path("missing.var");
  evalload(missing, static_cast<int>(missing.size()));
  EXPECT_EQ(out_, " Error in variable definition file " + missing + "\n");
  out_.clear();
  const std::string nowhere = path("no/such/dir.var");
  evalsave(nowhere, 1, static_cast<int>(nowhere.size()));
  EXPECT_EQ(out_, " Error in variable definition file " + nowhere + "\n");
  EXPECT_FALSE(output::unit_is_open(1));
  // A file that opens but cannot take what is written (a full disk) gets the same message
  // instead of ending the program.
  out_.clear();
  evalinit();
  evalsave("/dev/full", 0, 9);
  EXPECT_EQ(out_, " Error in variable definition file /dev/full\n");
  EXPECT_FALSE(output::unit_is_open(1));
}

TEST_F(EvalTabTest, LowestFreeUnitAndNoneLeft) {
  // A file already open on unit 1: the variables go on unit 3 (2 busy too, 5 and 6 are the
  // out_), and both stay as they were.
  ASSERT_TRUE(output::unit_open(1, path("busy1"), "UNKNOWN"));
  ASSERT_TRUE(output::unit_open(2, path("busy2"), "UNKNOWN"));
  define("X", 1);
  evalsave(path("a.var"), 1, static_cast<int>(path("a.var").size()));
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(output::unit_is_open(1));
  EXPECT_EQ(output::unit_name(1), path("busy1"));
  EXPECT_FALSE(output::unit_is_open(3));
  for (int unit = 3; unit <= kEvalLastFileUnit; ++unit) {
    if (output::unit_is_free(unit)) {
      ASSERT_TRUE(output::unit_open(unit, path("busy" + std::to_string(unit)), "UNKNOWN"));
    }
  }
  evalsave(path("b.var"), 1, static_cast<int>(path("b.var").size()));
  evalload(path("a.var"), static_cast<int>(path("a.var").size()));
  EXPECT_EQ(out_,
            " No available handles --- can't save variables\n"
            " No available handles --- can't load variables\n");
  EXPECT_FALSE(fs::exists(path("b.var")));
}

}  // namespace
}  // namespace zeltra::calc
