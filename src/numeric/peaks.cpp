#include "numeric/peaks.h"

namespace zeltra::numeric {

namespace {

// |z|^2 in double: a float's square is exact and in range there, and the order of squared
// magnitudes is the order of magnitudes, so a scan compares these and takes no square root.
double norm2(std::complex<float> z) {
  const double re = z.real(), im = z.imag();
  return re * re + im * im;
}

}  // namespace

void cpeaks(int n, const std::complex<float> spect[], int maxpk, float thr, int& npk,
            int locpk[]) {
  npk = 0;
  if (n < 3 || maxpk < 1) return;
  // |z| > thr: every entry when thr is negative, none when it is not a number.
  const bool any = thr < 0.0F;
  const double thr2 = static_cast<double>(thr) * thr;
  // spect is numbered from 1: entry i is spect[i - 1]. Each entry is squared once.
  double before = norm2(spect[0]);
  double here = norm2(spect[1]);
  for (int i = 2; i <= n - 1; ++i) {
    const double after = norm2(spect[i]);
    // The threshold first: most bins of a spectrum are noise below it, so that test is all but
    // always false and the comparisons with the neighbours (true or false at random in noise)
    // seldom have to be made.
    if ((any || here > thr2) && before < here && after < here) {
      locpk[npk++] = i;
      if (npk >= maxpk) return;
    }
    before = here;
    here = after;
  }
}

namespace {

// Where the half level is crossed, in bins from the first entry below half (b), as a
// fraction in [-1, 0]: extrapolated from b and the next entry out while the spectrum keeps
// falling there. Past the peak's flank the next entry may be level with b or rise again (a
// side lobe, noise), and the extrapolation would put the crossing anywhere, even on the
// other side of the peak (negative widths, widths of many bins); the crossing is then
// interpolated between the last entry at or above half (a) and b instead.
float crossing(float a, float b, float next, float half) {
  const float drop = b - next;
  if (drop > 0.0F) {
    const float x = (b - half) / drop;
    if (x >= -1.0F) return x;
  }
  return (b - half) / (a - b);
}

}  // namespace

int cfwhm(int ipk, int n, const std::complex<float> c[], float& width, float& right,
          float& left) {
  width = right = left = 0.0F;
  if (n <= 2 || ipk < 1 || ipk > n) return 1;
  auto mag = [&](int loc) { return std::abs(c[loc - 1]); };
  const float peak = mag(ipk);
  if (peak == 0.0F) return 1;
  const float half = 0.5F * peak;
  for (int loc = ipk; loc <= n; ++loc) {
    const float b = mag(loc);
    if (b >= half) {
      right += 1.0F;
      continue;
    }
    if (loc != n) right += crossing(mag(loc - 1), b, mag(loc + 1), half);
    break;
  }
  for (int loc = ipk; loc >= 1; --loc) {
    const float b = mag(loc);
    if (b >= half) {
      left += 1.0F;
      continue;
    }
    if (loc != 1) left += crossing(mag(loc + 1), b, mag(loc - 1), half);
    break;
  }
  width = left + right;
  return 0;
}

}  // namespace zeltra::numeric
