// The demonstration session of `make demo`: scripts/demo.sh runs examples/demo.cmd in batch
// mode on the bundled run and on the field scan of examples/scan.cmd in a scratch directory.
// The session ends well, every file it is meant to leave is there and holds its records, the
// script's listing names them, and the pictures show their curves with the lines where the
// fields put them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plot/picture_frame.h"
#include "plot/png_image.h"
#include "session/session_support.h"

namespace zeltra::testing {
namespace {

using plot::testing::PngImage;
using plot::testing::read_png;

constexpr double kGammaMu = 0.01355388;  // MHz per gauss, as pikgen makes its runs

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One run of the demo for all the tests of this file.
class Demo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    ScratchDir streams;
    const std::string cmd = "LC_ALL=C bash '" + std::string(ZELTRA_SOURCE_DIR) +
                            "/scripts/demo.sh' '" + std::string(ZELTRA_BINARY_DIR) + "' '" +
                            dir_->path() + "' > '" + streams.file("out") + "' 2> '" +
                            streams.file("err") + "'";
    const int raw = std::system(cmd.c_str());
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    out_ = new std::string(read_file(streams.file("out")));
    err_ = new std::string(read_file(streams.file("err")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete out_;
    delete err_;
  }
  static std::string file(const std::string& name) { return read_file(dir_->file(name)); }

  static ScratchDir* dir_;
  static std::string* out_;  // the script's standard output: the transcript and the listing
  static std::string* err_;
  static int status_;
};
ScratchDir* Demo::dir_ = nullptr;
std::string* Demo::out_ = nullptr;
std::string* Demo::err_ = nullptr;
int Demo::status_ = -1;

TEST_F(Demo, EndsWellAndListsEveryFileItWrote) {
  EXPECT_EQ(status_, 0) << *out_ << *err_;
  // A sanitizer build reports its leak suppressions on standard error: errors are what counts.
  EXPECT_EQ(err_->find("ERROR"), std::string::npos) << *err_;
  EXPECT_EQ(out_->find("***"), std::string::npos) << *out_;
  // The transcript shown is the one kept.
  ASSERT_FALSE(file("demo.log").empty());
  EXPECT_NE(out_->find(file("demo.log")), std::string::npos);
  const std::size_t listing = out_->rfind("demo: the session wrote, in ");
  ASSERT_NE(listing, std::string::npos) << *out_;
  for (const char* name : {"FFT.PRT", "sample-peaks.db", "sample-fft.db", "1.i", "1.aff",
                           "sample-amplitude.png", "sample-real.png", "scan.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file(name).empty());
    EXPECT_NE(out_->find(std::string(" ") + name + "\n", listing), std::string::npos);
  }
}

TEST_F(Demo, ResultFilesHoldTheirRecords) {
  struct Case {
    const char* name;
    std::vector<std::string> records;  // in this order
  };
  const Case cases[] = {
      {"FFT.PRT",
       {" BEST (highest) peak in range ", "     ---  Z E L   T R A  ---\n",
        "       Freq    Phase Amplitude Conf.L  Power (amplitude squared)\n"}},
      {"sample-peaks.db", {" TITLE\n", " DATA  FRQ AMPL PHAS CONF FWHM\n", "      1.3"}},
      {"sample-fft.db",
       {" TITLE\n", "  Spectrum type =  2.  Histograms = 1  3  0  0\n", "  APOD: STRONG",
        " DATA  FREQ REAL IMAG ABS \n\\-e\n"}},
      // The fit's data: the run the session loaded, with the background it took.
      {"1.i",
       {"   1  Alpha    ", "   4  Freq_1    1.3", "MIN=1.i\n", "SIGNAL  2, 3, 4, 5,\n",
        "sample.pik\n", "BACKGRND   10, 190,   10, 190,", "MIGRAD\nEND\n"}},
      {"1.aff", {" RUN=     1,,, \\\n", "  AVGFRQ=   1.", "pikgen synthetic run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(in_order(file(c.name), c.records));
  }
  // One transform of the sample run and one of each of the scan's four runs.
  EXPECT_EQ(count_of(file("FFT.PRT"), "-bin Fast Fourier Transform on"), 5);
  EXPECT_TRUE(
      in_order(*out_, {" 3-D view: spectrum 1 of the stack, \"Y\" =  100.",
                       " 3-D view: spectrum 4 of the stack, \"Y\" =  400.", "scan.png/png\n"}));
}

TEST_F(Demo, PicturesShowTheirLinesWhereTheFieldsPutThem) {
  struct Case {
    const char* name;
    int colour;      // stack colour index of the curve (blue, red, green, purple)
    double field;    // gauss: the line lies at field x gamma_mu
    double plot_to;  // MHz: the interval demo.cmd plots starts at 0 and ends here
  };
  const Case cases[] = {
      {"sample-amplitude.png", 0, 100.0, 5.0},  // the amplitude, blue
      {"sample-real.png", 1, 100.0, 5.0},       // the real part after the phase correction, red
      {"scan.png", 0, 100.0, 8.0},              // the four runs of the 3-D view
      {"scan.png", 1, 200.0, 8.0},
      {"scan.png", 2, 300.0, 8.0},
      {"scan.png", 3, 400.0, 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.field) + " G");
    PngImage image;
    ASSERT_TRUE(read_png(dir_->file(c.name), image));
    if (!image.has_pixels) GTEST_SKIP() << "built without libpng: pixels not checked";
    const auto [left, right] = plot::testing::frame_sides(image);
    ASSERT_GT(right - left, 200);
    int column = -1, row = -1;
    plot::testing::highest_pixel(image, c.colour, column, row);  // the curve's top: its line
    ASSERT_GE(column, 0) << "curve not drawn";
    // The window runs from 0 to 1.1 times the highest frequency plotted (PGPLOT's margin).
    const double fraction = static_cast<double>(column - left) / (right - left);
    EXPECT_NEAR(fraction, c.field * kGammaMu / (1.1 * c.plot_to), 0.01);
  }
}

}  // namespace
}  // namespace zeltra::testing
