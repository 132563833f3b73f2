// Noise statistics of a frequency spectrum and the confidence level of a power, as pure
// functions: the three averaging passes, the significance threshold, BEST's moments.
#pragma once

#include <cstdint>

namespace zeltra::driver {

// The probability that pure noise of average power `avgpow` keeps every one of `nfbins` bins
// below `power`: (1 - exp(-power / avgpow))^nfbins; 1 when nfbins is 0.
float confidence_level(float power, float avgpow, std::int32_t nfbins);

}  // namespace zeltra::driver
