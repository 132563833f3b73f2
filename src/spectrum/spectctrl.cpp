// The spectrum parameter blocks.
#include "spectrum/spectctrl.h"

namespace zeltra::spectrum {

ISpectCtrl ispectctrl;
RSpectCtrl rspectctrl;
CSpectCtrl cspectctrl;

}  // namespace zeltra::spectrum
