#include "numeric/peaks.h"

namespace zeltra::numeric {

void cpeaks(int n, const std::complex<float> spect[], int maxpk, float thr, int& npk,
            int locpk[]) {
  npk = 0;
  if (n < 3 || maxpk < 1) return;
  // spect is numbered from 1: entry i is spect[i - 1].
  for (int i = 2; i <= n - 1; ++i) {
    const float here = std::abs(spect[i - 1]);
    if (std::abs(spect[i - 2]) < here && std::abs(spect[i]) < here && here > thr) {
      locpk[npk++] = i;
      if (npk >= maxpk) return;
    }
  }
}

namespace {

// The fraction of a bin beyond the first entry below half, extrapolated from it (b) and the
// next entry out. A flat run below half gives no crossing to extrapolate: nothing is added.
float crossing(float b, float next, float half) {
  const float drop = b - next;
  return drop == 0.0F ? 0.0F : (b - half) / drop;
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
    if (loc != n) right += crossing(b, mag(loc + 1), half);
    break;
  }
  for (int loc = ipk; loc >= 1; --loc) {
    const float b = mag(loc);
    if (b >= half) {
      left += 1.0F;
      continue;
    }
    if (loc != 1) left += crossing(b, mag(loc - 1), half);
    break;
  }
  width = left + right;
  return 0;
}

}  // namespace zeltra::numeric
