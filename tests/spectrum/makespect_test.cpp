#include "spectrum/makespect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "store_fixture.h"

namespace zeltra::spectrum::testing {
namespace {

using MakespectTest = StoreTest;

TEST_F(MakespectTest, RawCountsWithTheFileDefaults) {
  set_hist(1, HistSpec{}, [](int i) { return 3 * i; });
  ispectctrl.jhist(1) = 1;
  ASSERT_EQ(build(), 0) << out_;
  EXPECT_FLOAT_EQ(rspectctrl.tfirst(), 0.01f);
  EXPECT_FLOAT_EQ(rspectctrl.tlast(), 9.0f);
  EXPECT_FLOAT_EQ(rspectctrl.tbin(), 0.01f);
  EXPECT_FLOAT_EQ(rspectctrl.tmu(), 2.19714f);
  ASSERT_EQ(ispectctrl.npack, 899);
  // Raw bins 101 ... 999: the last bin of the histogram is never used.
  EXPECT_EQ(val(1), 303.0f);
  EXPECT_EQ(val(899), 2997.0f);
  EXPECT_FLOAT_EQ(err(1), std::sqrt(304.0f));  // no background subtracted
  EXPECT_FLOAT_EQ(spectimes.dt, 0.01f);
  EXPECT_FLOAT_EQ(spectimes.t1, 0.01f);
  EXPECT_FLOAT_EQ(spectimes.tend, 9.0f);
  EXPECT_EQ(out_, " Ready to pack   899  0.010000-\xB5s bins from  0.010000 to   9.000000 \xB5s\n");
  // The parameters of this build are kept as those of the previous spectrum, before the
  // defaults were resolved.
  EXPECT_EQ(rspectctrl.row(10, 2), 0.0f);
  EXPECT_EQ(ispectctrl.row(3, 2), 1);
}

TEST_F(MakespectTest, PowerOfTwoCodesPackToOneSize) {
  // Codes 17 and 18: 0.09765625 ns and 0.1953125 ns; counts 10 per raw bin after t = 0.
  HistSpec fine{.nbins = 2000, .code = 17, .t0 = 200, .good1 = 201, .good2 = 2000};
  HistSpec coarse{.nbins = 1000, .code = 18, .t0 = 100, .good1 = 101, .good2 = 1000};
  set_hist(1, fine, [](int i) { return i > 200 ? 10 : 0; });
  set_hist(2, coarse, [](int i) { return i > 100 ? 10 : 0; });
  ispectctrl.spectype() = 2;
  ispectctrl.jhist(1) = 1;
  ispectctrl.jhist(2) = 2;
  ASSERT_EQ(build(), 0) << out_;
  EXPECT_FLOAT_EQ(rspectctrl.tbin(), 1.953125e-4f);
  ASSERT_GT(ispectctrl.npack, 800);
  // Two fine bins (20 counts) against one coarse bin (10): (20 - 10) / (20 + 10).
  for (int i = 1; i <= ispectctrl.npack; i += 97) EXPECT_FLOAT_EQ(val(i), 1.0f / 3.0f) << i;
  EXPECT_FLOAT_EQ(rspectctrl.sum(1), 20.0f * ispectctrl.npack);
  EXPECT_FLOAT_EQ(rspectctrl.sum(2), 10.0f * ispectctrl.npack);

  // Raw-width overrides of 0.10 ns and 0.15 ns cannot be packed to one size.
  ispectctrl = ISpectCtrl{};
  rspectctrl = RSpectCtrl{};
  ispectctrl.spectype() = 2;
  ispectctrl.jhist(1) = 1;
  ispectctrl.jhist(2) = 2;
  rspectctrl.raw_bin(1) = 0.10f / 1000;
  rspectctrl.raw_bin(2) = 0.15f / 1000;
  EXPECT_EQ(build(), kStatusPackingGrid);
  EXPECT_EQ(out_,
            " *** Packing incompatibility ***\n"
            "Histogram  1 has a bin size     0.100000 which is incompatible with \n"
            "    0.150000ns (gives     0.200000)\n");
  EXPECT_EQ(errmess(kStatusPackingGrid), "Packing Incompatibility                         ");
}

TEST_F(MakespectTest, DesiredBinSizeWithinTheGoodRange) {
  // Good data from t = 0.10 (bin 110) to t = 10.0 (end of bin 1099), 0.05 µs wanted.
  set_hist(1, HistSpec{.nbins = 2000, .good1 = 110, .good2 = 1099}, [](int i) { return i; });
  ispectctrl.jhist(1) = 1;
  rspectctrl.tbin() = 0.05f;
  ASSERT_EQ(build(), 0) << out_;
  EXPECT_FLOAT_EQ(rspectctrl.tfirst(), 0.12f);
  EXPECT_FLOAT_EQ(rspectctrl.tlast(), 9.98f);
  EXPECT_FLOAT_EQ(rspectctrl.tbin(), 0.05f);
  EXPECT_EQ(ispectctrl.npack, 197);  // the range would hold 198
  EXPECT_EQ(val(1), 110.0f + 111 + 112 + 113 + 114);  // centred on bin 112, t = 0.12
  EXPECT_EQ(val(197), 5.0f * (110 + 196 * 5 + 2));
}

TEST_F(MakespectTest, HistogramSelectionsOutOfRange) {
  struct Case {
    int type;
    int jhist[4];
    const char* line;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}, " Histogram   0 is not in the range (1, 4)\n"},
      {1, {5, 0, 0, 0}, " Histogram   5 is not in the range (1, 4)\n"},
      {2, {1, 0, 0, 0}, " Histogram   0 is not in the range (1, 4)\n"},
      {4, {2, 0, 0, 9}, " Histogram   9 is not in the range (1, 4)\n"},
      {4, {0, 1, 0, 0}, " Histogram   0 is not in the range (1, 4)\n"},
  };
  for (int h = 1; h <= 4; ++h) set_hist(h, HistSpec{}, [](int) { return 100; });
  for (const Case& c : cases) {
    ispectctrl = ISpectCtrl{};
    ispectctrl.spectype() = c.type;
    for (int jh = 1; jh <= 4; ++jh) ispectctrl.jhist(jh) = c.jhist[jh - 1];
    EXPECT_EQ(build(), kStatusHistograms) << c.type;
    EXPECT_EQ(out_, c.line);
    for (int jh = 1; jh <= 4; ++jh)
      EXPECT_EQ(ispectctrl.row(2 + jh, 2), 0) << "parameters are not saved before the check passes";
  }
}

