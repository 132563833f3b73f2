#include "driver/phase.h"

#include "driver/state.h"

namespace zeltra::driver {

void see_zero(const MenuArgs&) {}
void see_phascor(const MenuArgs&) {}

}  // namespace zeltra::driver
