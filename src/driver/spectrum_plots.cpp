#include "driver/spectrum_plots.h"

#include "driver/state.h"

namespace zeltra::driver {

void see_plot() {}

void waterfall_leave() {}
void waterfall_enter() {}

}  // namespace zeltra::driver
