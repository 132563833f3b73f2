#include "driver/spectrum_plots.h"

#include "driver/state.h"

namespace zeltra::driver {

void see_plot() {}

}  // namespace zeltra::driver
