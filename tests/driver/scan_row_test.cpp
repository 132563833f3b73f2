#include "driver/scan_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "driver/constants.h"
#include "driver/peak_report.h"
#include "driver/see_fixture.h"
#include "scan/scanfile.h"

namespace zeltra::driver {
namespace {

using testing::SeeTest;
using testing::SpectrumSpec;

// A line at bin 201 (100 MHz) with shoulders, so that it has a width and moments.
SpectrumSpec line_with_shoulders() {
  SpectrumSpec s;
  s.lines = {{201, 10.0f, 0.0f, 0.6f}};
  return s;
}

// The number after `label` in `text` (NaN when it is not there).
double number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

class ScanRowTest : public SeeTest {
 protected:
  // The spectrum of run 3001 at 5 K in 100 G, transformed; BEST over 90 ... 110 MHz.
  void transformed_and_best() {
    transformed(line_with_shoulders());
    xform.origin.run = 3001;
    xform.origin.title = "3001: Field scan";
    xform.origin.temperature = "5.000K";
    xform.origin.field = "100.000G";
    xform.origin.jhist = {1, 3, 0, 0};
    xform.spectype = 2;
    xform.tmax = 6.2f;
    xform.iapod = kApodStrong;
    fftctrl.yval = 42.0f;
    feed("\nn\n");  // the RMS threshold, no muonium
    see_best(session_, MenuArgs{90.0f, 110.0f, 0, 0});
    best_report_ = take_out() + take_prt();
  }
  scan::ScanTable table(const std::string& name) {
    scan::ScanTable t;
    std::string error;
    EXPECT_TRUE(scan::read_table(dir_.file(name), t, error)) << error;
    return t;
  }
  std::string best_report_;
};

// The row holds the run, its header's temperature and field, the "Y" value, what BEST
// reported and the settings of the transform; the table is asked for once in the session.
TEST_F(ScanRowTest, RowHoldsTheRunBestAndTheSettings) {
  transformed_and_best();
  feed("scan.txt\n");
  see_scan_row(session_);
  const std::string out = take_out();
  EXPECT_NE(out.find("Scan table file (rows are appended): scan.txt\n"
                     " Row of run   3001 appended to scan.txt\n"),
            std::string::npos)
      << out;
  see_scan_row(session_);  // no question the second time
  EXPECT_EQ(take_out(), " Row of run   3001 appended to scan.txt\n");

  const scan::ScanTable t = table("scan.txt");
  ASSERT_EQ(t.rows.size(), 2u);
  const scan::ScanRow& r = t.rows[0];
  EXPECT_EQ(r.run, 3001);
  EXPECT_EQ(r.title, "3001: Field scan");
  EXPECT_EQ(r.temperature, 5.0);
  EXPECT_EQ(r.run_field, 100.0);
  EXPECT_EQ(r.yvalue, 42.0);
  EXPECT_NEAR(r.peak_freq, 100.0, 1e-5);
  EXPECT_NEAR(r.field, 100.0 / kGammaMu, 1e-3);
  EXPECT_NEAR(r.field, number_after(best_report_, " Corresponding field ="), 0.01);  // G14.6
  EXPECT_NEAR(r.amplitude, 10.0, 1e-5);
  EXPECT_NEAR(r.confidence, number_after(best_report_, "giving Confidence Level"), 1e-5);
  EXPECT_NEAR(r.mean, number_after(best_report_, " Mean ="), 1e-4);
  EXPECT_NEAR(r.m2, number_after(best_report_, "2nd Moment ="), 1e-5);
  EXPECT_GT(r.m2, 0.0);
  EXPECT_NEAR(r.sigma, number_after(best_report_, "Varo's Sigma ="), 1e-4);
  // BEST's line between the bins, with its error.
  EXPECT_NEAR(r.interp_freq, number_after(best_report_, " Line interpolated at"), 1e-5);
  EXPECT_GT(r.interp_err, 0.0);
  EXPECT_EQ(r.spectype, 2);
  EXPECT_EQ(r.hist1, 1);
  EXPECT_EQ(r.hist2, 3);
  EXPECT_NEAR(r.tmin, 0.125, 1e-6);
  EXPECT_NEAR(r.tmax, 6.2, 1e-6);
  EXPECT_EQ(r.window, kApodStrong);

  // The width is the apparent FWHM the peak table gives the same line.
  see_all(session_);
  ASSERT_GE(peaklists.nshow, 1);
  EXPECT_NEAR(r.width, peaklists.awpeak[0], 1e-6);
  EXPECT_GT(r.width, 0.5);
}

TEST_F(ScanRowTest, WithoutTransformOrBestNothingIsAskedOrWritten) {
  see_scan_row(session_);
  EXPECT_EQ(take_out(), " No frequency spectrum yet: DATA, then FFT(GO).\n");
  transformed(line_with_shoulders());
  see_scan_row(session_);
  EXPECT_EQ(take_out(), " No BEST of this spectrum yet: BEST first, its results go in the row.\n");
  EXPECT_FALSE(zeltra::testing::file_exists(dir_.file("scan.txt")));
}

// An empty answer names no table; a file that is no scan table is refused with the reason,
// left as it was, and the next SCAN_ROW asks again.
TEST_F(ScanRowTest, UnusableTablesAreRefusedAndAskedAgain) {
  transformed_and_best();
  feed("\n");
  see_scan_row(session_);
  EXPECT_NE(take_out().find(" No scan table named: no row written.\n"), std::string::npos);
  zeltra::testing::write_file(dir_.file("notes.txt"), "my notes\n");
  feed("notes.txt\n");
  see_scan_row(session_);
  const std::string out = take_out();
  EXPECT_NE(out.find(" *** notes.txt is not a scan table of these columns"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" No row written; the next SCAN_ROW asks for the table again.\n"),
            std::string::npos);
  EXPECT_EQ(zeltra::testing::read_file(dir_.file("notes.txt")), "my notes\n");
  feed("scan.txt\n");
  see_scan_row(session_);
  EXPECT_NE(take_out().find("Scan table file (rows are appended): scan.txt\n"), std::string::npos);
  EXPECT_EQ(table("scan.txt").rows.size(), 1u);
}

// A spectrum from a DB table has no run header: run 0, temperature and field unknown; BEST
// without a bin above the threshold leaves the moments unknown.
TEST_F(ScanRowTest, DbSpectrumAndNoMomentsGiveUnknownValues) {
  transformed(line_with_shoulders());
  feed("20\nn\n");  // a threshold above every bin: no moments
  see_best(session_, MenuArgs{90.0f, 110.0f, 0, 0});
  take_out();
  const scan::ScanRow r = scan_row(session_);
  EXPECT_EQ(r.run, 0);
  EXPECT_TRUE(std::isnan(r.temperature));
  EXPECT_TRUE(std::isnan(r.run_field));
  EXPECT_NEAR(r.peak_freq, 100.0, 1e-5);
  EXPECT_TRUE(std::isnan(r.mean));
  EXPECT_TRUE(std::isnan(r.sigma));
}

}  // namespace
}  // namespace zeltra::driver
