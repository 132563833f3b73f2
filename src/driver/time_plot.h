// The time plot offered during a transform: the prepared time spectrum S(t) (after windowing,
// damping, flattening and apodization) drawn through the plot front-end, with overlays.
//
// The user names a range of bins ("What range shall we PLOT? "; 0 0 ends the plot), the real
// part (and the imaginary part of complex data) goes into the point buffer, and either another
// signal is to be overlaid (the transform stops and the FFT menu returns, the points staying in
// the buffer for the next time plot) or the DOPLOT menu draws them, after which the range is
// asked again.
//
// State: none of its own; the points go to the plot front-end's buffer.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace zeltra::driver {

// tran(1 ... npts) at times tmin + (k - 1) dt; with_imaginary also plots the imaginary parts.
// True when the user asked to overlay another signal (the transform is not to go on).
bool time_plot(std::span<const std::complex<float>> tran, std::int32_t npts, float tmin, float dt,
               bool with_imaginary);

}  // namespace zeltra::driver