// A bin with no counts after the background gives no asymmetry: it becomes 0 with error 0
// (no noise in the transform), one line says how many and from when; a spectrum of such bins
// only is still refused.
TEST_F(MakespectTest, BinsWithoutAnAsymmetryAreZeroAndSaid) {
  set_hist(1, HistSpec{}, [](int i) { return i > 100 && i <= 800 ? 50 : 0; });
  set_hist(2, HistSpec{}, [](int i) { return (i > 100 && i != 400) ? 50 : 0; });
  for (int type : {2, 3}) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    ispectctrl.spectype() = type;
    ispectctrl.jhist(1) = 1;
    ispectctrl.jhist(2) = 2;
    ASSERT_EQ(build(), 0) << type;
    // Raw bin 400 (packed bin 300, t = 3.00 µs) and raw bins 801 ... 999 (packed 701 ... 899).
    EXPECT_NE(out_.find(" ***    200 bins from t =    3.0000 \xB5s on have too few counts for an"
                        " asymmetry:\n     value 0, error 0 ***\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(val(300), 0.0f);
    EXPECT_EQ(err(300), 0.0f);
    EXPECT_EQ(val(750), 0.0f);
    EXPECT_EQ(err(750), 0.0f);
    EXPECT_GT(err(299), 0.0f);
    EXPECT_FLOAT_EQ(rspectctrl.sum(1), 50.0f * 699);  // the usable bins only
  }
  set_hist(1, HistSpec{}, [](int) { return 0; });
  ispectctrl.spectype() = 2;
  EXPECT_EQ(build(), kStatusAsymmetry);
  EXPECT_EQ(errmess(kStatusAsymmetry).substr(0, 27), "Asy failure: Counts too low");
}

TEST_F(MakespectTest, AsymmetryAndRatioWithTheirErrors) {
  // 10 counts per bin before t = 0 (the background), 100 and 60 after: F = 90, B = 50 per bin.
  set_hist(1, HistSpec{}, [](int i) { return i > 100 ? 100 : 10; });
  set_hist(2, HistSpec{}, [](int i) { return i > 100 ? 60 : 10; });
  const double f0 = 100, b0 = 60, f = 90, b = 50;
  const double spread = std::sqrt(f0 * b * b + b0 * f * f);
  struct Case {
    int type;
    double value, error;
  };
  const Case cases[] = {
      {2, (f - b) / (f + b), 2 * spread / ((f + b) * (f + b))},
      // The ratio about its level: the second detector scaled by a = sum(F) / sum(B).
      {3, f / ((f / b) * b) - 1, spread / ((f / b) * b * b)},
  };
  for (const Case& c : cases) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    ispectctrl.spectype() = c.type;
    ispectctrl.jhist(1) = 1;
    ispectctrl.jhist(2) = 2;
    ASSERT_EQ(build(), 0) << out_;
    const int n = ispectctrl.npack;
    ASSERT_EQ(n, 899);
    for (int i : {1, 450, n}) {
      EXPECT_FLOAT_EQ(val(i), c.value) << c.type << " bin " << i;
      EXPECT_FLOAT_EQ(err(i), c.error) << c.type << " bin " << i;
    }
    EXPECT_FLOAT_EQ(rspectctrl.sum(1), f * n) << "background-subtracted sums";
    EXPECT_FLOAT_EQ(rspectctrl.sum(2), b * n);
  }
}

