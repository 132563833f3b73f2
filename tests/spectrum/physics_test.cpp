// Physics of the built spectra on pikgen runs: a 0.2 asymmetry at 5 MHz must come back with its
// amplitude from the two-histogram asymmetry, from one lifetime-corrected histogram, and as a
// complex signal rotating at 0.5 MHz in a 4.5 MHz rotating frame.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "run_files.h"
#include "spectrum/makespect.h"
#include "spectrum/runstore.h"
#include "spectrum/spectctrl.h"
#include "support/terminal_fixture.h"

namespace zeltra::spectrum::testing {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// 10 ns bins for 11 µs after t0, 0.2 asymmetry at 5 MHz, no relaxation.
constexpr const char* kRun =
    "--bin-code 10000000 --bins 1200 --t0 100 --n0 20000 --bg 5 --seed 7 "
    "--signal A=0.2,f=5,phi=0,lambda=0 ";

class PhysicsTest : public zeltra::testing::TerminalFixture {
 protected:
  void SetUp() override {
    dir_ = run_folder(scratch_);
    TerminalFixture::SetUp();
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
  }
  void load(const std::string& options) {
    const std::string run = dir_ + "/run.pik";
    pikgen(run, std::string(kRun) + options);
    ASSERT_EQ(getrun(Text<80>(run)), 0) << out_;
  }
  void build(int type, std::initializer_list<int> hists) {
    ispectctrl.spectype() = type;
    int jh = 1;
    for (int h : hists) ispectctrl.jhist(jh++) = h;
    int status = 1;
    makespect(status);
    ASSERT_EQ(status, 0) << out_;
  }
  static double t(int i) { return rspectctrl.tfirst() + (i - 1) * rspectctrl.tbin(); }

  // Weighted least squares of y = a cos(wt) + b sin(wt) + c over the spectrum: amplitude, c.
  static void fit_cosine(double f, double& amplitude, double& offset) {
    double m[3][4] = {};
    for (int i = 1; i <= ispectctrl.npack; ++i) {
      const double w = 1.0 / (double(data2.err_in[i - 1]) * data2.err_in[i - 1]);
      const double basis[3] = {std::cos(kTwoPi * f * t(i)), std::sin(kTwoPi * f * t(i)), 1.0};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] += w * basis[r] * basis[c];
        m[r][3] += w * basis[r] * data1.bin_in[i - 1];
      }
    }
    for (int p = 0; p < 3; ++p)  // Gauss-Jordan on the 3 x 3 normal equations
      for (int r = 0; r < 3; ++r) {
        if (r == p) continue;
        const double q = m[r][p] / m[p][p];
        for (int c = 0; c < 4; ++c) m[r][c] -= q * m[p][c];
      }
    amplitude = std::hypot(m[0][3] / m[0][0], m[1][3] / m[1][1]);
    offset = m[2][3] / m[2][2];
  }

  // Weighted least squares of z = p e^(i 2 pi f t) + m e^(-i 2 pi f t) over the complex
  // spectrum: the parts rotating each way, fitted together so neither leaks into the other.
  static void fit_rotation(double f, std::complex<double>& p, std::complex<double>& m) {
    const int n = ispectctrl.npack;
    double wsum = 0;
    std::complex<double> cross = 0, bp = 0, bm = 0;
    for (int i = 1; i <= n; ++i) {
      const double w = 1.0 / (double(data2.err_in[i - 1]) * data2.err_in[i - 1]);
      const std::complex<double> z(data1.bin_in[i - 1], data1.bin_in[n + i - 1]);
      const std::complex<double> u = std::polar(1.0, kTwoPi * f * t(i));
      wsum += w;
      cross += w * std::conj(u) * std::conj(u);  // sum w conj(u) v, with v = conj(u)
      bp += w * std::conj(u) * z;
      bm += w * u * z;
    }
    const std::complex<double> det = wsum * wsum - cross * std::conj(cross);
    p = (wsum * bp - cross * bm) / det;
    m = (wsum * bm - std::conj(cross) * bp) / det;
  }

  zeltra::testing::ScratchDir scratch_;
  std::string dir_;
};

TEST_F(PhysicsTest, ForwardBackwardAsymmetry) {
  load("--hists 2 --det-phase 0,180");
  build(2, {1, 2});
  double amplitude = 0, offset = 0;
  fit_cosine(5.0, amplitude, offset);
  EXPECT_NEAR(amplitude, 0.2, 0.01);
  EXPECT_NEAR(offset, 0.0, 0.01);
}

TEST_F(PhysicsTest, OneDetectorAfterTheLifetimeCorrection) {
  load("--hists 2 --det-phase 0,180");
  build(1, {1});
  double amplitude = 0, offset = 0;
  fit_cosine(5.0, amplitude, offset);
  EXPECT_NEAR(amplitude, 0.2, 0.01);
  EXPECT_NEAR(offset, 0.0, 0.01);
}

TEST_F(PhysicsTest, FourDetectorsInTheRotatingFrame) {
  // pikgen's detectors in quadrature: phases 0, 90, 180, 270 degrees for histograms 1 ... 4,
  // each N0 e^(-t/tau) [1 + A cos(wt + phi_d)]. Slot 1 against slot 2 must give A cos(wt) and
  // slot 3 against slot 4 A sin(wt) = A cos(wt - 90): histograms 1, 3 and then 4 (270), 2 (90).
  load("--hists 4");
  rspectctrl.frrf() = 4.5f;
  build(4, {1, 3, 4, 2});
  std::complex<double> along, against;
  fit_rotation(0.5, along, against);
  EXPECT_NEAR(std::abs(along), 0.2, 0.01) << "rotating at +0.5 MHz";
  EXPECT_LT(std::abs(against), 0.01);
  EXPECT_NEAR(std::arg(along), 0.0, 0.1) << "phase 0 at t = 0";
  // Swapping the second pair turns the sense: the signal is at -(5 + 4.5) MHz instead.
  ispectctrl = ISpectCtrl{};
  rspectctrl = RSpectCtrl{};
  rspectctrl.frrf() = 4.5f;
  build(4, {1, 3, 2, 4});
  fit_rotation(0.5, along, against);
  EXPECT_LT(std::abs(along), 0.01);
  fit_rotation(9.5, along, against);
  EXPECT_NEAR(std::abs(against), 0.2, 0.01);
  EXPECT_LT(std::abs(along), 0.01);
}

}  // namespace
}  // namespace zeltra::spectrum::testing
