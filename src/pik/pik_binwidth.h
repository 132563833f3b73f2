// Bin widths of the bin-width code in a histogram header, by the two rules the program uses.
//
// Codes below a rule's first femtosecond code stand for powers of two of two base widths:
// 0 ... 15 are 2^c x 78.125 ps, from 16 on 2^(c - 16) x 48.828125 ps; from the first
// femtosecond code on, the code is the width in femtoseconds. The run-file format counts
// femtoseconds from 29, so that 28 is 2^12 x 48.828125 ps = 200 ns; the spectrum builder
// counts them from 28, so that 28 is 28 fs. The two rules differ at code 28 only, on purpose.
// A negative code has no width (0).
//
// State: none.
#pragma once

#include <cmath>
#include <cstdint>

namespace zeltra::pik {

constexpr std::int64_t kFileFirstFemtosecondCode = 29;
constexpr std::int64_t kBuilderFirstFemtosecondCode = 28;

// The three widths the codes are made of, 78.125 ps, 48.828125 ps and 1 fs, in one unit.
struct BinWidthUnit {
  double short_base;
  double long_base;
  double femtosecond;
};
constexpr BinWidthUnit kSeconds{7.8125e-11, 4.8828125e-11, 1e-15};
constexpr BinWidthUnit kMicroseconds{7.8125e-5, 4.8828125e-5, 1e-9};
constexpr BinWidthUnit kNanoseconds{0.078125, 0.048828125, 1e-6};

inline double bin_width_of_code(std::int64_t code, std::int64_t first_femtosecond_code,
                                const BinWidthUnit& unit) {
  if (code < 0) return 0.0;
  if (code >= first_femtosecond_code) return static_cast<double>(code) * unit.femtosecond;
  if (code <= 15) return std::ldexp(unit.short_base, static_cast<int>(code));
  return std::ldexp(unit.long_base, static_cast<int>(code) - 16);
}

}  // namespace zeltra::pik