TEST_F(MakespectTest, LifetimeTooSmallToNormalise) {
  set_hist(1, HistSpec{}, [](int) { return 100; });
  for (int type : {1, 4}) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    ispectctrl.spectype() = type;
    ispectctrl.jhist(1) = 1;
    rspectctrl.tmu() = 1e-20f;
    rspectctrl.frrf() = 1.0f;
    rspectctrl.tbinrrf() = 0.1f;
    EXPECT_EQ(build(), kStatusNormalisation) << type;
    EXPECT_EQ(errmess(kStatusNormalisation).substr(0, 23), "Renormalization failure");
  }
}

// A decay with a 0.2 asymmetry at 5 MHz, no background, no noise: 3 µs of good data.
std::int32_t decay(int i) {
  if (i <= 100) return 0;
  const double t = (i - 100) * 0.01;
  const double n = 20000.0 * std::exp(-t / 2.19714) *
                   (1 + 0.2 * std::cos(2 * std::numbers::pi * 5.0 * t));
  return static_cast<std::int32_t>(std::lround(n));
}

TEST_F(MakespectTest, OneHistogramInTheRotatingFrame) {
  set_hist(1, HistSpec{.good2 = 400}, decay);
  ispectctrl.spectype() = 1;
  ispectctrl.jhist(1) = 1;
  ASSERT_EQ(build(), 0) << out_;
  const int n = ispectctrl.npack;
  std::vector<float> asym(data1.bin_in, data1.bin_in + n);
  ASSERT_NEAR(asym[0], 0.2 * std::cos(2 * std::numbers::pi * 5.0 * 0.01), 0.01);

  ispectctrl.spectype() = 4;
  rspectctrl.frrf() = 4.5f;
  ASSERT_EQ(build(), 0) << out_;
  ASSERT_EQ(ispectctrl.npack, n);
  const double tfirst = rspectctrl.tfirst(), tbin = rspectctrl.tbin();
  for (int i = 1; i <= n; i += 7) {
    const double theta = 2 * std::numbers::pi * 4.5 * (tfirst + (i - 1) * tbin);
    const double re = val(i), im = val(n + i);
    // real = 2A cos(theta), imaginary = -2A sin(theta): the vector lies along (cos, -sin) ...
    EXPECT_NEAR(re * std::sin(theta) + im * std::cos(theta), 0.0, 1e-5) << i;
    // ... with twice the asymmetry of histogram 1 as its length.
    const double t = tfirst + (i - 1) * tbin;
    EXPECT_NEAR(re * std::cos(theta) - im * std::sin(theta),
                2.0 * 0.2 * std::cos(2 * std::numbers::pi * 5.0 * t), 0.01) << i;
  }
}

