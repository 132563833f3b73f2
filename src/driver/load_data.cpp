#include "driver/load_data.h"

#include "driver/state.h"

namespace zeltra::driver {

void fft_data() {}

}  // namespace zeltra::driver
