#include "driver/print_plot.h"

#include "driver/state.h"

namespace zeltra::driver {

void see_pr_plot(const MenuArgs&) {}

}  // namespace zeltra::driver