TEST_F(MakespectTest, RotatingFrameRepackedToMagnitudes) {
  set_hist(1, HistSpec{.good2 = 400}, decay);
  ispectctrl.spectype() = 4;
  ispectctrl.jhist(1) = 1;
  rspectctrl.frrf() = 4.5f;
  ASSERT_EQ(build(), 0) << out_;
  const int n = ispectctrl.npack;
  std::vector<float> v(data1.bin_in, data1.bin_in + 2 * n);
  std::vector<float> e(data2.err_in, data2.err_in + 2 * n);

  rspectctrl.tbinrrf() = -0.1f;
  ASSERT_EQ(build(), 0) << out_;
  const int m = 10;
  ASSERT_EQ(ispectctrl.npack, n / m);
  EXPECT_FLOAT_EQ(spectimes.dt, 0.1f);
  EXPECT_NEAR(spectimes.t1, rspectctrl.tfirst() + 0.045f, 1e-6);
  for (int k = 1; k <= n / m; ++k) {
    double re = 0, im = 0, er = 0, ei = 0;
    for (int j = 0; j < m; ++j) {
      const int p = (k - 1) * m + j;
      re += v[p];
      im += v[n + p];
      er += double(e[p]) * e[p];
      ei += double(e[n + p]) * e[n + p];
    }
    re /= m;
    im /= m;
    er = std::sqrt(er) / m;
    ei = std::sqrt(ei) / m;
    EXPECT_NEAR(val(k), std::hypot(re, im), 1e-5) << k;
    EXPECT_NEAR(err(k), std::sqrt(1 / (1 / (er * er) + 1 / (ei * ei))), 1e-6) << k;
    EXPECT_EQ(val(n / m + k), 0.0f);
    EXPECT_EQ(err(n / m + k), 0.0f);
  }
}

TEST_F(MakespectTest, RotatingFrameWithOneHistogramOfTheSecondPair) {
  // Histogram 2 a copy of histogram 1: both components have the same amplitude, so the balance
  // leaves them alone; without rotation the imaginary part is the second pair's asymmetry,
  // negated when it comes from the fourth slot.
  set_hist(1, HistSpec{.good2 = 400}, decay);
  set_hist(2, HistSpec{.good2 = 400}, decay);
  // Alone, histogram 1 gives twice its asymmetry as the real part (no rotation: frrf 0).
  ispectctrl.spectype() = 4;
  ispectctrl.jhist(1) = 1;
  ASSERT_EQ(build(), 0) << out_;
  const int n = ispectctrl.npack;
  std::vector<float> asym(data1.bin_in, data1.bin_in + n);
  std::vector<float> asym_err(data2.err_in, data2.err_in + n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(data1.bin_in[n + i], 0.0f);
    asym[i] /= 2;
    asym_err[i] /= 2;
  }
  struct Case {
    int jhist3, jhist4;
    float sign;
  };
  for (const Case c : {Case{2, 0, 1.0f}, Case{0, 2, -1.0f}}) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    ispectctrl.spectype() = 4;
    ispectctrl.jhist(1) = 1;
    ispectctrl.jhist(3) = c.jhist3;
    ispectctrl.jhist(4) = c.jhist4;
    ASSERT_EQ(build(), 0) << out_;
    ASSERT_EQ(ispectctrl.npack, n);
    EXPECT_FLOAT_EQ(rspectctrl.arms(1), rspectctrl.arms(3));
    for (int i = 1; i <= n; i += 13) {
      EXPECT_NEAR(val(i), asym[i - 1], 1e-6) << i;
      EXPECT_NEAR(val(n + i), c.sign * asym[i - 1], 1e-6) << i;
      EXPECT_NEAR(err(i), asym_err[i - 1], 1e-7) << i;
      EXPECT_NEAR(err(n + i), asym_err[i - 1], 1e-7) << i;
    }
  }
}

