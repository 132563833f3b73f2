// The time plot offered during a transform: the prepared time spectrum S(t) (after windowing,
// damping, flattening and apodization) drawn through the plot front-end, with overlays.
#pragma once

namespace zeltra::driver {}  // namespace zeltra::driver
