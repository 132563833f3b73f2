// PLOT: the frequency spectrum in one of its presentations ("Plot WHAT ? "), and the 3-D view.
//
// Changes: seectrl (lfreq_sel, flo, fhi).
#pragma once

namespace zeltra::driver {

void see_plot();

}  // namespace zeltra::driver