TEST_F(MakespectTest, FinalRotatingFrameBinLongerThanTheSpectrum) {
  set_hist(1, HistSpec{.good2 = 400}, decay);
  ispectctrl.spectype() = 4;
  ispectctrl.jhist(1) = 1;
  rspectctrl.frrf() = 4.5f;
  rspectctrl.tbinrrf() = -50.0f;
  EXPECT_EQ(build(), kStatusRrf);
  EXPECT_NE(out_.find(" *** Final RRF bin size   50.000000 \xB5s is longer than the spectrum ***\n"),
            std::string::npos) << out_;
  EXPECT_EQ(errmess(kStatusRrf).substr(0, 18), "Failure making RRF");
}

TEST_F(MakespectTest, RangesThatCannotBePacked) {
  struct Case {
    const char* what;
    HistSpec spec;
    float tfirst, tlast;
    const char* line;
  };
  const Case cases[] = {
      {"first good bin 0", HistSpec{.good1 = 0}, 0, 0,
       " *** Histogram  1: raw bins         0 to       999 asked for, it holds bins 1 to   1000 ***\n"},
      {"no packed bin", HistSpec{}, 5.0f, 5.0f, " *** The time range holds no packed bin ***\n"},
      {"longer than the store", HistSpec{.nbins = 300000, .t0 = 1, .good1 = 2, .good2 = 300000}, 0,
       0,
       " *** Histogram  1: raw bins         2 to    299999 asked for, it holds bins 1 to 262144 ***\n"},
  };
  for (const Case& c : cases) {
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    set_hist(1, c.spec, [](int) { return 7; });
    ispectctrl.jhist(1) = 1;
    rspectctrl.tfirst() = c.tfirst;
    rspectctrl.tlast() = c.tlast;
    EXPECT_EQ(build(), kStatusPacking) << c.what;
    const auto nl = out_.find('\n');
    EXPECT_EQ(out_.substr(nl + 1), c.line) << c.what;
    EXPECT_EQ(errmess(kStatusPacking).substr(0, 15), "Packing failure");
  }
}

// Parameters that describe no spectrum are refused with what is wrong, under one rule each:
// the two histograms of an asymmetry or ratio the same, a packed bin of negative size, a last
// bin before the first, a background range (the file's or BACKGRND's) outside the bins held or
// backwards.
TEST_F(MakespectTest, ParametersThatDescribeNoSpectrumAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"HIST_# 1,1 in a two-histogram type", [] { ispectctrl.spectype() = 2; }, kStatusHistograms,
       " *** HIST_#: histogram  1 twice; a two-histogram spectrum needs two ***\n"},
      {"a negative bin size", [] { rspectctrl.tbin() = -0.01f; }, kStatusParameters,
       " *** TIMES: a packed bin of    -10.0000 ns is no size ***\n"},
      {"a negative raw bin size", [] { rspectctrl.raw_bin(1) = -0.5f / 1000; }, kStatusParameters,
       " *** RAW_BINS: a raw bin of     -0.5000 ns is no size ***\n"},
      {"a reversed TIMES range", [] { rspectctrl.tfirst() = 5.0f; rspectctrl.tlast() = 2.0f; },
       kStatusParameters,
       " *** TIMES: the last packed bin (  2.000000 \xB5s) comes before the first (  5.000000 \xB5s) ***\n"},
      {"a first background bin beyond the histogram",
       [] { ispectctrl.spectype() = 1; ispectctrl.ibg(1, 1) = 2147483647; },
       kStatusParameters,
       " *** Histogram  1: background bins 2147483647 to         90 asked for; it holds bins 1 to"
       "   1000 (BACKGRND sets others) ***\n"},
      {"a backwards background range", [] {
         ispectctrl.spectype() = 1;
         ispectctrl.ibg(1, 1) = 80;
         ispectctrl.ibg(1, 2) = 50;
       },
       kStatusParameters,
       " *** Histogram  1: background bins         80 to         50 asked for; it holds bins 1 to"
       "   1000 (BACKGRND sets others) ***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ispectctrl = ISpectCtrl{};
    rspectctrl = RSpectCtrl{};
    set_hist(1, HistSpec{}, [](int) { return 7; });
    ispectctrl.jhist(1) = 1;
    ispectctrl.jhist(2) = 1;
    c.set();
    EXPECT_EQ(build(), c.status);
    EXPECT_EQ(out_, c.line);
  }
}

