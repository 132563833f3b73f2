// Physical and mathematical constants of the analysis.
#pragma once

#include <complex>

namespace zeltra::driver {

// Muon gyromagnetic ratio gamma/2pi in MHz per gauss (CODATA 2018: 135.538809 MHz/T), the
// value the calculator's GMU holds too, so a field from BEST and one computed from GMU agree.
constexpr float kGammaMu = 0.01355388f;
constexpr float kMassRatio = 206.7686f;  // muon-to-electron mass ratio (muonium field)
constexpr std::complex<float> kCi{0.0f, 1.0f};

}  // namespace zeltra::driver
