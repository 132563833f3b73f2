// Settings typed after a transform belong to the next transform: whatever the SEE menu reports
// on the spectrum already transformed (the peak listing of the ending, ALL and DB_PEAKS, the
// phases, DB_FFT, PR_PLOT, GUESS, BEST, PHASCOR, PLOT) stays as it was without them.
//
// Each case plays the bundled run through a transform and a ZERO that does not reprint (so
// that the lists are built again when next needed), goes back to the FFT menu, changes one
// setting there, and reaches the SEE menu again without a transform (QUIT, which lists the
// peaks first). Its transcript from there on, FFT.PRT and every result file must be those of the
// same session without the setting.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "session/session_support.h"

namespace zeltra::testing {
namespace {

// The asymmetry of the forward and backward histograms, 0.05 to 6 µs on 256 frequency bins.
const std::string kTransformed =
    "DATA\nN\nsample.pik\nSPEC_TYP 2\nHIST_# 1,3\nTIMES 0.01,6.2,10\n\n"
    "TIME_RNG 0.05,6\nFREQBINS 256\nFFT(GO)\nN\nZERO 0.0001,0.5\nN\nFFT\n";
// Back to the SEE menu by QUIT, then every command that reports on the spectrum.
const std::string kReports =
    "QUIT\n"
    "ALL\n"
    "DB_PEAKS\n0\npeaks.db\n"
    "DB_FFT\n0,5\nfft.db\n"
    "PR_PLOT -1\n"
    "GUESS\n\n1\n1\n\n"
    "BEST 1,2\n\nN\n"
    "PHASCOR\nY\n\nY\n\n"
    "ALL\n"
    "PLOT\nREAL\n0,5\nHARDCOPY\nreal.png/png\nEXIT\n"
    "QUIT\n";
const std::vector<std::string> kResultFiles = {"FFT.PRT", "peaks.db", "fft.db", "1.i", "1.aff",
                                               "real.png"};

struct Played {
  std::string reports;  // the transcript from the QUIT that returns to the SEE menu
  std::vector<std::string> files;
};

Played play(const std::string& between) {
  ScratchDir dir;
  write_file(dir.file("sample.pik"),
             read_file(std::string(ZELTRA_SOURCE_DIR) + "/examples/sample.pik"));
  const BatchRun run = run_batch(dir, kTransformed + between + kReports);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  Played p;
  const std::size_t at = run.out.rfind("FFT: QUIT\n");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) p.reports = run.out.substr(at);
  for (const std::string& f : kResultFiles) {
    EXPECT_TRUE(file_exists(dir.file(f))) << f;
    p.files.push_back(file_exists(dir.file(f)) ? read_file(dir.file(f)) : "");
  }
  return p;
}

const Played& unchanged() {
  static const Played p = play("");
  return p;
}

TEST(TransformRecordSession, UnchangedSessionListsTheTwoLinesOfTheRun) {
  const std::string& out = unchanged().reports;
  EXPECT_TRUE(in_order(out, {"FFT: QUIT\n\n          2 SIGNIFICANT (over 30% Conf Level) PEAKS;",
                             "       1.346154    0.387478   -0.1208     1.0000       0.212306\n",
                             "       3.846154    0.011172    3.1422     0.8980       0.777394\n",
                             "SEE: ALL"}));
}

struct SettingCase {
  const char* what;
  std::string typed;  // at the FFT menu, between the transform and the listing
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.what; }

class SettingAfterTransform : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SettingAfterTransform, ReportsOnTheTransformedSpectrumStayTheSame) {
  const Played changed = play(GetParam().typed);
  const Played& base = unchanged();
  EXPECT_EQ(changed.reports, base.reports);
  for (std::size_t i = 0; i < kResultFiles.size(); ++i) {
    EXPECT_TRUE(changed.files[i] == base.files[i]) << kResultFiles[i] << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFftSetting, SettingAfterTransform,
    ::testing::Values(
        // The two sessions of the faults: 16384 bins were read of a 256-bin spectrum (76
        // "peaks"), and the phases were referred to the new start of the range.
        SettingCase{"more frequency bins", "FREQBINS 16384\n"},
        SettingCase{"a later time range", "TIME_RNG 1.05,6\n"},
        SettingCase{"fewer frequency bins", "FREQBINS 64\n"},
        SettingCase{"the whole time range", "TIME_RNG\n\n"},
        SettingCase{"Laplace damping", "LAPLACE 0.5\n"},
        SettingCase{"a ramp window", "APODIZE\nEXPNTIAL 0.5,1,2\n"},
        SettingCase{"a Norton-Beer window", "APODIZE\nSTRONG\n"},
        SettingCase{"flattening", "FLATTEN\nY\n"},
        SettingCase{"quadrature correction", "QUADRATU\nY\n"},
        SettingCase{"complex data", "COMPLEX\nY\n"},
        SettingCase{"a Y value", "Y_VALUE 3\n"},
        SettingCase{"another spectrum loaded",
                    "DATA\nN\nsample.pik\nSPEC_TYP 1\nHIST_# 2\nTIMES 0.02,5,20\n\n"}),
    [](const ::testing::TestParamInfo<SettingCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

}  // namespace
}  // namespace zeltra::testing
