// The plot settings blocks, with their defaults from the start of the run.
#include "plot/plotstate.h"

namespace zeltra::plot {

LDoplotPar l_doplot_par;
RDoplotPar r_doplot_par;
DoplotStatus doplot_status;
DoplotPrivate doplot_private;

void reset_plot_settings() {
  l_doplot_par = LDoplotPar{};
  r_doplot_par = RDoplotPar{};
  doplot_private.font = 1;
  doplot_private.first_call = true;
}

}  // namespace zeltra::plot
