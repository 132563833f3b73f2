// Bin-width codes: the run-file format's rule and the spectrum builder's agree on every code
// but 28, where the format reads a power of two and the builder femtoseconds.
#include "pik/pik_binwidth.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "pik/pik_friendly.h"

namespace zeltra::pik {
namespace {

double file_rule(std::int64_t c) { return bin_width_of_code(c, kFileFirstFemtosecondCode, kSeconds); }
double builder_rule(std::int64_t c) {
  return bin_width_of_code(c, kBuilderFirstFemtosecondCode, kSeconds);
}

TEST(BinWidthCode, TheTwoRulesDifferAtCode28Only) {
  EXPECT_DOUBLE_EQ(file_rule(28), 4096 * 48.828125e-12);  // 200 ns
  EXPECT_DOUBLE_EQ(builder_rule(28), 28e-15);
  for (std::int64_t c = -3; c <= 4096; ++c) {
    if (c == 28) continue;
    EXPECT_EQ(file_rule(c), builder_rule(c)) << c;
  }
  EXPECT_EQ(file_rule(4294967295LL), builder_rule(4294967295LL));
}

TEST(BinWidthCode, WidthsOfEachKindOfCodeInEachUnit) {
  const struct {
    std::int64_t code;
    double ns;
  } cases[] = {{-1, 0.0},         {0, 0.078125},      {15, 2560.0},     {16, 0.048828125},
               {17, 0.09765625},  {27, 100.0},        {29, 29e-6},      {1000000, 1.0},
               {4294967295LL, 4294.967295}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_DOUBLE_EQ(builder_rule(c.code) * 1e9, c.ns);
    EXPECT_DOUBLE_EQ(bin_width_of_code(c.code, kBuilderFirstFemtosecondCode, kNanoseconds), c.ns);
    EXPECT_DOUBLE_EQ(bin_width_of_code(c.code, kBuilderFirstFemtosecondCode, kMicroseconds) * 1e3,
                     c.ns);
  }
  // The access API's conversion is the format's rule; unsigned codes from 2^31 are widths too.
  EXPECT_EQ(PIK_secondsPerBinCode(28), file_rule(28));
  EXPECT_EQ(PIK_secondsPerBinCode(0xFFFFFFFFu), 4294967295e-15);
}

}  // namespace
}  // namespace zeltra::pik
