// The preparation steps of the transform as functions over spans: type conversions of a built
// spectrum, the quadrature correction, the time range, the frequency grid, zero filling and
// Laplace damping, flattening, the mean square amplitude and the normalisation. They touch no
// session state, so each is tested against straightforward formulas.
#pragma once

namespace zeltra::driver {}  // namespace zeltra::driver