// What the build changes of what was asked is said: a time range cut to the good data, and
// histograms of different raw widths packed to the larger.
TEST_F(MakespectTest, WhatTheBuildChangesIsSaid) {
  set_hist(1, HistSpec{}, [](int) { return 7; });
  ispectctrl.jhist(1) = 1;
  rspectctrl.tlast() = 60.0f;
  ASSERT_EQ(build(), 0) << out_;
  EXPECT_NE(out_.find(" *** The time range asked for ends at  60.000000 \xB5s; the good data end at"
                      "   9.000000 \xB5s: the spectrum ends there ***\n"),
            std::string::npos)
      << out_;
  set_hist(1, HistSpec{.nbins = 2000, .code = 17, .t0 = 200, .good1 = 201, .good2 = 2000},
           [](int i) { return i > 200 ? 10 : 0; });
  set_hist(2, HistSpec{.nbins = 1000, .code = 18, .t0 = 100, .good1 = 101, .good2 = 1000},
           [](int i) { return i > 100 ? 10 : 0; });
  ispectctrl = ISpectCtrl{};
  rspectctrl = RSpectCtrl{};
  ispectctrl.spectype() = 2;
  ispectctrl.jhist(1) = 1;
  ispectctrl.jhist(2) = 2;
  out_.clear();
  ASSERT_EQ(build(), 0) << out_;
  EXPECT_NE(out_.find(" *** Histograms  1 and  2 have bins of    0.097656 and    0.195312 ns: packed"
                      " to    0.195312 ns ***\n"),
            std::string::npos)
      << out_;
}

TEST_F(MakespectTest, NoUsableRawWidth) {
  set_hist(1, HistSpec{.code = -3}, [](int) { return 7; });
  ispectctrl.jhist(1) = 1;
  EXPECT_EQ(build(), kStatusParameters);
  EXPECT_EQ(out_, " Histogram  1 has no usable raw bin width (code         -3)\n");
}

