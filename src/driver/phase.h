// ZERO (a frequency range set to zero, the statistics recomputed) and PHASCOR (zeroth- and
// first-order phase corrections of the frequency spectrum in place).
//
// Changes: fftdata.tran, seectrl (phi0, dphi0, phlo, phhi, l1_stpass), and through the
// statistics stats and peaklists.
#pragma once

#include "driver/commands.h"

namespace zeltra::driver {

void see_zero(const MenuArgs& args);
void see_phascor(const MenuArgs& args);

}  // namespace zeltra::driver
