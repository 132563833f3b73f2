// Peak location and width in an amplitude spectrum.
//
// Both routines work on the magnitudes |c| of a complex spectrum (pairs of 32-bit reals) whose
// entries are numbered from 1: cpeaks lists the local maxima above a threshold, cfwhm measures
// the apparent full width at half maximum of one peak in bins. They own no state.
#pragma once

#include <complex>

namespace zeltra::numeric {

// Entries i = 2 ... n-1 with |spect(i-1)| < |spect(i)| > |spect(i+1)| (strictly, so a flat top
// of two equal entries is no peak) and |spect(i)| > thr, in increasing order into
// locpk(1 ... npk); the scan stops when npk reaches maxpk. Fewer than 3 entries: no peaks.
void cpeaks(int n, const std::complex<float> spect[], int maxpk, float thr, int& npk,
            int locpk[]);

// Apparent width of the peak at entry ipk of c(1 ... n): on each side one bin per entry at or
// above half the peak (the peak itself counted on both sides) plus, at the first entry below
// half, the half-level crossing extrapolated from that entry and the next one out,
// (b - half) / (b - next), while that lies within the bin before b; otherwise (the spectrum
// no longer falls there) the crossing interpolated between b and the entry before it, which
// is at or above half. width = left + right. Returns 0 when measured, 1 (all three 0) when
// the peak is zero, n <= 2 or ipk is outside 1 ... n.
int cfwhm(int ipk, int n, const std::complex<float> c[], float& width, float& right,
          float& left);

}  // namespace zeltra::numeric