TEST_F(MakespectTest, LifetimeCorrectionRemovesTheDecayAndTheBackground) {
  // N0 e^(-t/tau) + 40 with no asymmetry, the background also before t = 0: type 1 gives 0,
  // with the fitted N0 and background those of the counts, on ranges long and short against
  // the lifetime (where the t < 0 background and the fit share the weight), packed or not.
  // The fit's integrals must cover the packed bins' time and no more: one bin more there put
  // that bin's counts into the background (-1.2e4 instead of 400 on the 3 us range of 0.1 us bins).
  constexpr double kN0 = 50000.0, kB = 40.0, kTau = 2.19714;
  auto counts = [](int i) {
    const double t = (i - 100) * 0.01;
    const double n = (i <= 100 ? 0.0 : kN0 * std::exp(-t / kTau)) + kB;
    return static_cast<std::int32_t>(std::lround(n));
  };
  const struct {
    const char* what;
    float tlast, tbin;  // the range asked (0: the file's good bins) and packed bin (µs)
  } cases[] = {
      {"9 us of 10 ns bins", 0.0f, 0.0f},
      {"3 us of 10 ns bins", 3.0f, 0.0f},
      {"3 us of 0.1 us bins", 3.0f, 0.1f},
      {"9 us of 0.2 us bins", 0.0f, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rspectctrl = RSpectCtrl{};
    set_hist(1, HistSpec{}, counts);
    ispectctrl.spectype() = 1;
    ispectctrl.jhist(1) = 1;
    rspectctrl.tlast() = c.tlast;
    rspectctrl.tbin() = c.tbin;
    ASSERT_EQ(build(), 0) << out_;
    const int n = ispectctrl.npack;
    const double tbin = rspectctrl.tbin(), npac = tbin / 0.01;
    const double start = rspectctrl.tfirst() - tbin / 2, end = start + n * tbin;
    // Counts of whole raw bins are rounded: N0 and B come back to a part in 1e4.
    EXPECT_NEAR(rspectctrl.bkgnd(), kB * npac, 2e-4 * kN0 * npac);
    EXPECT_NEAR(rspectctrl.norm(), kN0 * npac, 1e-4 * kN0 * npac);
    for (int i = 1; i <= n; i += std::max(1, n / 20)) EXPECT_NEAR(val(i), 0.0f, 1e-3f) << i;
    EXPECT_NEAR(val(n), 0.0f, 1e-3f);
    EXPECT_NEAR(rspectctrl.sum(1),
                kN0 * kTau / 0.01 * (std::exp(-start / kTau) - std::exp(-end / kTau)),
                1e-4 * rspectctrl.sum(1));
  }
}

TEST_F(MakespectTest, EachHistogramBuiltAsTheSpectrumWas) {
  // Three detectors with decays of their own; the spectrum is the asymmetry of 1 and 3 on 0.05 us
  // bins to 2 us (short enough for the t < 0 background to weigh), with background bins of its
  // own for histogram 3 (its slot 2): the file's bins 1 and 2 hold no counts there.
  auto decay = [](double n0, double b) {
    return [=](int i) {
      const double t = (i - 100) * 0.01;
      return static_cast<std::int32_t>(std::lround((i <= 100 ? 0.0 : n0 * std::exp(-t / 2.19714)) + b));
    };
  };
  set_hist(1, HistSpec{}, decay(40000, 20));
  set_hist(2, HistSpec{}, decay(30000, 10));
  set_hist(3, HistSpec{.bkgd1 = 1, .bkgd2 = 2},
           [&](int i) { return i <= 10 ? 0 : decay(20000, 30)(i); });
  ispectctrl.spectype() = 2;
  ispectctrl.jhist(1) = 1;
  ispectctrl.jhist(2) = 3;
  ispectctrl.ibg(2, 1) = 20;
  ispectctrl.ibg(2, 2) = 80;
  rspectctrl.tbin() = 0.05f;
  rspectctrl.tlast() = 2.0f;
  ASSERT_EQ(build(), 0) << out_;
  const BuiltSpectrum built = built_spectrum();
  const BuildParameters p = built.parameters;
  const std::vector<float> values(built.values.begin(), built.values.end());
  const ISpectCtrl ic = ispectctrl;
  const RSpectCtrl rc = rspectctrl;

  // What a type 1 build of the histogram alone gives, with the overrides its slot had.
  auto alone = [&](int h, int ibg1, int ibg2) {
    ispectctrl = p.ic;
    rspectctrl = p.rc;
    ispectctrl.spectype() = 1;
    for (int jh = 1; jh <= 4; ++jh) ispectctrl.jhist(jh) = ispectctrl.ibg(jh, 1) = ispectctrl.ibg(jh, 2) = 0;
    ispectctrl.jhist(1) = h;
    ispectctrl.ibg(1, 1) = ibg1;
    ispectctrl.ibg(1, 2) = ibg2;
    EXPECT_EQ(build(), 0) << out_;
    return std::vector<float>(data1.bin_in, data1.bin_in + ispectctrl.npack);
  };
  const std::vector<float> expected[3] = {alone(1, 0, 0), alone(2, 0, 0), alone(3, 20, 80)};
  // The blocks back as the spectrum left them; then each histogram built from its parameters.
  ispectctrl = ic;
  rspectctrl = rc;
  std::copy(values.begin(), values.end(), data1.bin_in);
  spectimes = built.times;
  for (int h = 1; h <= 3; ++h) {
    SCOPED_TRACE(h);
    out_.clear();
    const HistogramSpectrum one = build_histogram(h, p);
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(out_, "") << "no Ready to pack line";
    EXPECT_EQ(one.values, expected[h - 1]);
    ASSERT_EQ(one.values.size(), static_cast<std::size_t>(ic.npack));
    EXPECT_FLOAT_EQ(one.t1, built.times.t1);
    EXPECT_FLOAT_EQ(one.dt, 0.05f);
    EXPECT_EQ(one.errors.size(), one.values.size());
    // Lifetime-corrected: about 0, N0 and the background per packed bin of 5 raw bins.
    EXPECT_NEAR(one.values[one.values.size() / 2], 0.0f, 0.01f);
    const double n0[] = {40000.0, 30000.0, 20000.0};
    EXPECT_NEAR(one.norm, 5 * n0[h - 1], 0.002 * one.norm);
    // The spectrum and its parameters are as they were.
    EXPECT_EQ(std::memcmp(&ispectctrl, &ic, sizeof ic), 0);
    EXPECT_EQ(std::memcmp(&rspectctrl, &rc, sizeof rc), 0);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), built_spectrum().values.begin()));
    EXPECT_FLOAT_EQ(spectimes.t1, built.times.t1);
  }
  // Histogram 3's own background bins 1 and 2 hold no counts: the slot's 20 ... 80 were taken,
  // so its background came out 30 per raw bin.
  EXPECT_NEAR(build_histogram(3, p).bkgnd, 5 * 30.0, 1.0);
  // A histogram the run does not have is refused as a build would refuse it.
  EXPECT_EQ(build_histogram(4, p).status, kStatusHistograms);
}

