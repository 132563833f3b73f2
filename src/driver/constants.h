// Physical and mathematical constants of the analysis.
#pragma once

#include <complex>

namespace zeltra::driver {

constexpr float kGammaMu = 0.01355342f;  // muon gyromagnetic ratio, MHz per gauss (BEST)
constexpr float kMassRatio = 206.7686f;  // muon-to-electron mass ratio (muonium field)
constexpr std::complex<float> kCi{0.0f, 1.0f};

}  // namespace zeltra::driver
