#include "driver/statistics.h"

#include <cmath>

namespace zeltra::driver {

float confidence_level(float power, float avgpow, std::int32_t nfbins) {
  if (nfbins == 0) return 1.0f;
  const double below = 1.0 - std::exp(-static_cast<double>(power) / avgpow);
  return static_cast<float>(std::pow(below, nfbins));
}

}  // namespace zeltra::driver