TEST(PackingTest, SumsOfRawBins) {
  const std::int32_t raw[] = {1, 2, 3, 4, 5, 6, 7};
  float out[4] = {-1, -1, -1, -1};
  packi2r(raw, out, 3, 2);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 7.0f);
  EXPECT_EQ(out[2], 11.0f);
  EXPECT_EQ(out[3], -1.0f);
  packi2r(raw, out, 0, 2);
  packi2r(raw, out, 2, 0);
  EXPECT_EQ(out[0], 3.0f) << "nothing for nout <= 0 or npac <= 0";
  // One raw bin a packed bin (its own loop): the counts themselves, nothing beyond nout.
  packi2r(raw + 4, out, 3, 1);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 6.0f);
  EXPECT_EQ(out[2], 7.0f);
  EXPECT_EQ(out[3], -1.0f);
}

TEST(PackingTest, WeightedDifferenceOfTwoSegments) {
  // Segments of 2: a = 1 with values (0.3, 0.1), b = 2 with (-0.1, -0.3).
  float val[8] = {0.3f, 0.1f, -0.1f, -0.3f, 9, 9, 9, 9};
  float err[8] = {1.0f, 2.0f, 1.0f, 1.0f, 1, 1, 1, 1};
  join2asy(val, err, 1, 2, 2);
  EXPECT_FLOAT_EQ(val[0], 0.2f);  // equal weights: the mean of 0.3 and +0.1
  EXPECT_FLOAT_EQ(err[0], std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(val[1], (0.25f * 0.1f + 0.3f) / 1.25f);
  EXPECT_FLOAT_EQ(err[1], std::sqrt(1 / 1.25f));
  EXPECT_EQ(val[2], -0.1f) << "segment b is left alone";
  join2asy(val, err, 0, 2, 2);
  join2asy(val, err, 1, 5, 2);
  EXPECT_FLOAT_EQ(val[0], 0.2f);
}

}  // namespace
}  // namespace zeltra::spectrum::testing
