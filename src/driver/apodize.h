// The nine apodization windows as pure functions: the factor of each prepared time bin.
#pragma once

namespace zeltra::driver {

// Norton-Beer apodization coefficients: weak (c01, c11, c21), medium (c02, c12, c22) and
// strong (c03, c23, c43); the window is C0 + C1 (1 - x^2) + C2 (1 - x^2)^2 (+ C4 (1 - x^2)^4).
constexpr float c01 = 0.384093f, c11 = -0.087577f, c21 = 0.703484f;
constexpr float c02 = 0.152442f, c12 = -0.136176f, c22 = 0.983734f;
constexpr float c03 = 0.045335f, c23 = 0.554883f, c43 = 0.399782f;

}  // namespace zeltra::driver
