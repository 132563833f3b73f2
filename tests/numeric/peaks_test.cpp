// Peak list and peak width on small spectra given by their magnitudes.
#include "numeric/peaks.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeltra::numeric {
namespace {

// Entries with the given magnitudes, alternately on the real and the imaginary axis (so the
// routines must take the modulus).
std::vector<std::complex<float>> spectrum(std::initializer_list<float> mags) {
  std::vector<std::complex<float>> c;
  for (float m : mags) c.emplace_back(c.size() % 2 ? std::complex<float>(0, -m) : m);
  return c;
}

std::vector<int> peaks(const std::vector<std::complex<float>>& c, int maxpk, float thr) {
  std::vector<int> loc(8, -1);
  int npk = -1;
  cpeaks(static_cast<int>(c.size()), c.data(), maxpk, thr, npk, loc.data());
  return {loc.begin(), loc.begin() + npk};
}

TEST(Cpeaks, StrictLocalMaximaAboveTheThreshold) {
  const auto c = spectrum({1, 5, 2, 3, 3, 1, 4, 2, 7, 6});
  EXPECT_EQ(peaks(c, 8, 0.0F), (std::vector<int>{2, 7, 9}));  // 3,3 is a flat top: no peak
  EXPECT_EQ(peaks(c, 8, 4.0F), (std::vector<int>{2, 9}));     // 4 equals the threshold
  EXPECT_EQ(peaks(c, 1, 0.0F), (std::vector<int>{2}));        // only the lowest-numbered one
  EXPECT_EQ(peaks(c, 8, -1.0F), (std::vector<int>{2, 7, 9}));  // any magnitude is above
  EXPECT_EQ(peaks(c, 8, std::nanf("")), std::vector<int>{});  // none is above no number
  // Magnitudes compared, not parts: (3, 4) is 5, above (4.9, 0) on both sides.
  const std::vector<std::complex<float>> mixed = {{4.9F, 0}, {3, 4}, {0, 4.9F}};
  EXPECT_EQ(peaks(mixed, 8, 0.0F), (std::vector<int>{2}));
  EXPECT_EQ(peaks(spectrum({1, 5}), 8, 0.0F), std::vector<int>{});
  // No room for any peak: none found, and nothing written into the list.
  int loc = -1, npk = -1;
  cpeaks(static_cast<int>(c.size()), c.data(), 0, 0.0F, npk, &loc);
  EXPECT_EQ(npk, 0);
  EXPECT_EQ(loc, -1);
  EXPECT_EQ(peaks(spectrum({2, 2, 2, 2, 2}), 8, 0.0F), std::vector<int>{});
}

struct Width {
  int status;
  float width, right, left;
};

Width fwhm(const std::vector<std::complex<float>>& c, int ipk) {
  Width w{-1, -1, -1, -1};
  w.status = cfwhm(ipk, static_cast<int>(c.size()), c.data(), w.width, w.right, w.left);
  return w;
}

TEST(Cfwhm, HalfLevelCrossingExtrapolatedOnEachSide) {
  // High side of the peak 10 at entry 2: 1 + (4 - 5)/(4 - 1) = 2/3; low side: 1 + (4-5)/4.
  Width w = fwhm(spectrum({4, 10, 4, 1}), 2);
  EXPECT_EQ(w.status, 0);
  EXPECT_FLOAT_EQ(w.right, 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(w.left, 1.0F);  // entry 1 is below half and first: no extrapolation
  EXPECT_FLOAT_EQ(w.width, w.left + w.right);

  // Neighbours of exactly half the peak are counted, not extrapolated from.
  w = fwhm(spectrum({0, 5, 10, 5, 0}), 3);
  EXPECT_FLOAT_EQ(w.right, 2.0F);  // entry 5 is below half and last: no extrapolation
  EXPECT_FLOAT_EQ(w.left, 2.0F);

  w = fwhm(spectrum({1, 4, 8, 10, 9, 4, 3}), 4);
  EXPECT_FLOAT_EQ(w.right, 2.0F + (4.0F - 5.0F) / (4.0F - 3.0F));
  EXPECT_FLOAT_EQ(w.left, 2.0F + (4.0F - 5.0F) / (4.0F - 1.0F));
}

// Where the spectrum stops falling below half (a flat run, a side lobe, noise), extrapolating
// from the outside would put the crossing anywhere (a negative width, or one of many bins);
// the crossing is interpolated from the inside then.
TEST(Cfwhm, CrossingInterpolatedWhereTheSpectrumStopsFalling) {
  struct Case {
    std::vector<std::complex<float>> mags;
    int ipk;
    float right, left;
  };
  const Case cases[] = {
      // a single-bin peak on a flat floor: half-way to each neighbour
      {spectrum({0, 0, 10, 0, 0}), 3, 0.5F, 0.5F},
      // a gentle fall below half: (4 - 5)/(4 - 3.5) would put the crossing two bins back,
      // beyond the peak
      {spectrum({0, 3.5F, 4, 10, 4, 3.5F, 0}), 4, 1.0F - 1.0F / 6.0F, 1.0F - 1.0F / 6.0F},
      // a side lobe rising after the first entry below half
      {spectrum({0, 9, 2, 10, 2, 9, 0}), 4, 1.0F - 3.0F / 8.0F, 1.0F - 3.0F / 8.0F},
  };
  for (const Case& c : cases) {
    const Width w = fwhm(c.mags, c.ipk);
    EXPECT_EQ(w.status, 0);
    EXPECT_FLOAT_EQ(w.right, c.right) << c.ipk;
    EXPECT_FLOAT_EQ(w.left, c.left) << c.ipk;
    EXPECT_GT(w.width, 0.0F);
    EXPECT_LT(w.width, 2.0F);
  }
}

TEST(Cfwhm, NoWidthForAZeroPeakOrAnEntryOutsideTheSpectrum) {
  for (auto [mags, ipk] : {std::pair{spectrum({4, 10, 4, 1}), 0},
                           std::pair{spectrum({4, 10, 4, 1}), 5},
                           std::pair{spectrum({4, 0, 4, 1}), 2},
                           std::pair{spectrum({4, 10}), 2}}) {
    const Width w = fwhm(mags, ipk);
    EXPECT_EQ(w.status, 1) << ipk;
    EXPECT_EQ(w.width, 0.0F);
    EXPECT_EQ(w.right, 0.0F);
    EXPECT_EQ(w.left, 0.0F);
  }
}

}  // namespace
}  // namespace zeltra::numeric
