// The reference of the session benchmark: zeltra's pipeline from a run to the noise statistics
// in the straightest way. Reads histograms 1 and 2 of a run with the run-file library, forms
// the asymmetry (F - B) / (F + B) of their background-subtracted counts over the good bins,
// transforms it zero-filled to 2 x 262144 points with FFTW's single-precision complex
// transform (positive exponent, as zeltra's), normalises it and makes the three passes of the
// noise statistics. Prints the average power it found.
//
//   session_reference RUN
#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pik/pik_friendly.h"

using namespace zeltra::pik;

namespace {

constexpr int kFreqBins = 262144;
constexpr int kPoints = 2 * kFreqBins;

struct Histogram {
  std::vector<std::int32_t> bins;
  int t0 = 0, good1 = 0, good2 = 0, bkgd1 = 0, bkgd2 = 0;
  double background = 0.0;  // per bin
};

bool read_histogram(int h, int k, Histogram& out) {
  int n = 0;
  if (PIK_getHistNumBins(h, k, &n) != 1 || n <= 0) return false;
  PIK_getHistT0_Bin(h, k, &out.t0);
  PIK_getHistGoodBin1(h, k, &out.good1);
  PIK_getHistGoodBin2(h, k, &out.good2);
  PIK_getHistBkgd1(h, k, &out.bkgd1);
  PIK_getHistBkgd2(h, k, &out.bkgd2);
  out.bins.resize(static_cast<std::size_t>(n));
  if (PIK_getHistData(h, k, out.bins.data()) != 1) return false;
  double sum = 0.0;
  for (int i = out.bkgd1; i <= out.bkgd2; ++i) sum += out.bins[static_cast<std::size_t>(i - 1)];
  out.background = sum / (out.bkgd2 - out.bkgd1 + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: session_reference RUN\n");
    return 2;
  }
  int format = 0;
  const int h = PIK_openRead(argv[1], &format);
  Histogram f, b;
  if (h < 0 || !read_histogram(h, 1, f) || !read_histogram(h, 2, b)) {
    std::fprintf(stderr, "session_reference: cannot read %s\n", argv[1]);
    return 1;
  }
  PIK_closeRead(h);

  fftwf_complex* x = fftwf_alloc_complex(kPoints);
  const fftwf_plan plan = fftwf_plan_dft_1d(kPoints, x, x, FFTW_BACKWARD, FFTW_ESTIMATE);
  const int first = std::max(f.good1, b.good1);
  const int last = std::min({f.good2, b.good2, static_cast<int>(f.bins.size()) - 1});
  const int npts = std::min(last - first + 1, kPoints);
  for (int i = 0; i < npts; ++i) {
    const double fc = f.bins[static_cast<std::size_t>(first - 1 + i)] - f.background;
    const double bc = b.bins[static_cast<std::size_t>(first - 1 + i)] - b.background;
    x[i][0] = static_cast<float>((fc - bc) / (fc + bc));
    x[i][1] = 0.0f;
  }
  std::fill(&x[npts][0], &x[0][0] + 2 * static_cast<std::size_t>(kPoints), 0.0f);
  fftwf_execute(plan);

  // The three passes over bins 2 ... nfbins-1 of the normalised spectrum.
  const float g = 2.0f * kPoints / (static_cast<float>(kFreqBins) * static_cast<float>(npts));
  double sum = 0.0;
  for (int k = 1; k < kFreqBins - 1; ++k) {
    x[k][0] *= g;
    x[k][1] *= g;
    sum += static_cast<double>(x[k][0]) * x[k][0] + static_cast<double>(x[k][1]) * x[k][1];
  }
  double average = sum / (kFreqBins - 2);
  for (int pass = 0; pass < 2; ++pass) {
    double s = 0.0;
    int count = 0;
    for (int k = 1; k < kFreqBins - 1; ++k) {
      const double p = static_cast<double>(x[k][0]) * x[k][0] + static_cast<double>(x[k][1]) * x[k][1];
      if (p <= 7.0 * average) {
        s += p;
        ++count;
      }
    }
    average = count > 0 ? s / count : 0.0;
  }
  std::printf("avgpow=%.6g\n", average);
  fftwf_destroy_plan(plan);
  fftwf_free(x);
  return 0;
}
