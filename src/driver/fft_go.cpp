#include "driver/fft_go.h"

#include "driver/state.h"

namespace zeltra::driver {

void fft_go() {}

}  // namespace zeltra::driver
