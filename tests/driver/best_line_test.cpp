// BEST's line between the bins on real transforms of pikgen runs: the frequency comes back
// within its error of the line's own on every grid (with and without zero fill), with every
// window, wherever the line falls between two bins; its error is the same on the grids of
// the same data; the run the bundled sample stands for is one of the cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/apodize.h"
#include "driver/commands.h"
#include "driver/constants.h"
#include "driver/loaded_fixture.h"
#include "driver/peak_report.h"

namespace zeltra::driver::testing {
namespace {

// pikgen runs of 2153 bins of 5 ns from t0 at bin 100: the asymmetry's 2048 points (10.24 us)
// fill a transform of FREQBINS 1024 without zero fill, bins 0.09765625 MHz apart.
constexpr double kDfreq = 1.0 / (2048 * 0.005);
constexpr int kLineBin = 14;  // the line near bin 15 (1.37 MHz, about 101 G)
constexpr int kUnpadded = 1024;
constexpr int kPadded = 16 * kUnpadded;

class BestLineTest : public LoadedFixture {
 protected:
  // The run of one line `offset` bins above bin kLineBin + 1, relaxing at `lambda`.
  double make_run(const std::string& file, double offset, double lambda, int seed, bool noise,
                  const std::string& extra = "") {
    const double f = (kLineBin + offset) * kDfreq;
    char signal[128];
    std::snprintf(signal, sizeof signal, "--signal A=0.25,f=%.9f,phi=30,lambda=%g", f, lambda);
    pikgen(file, std::string("--bin-code 5000000 --bins 2153 --t0 100 --n0 ") +
                     (noise ? "2000" : "1000000 --no-noise") + " --seed " + std::to_string(seed) +
                     " " + signal + " " + extra);
    return f;
  }
  // DATA of the asymmetry of `hists`, FFT(GO) with the window and FREQBINS, BEST around f.
  const BestResult& best_of(const std::string& file, const std::string& spect, int iapod,
                            int freqbins, double f, bool laplace = false, bool flatten = false) {
    session_.reset();
    spectrum::ispectctrl = spectrum::ISpectCtrl{};
    spectrum::rspectctrl = spectrum::RSpectCtrl{};
    fftctrl.twopi = 6.28318531f;
    data("n\n" + file + "\n" + spect + "\n");
    EXPECT_TRUE(fftctrl.got_data) << out_;
    fftctrl.iapod = iapod;
    fftctrl.nfbins = freqbins;
    fftctrl.if_lapl = laplace;
    fftctrl.alpha = laplace ? 0.3f : 0.0f;
    fftctrl.if_flat = flatten;
    EXPECT_TRUE(go()) << out_;
    answer("\nn\n");  // Amin: the RMS amplitude; no muonium
    see_best(session_, MenuArgs{static_cast<float>(f - 0.5), static_cast<float>(f + 0.5), 0, 0});
    EXPECT_TRUE(best.valid && best.have_interpolation) << out_;
    return best;
  }
  static constexpr const char* kAsymmetry = "SPEC_TYP 2\nHIST_# 1,3\n";
};

struct Window {
  const char* name;
  int iapod;
};
constexpr Window kWindows[] = {{"NONE", kApodNone}, {"MEDIUM", kApodMedium}, {"STRONG", kApodStrong}};
constexpr double kOffsets[] = {0.0, 0.25, 0.5, -0.35};

// Without noise the line comes back within two thousandths of a bin: the top of the
// transform between the bins, read with the line's mirror image at -f and the asymmetry's
// offset at zero frequency taken into account (each shifts the plain top of |F| of a line
// relaxing at 1/us by up to a tenth of a bin).
TEST_F(BestLineTest, WithoutNoiseTheLineComesBackWithinTwoThousandthsOfABin) {
  for (const double lambda : {0.3, 1.0}) {
    for (const double offset : kOffsets) {
      const double f = make_run("clean.pik", offset, lambda, 1, false);
      for (const Window& w : kWindows) {
        for (const int bins : {kUnpadded, kPadded}) {
          SCOPED_TRACE(std::string(w.name) + ", FREQBINS " + std::to_string(bins) +
                       ", offset " + std::to_string(offset) + ", lambda " + std::to_string(lambda));
          const BestResult& b = best_of("clean.pik", kAsymmetry, w.iapod, bins, f);
          EXPECT_NEAR(b.interp_freq, f, 0.002 * kDfreq);
        }
      }
    }
  }
}

// With noise: within about two of its errors of the line, the errors of the same data alike
// on both grids (the noise level of the spectrum and the points do not change with the zero
// fill), and over the whole table the deviations are as large as the errors say (their root
// mean square about 1: an error too small or too large shows there).
TEST_F(BestLineTest, WithNoiseTheLineIsWithinItsErrorOnEveryGridAndTheErrorDoesNotDependOnIt) {
  std::vector<double> pulls;
  int seed = 11;
  for (const double offset : kOffsets) {
    for (const Window& w : kWindows) {
      const double f = make_run("noisy.pik", offset, 0.3, ++seed, true);
      double errors[2] = {};
      for (int g = 0; g < 2; ++g) {
        const int bins = g == 0 ? kUnpadded : kPadded;
        SCOPED_TRACE(std::string(w.name) + ", FREQBINS " + std::to_string(bins) + ", offset " +
                     std::to_string(offset));
        const BestResult& b = best_of("noisy.pik", kAsymmetry, w.iapod, bins, f);
        ASSERT_GT(b.interp_err, 0.0f);
        EXPECT_LT(b.interp_err, 0.1 * kDfreq);  // a tenth of a bin at this noise
        const double pull = (b.interp_freq - f) / b.interp_err;
        EXPECT_LT(std::fabs(pull), 2.5) << b.interp_freq << " +- " << b.interp_err;
        errors[g] = b.interp_err;
        if (g == 0) pulls.push_back(pull);
      }
      EXPECT_NEAR(errors[1] / errors[0], 1.0, 0.1);
    }
  }
  double sum2 = 0.0;
  for (const double p : pulls) sum2 += p * p;
  const double rms = std::sqrt(sum2 / static_cast<double>(pulls.size()));
  EXPECT_GT(rms, 0.5);
  EXPECT_LT(rms, 1.5);
}

// A rotating frame: complex data turning one way have no mirror image; a line above and one
// below the frame both come back at their lab frequencies, on both grids.
TEST_F(BestLineTest, RotatingFrameLinesOnBothSidesOfTheFrame) {
  const double f = make_run("rrf.pik", 0.25, 0.3, 5, false);
  for (const double frame : {1.0, 1.8}) {
    for (const int bins : {kUnpadded, kPadded}) {
      SCOPED_TRACE("frame " + std::to_string(frame) + ", FREQBINS " + std::to_string(bins));
      char spect[64];
      std::snprintf(spect, sizeof spect, "SPEC_TYP 4,%g\n\nHIST_# 1,3,4,2\n", frame);
      const BestResult& b = best_of("rrf.pik", spect, kApodMedium, bins, f);
      EXPECT_NEAR(b.interp_freq, f, 0.003 * kDfreq);
    }
  }
}

// The points are prepared again as the transform had them: Laplace damping (which grows the
// points and their offset, and divides the spectrum by their largest value) and the removal of
// a straight line.
TEST_F(BestLineTest, LaplaceDampingAndFlatteningAreTakenAsTheTransformTookThem) {
  const double f = make_run("prep.pik", 0.3, 0.5, 2, false);
  for (const bool laplace : {false, true}) {
    for (const bool flatten : {false, true}) {
      for (const int bins : {kUnpadded, kPadded}) {
        SCOPED_TRACE(std::string(laplace ? "Laplace" : "") + (flatten ? " flattened" : "") +
                     ", FREQBINS " + std::to_string(bins));
        const BestResult& b =
            best_of("prep.pik", kAsymmetry, kApodMedium, bins, f, laplace, flatten);
        EXPECT_NEAR(b.interp_freq, f, 0.002 * kDfreq);
      }
    }
  }
}

// The sample run (100 G, 1.355388 MHz; its 8192 bins of 0.78 ns are 7987 points from t0),
// forward and up detectors, MEDIUM: FREQBINS 4096 (bins 0.15625 MHz apart) put the line at
// 1.375101 +- 0.000973 MHz, 20 errors off, the zero-filled FREQBINS 65536 at 1.354372 +-
// 0.008215. Both now find it within two errors, with the same error.
TEST_F(BestLineTest, TheSampleRunFindsItsLineWithTheSameErrorOnBothGrids) {
  namespace fs = std::filesystem;
  fs::copy_file(std::string(ZELTRA_SOURCE_DIR) + "/examples/sample.pik", "sample.pik",
                fs::copy_options::overwrite_existing);
  constexpr double kLine = 1.355388;
  double errors[2] = {};
  for (int g = 0; g < 2; ++g) {
    const int bins = g == 0 ? 4096 : 65536;
    SCOPED_TRACE("FREQBINS " + std::to_string(bins));
    const BestResult& b = best_of("sample.pik", "SPEC_TYP 2\nHIST_# 1,2\n", kApodMedium, bins, 1.75);
    EXPECT_NEAR(b.interp_freq, kLine, 2.0 * b.interp_err);
    EXPECT_LT(b.interp_err, 0.001f);
    EXPECT_NEAR(b.field, b.interp_freq / kGammaMu, 1e-3);
    EXPECT_NEAR(b.field, 100.0, 2.0 * b.field_error);
    errors[g] = b.interp_err;
  }
  EXPECT_NEAR(errors[1] / errors[0], 1.0, 0.1);
}

}  // namespace
}  // namespace zeltra::driver::testing
