// ZERO (a frequency range set to zero, the statistics recomputed) and PHASCOR (zeroth- and
// first-order phase corrections of the frequency spectrum in place).
//
// Changes: fftdata.tran, seectrl (phi0, dphi0, phlo, phhi, l1_stpass), peaklists (the phases;
// ZERO: the lists, and through the statistics stats, and with a reprint iseecmd and if_3d).
#pragma once

#include <complex>
#include <optional>
#include <span>

#include "driver/commands.h"
#include "driver/state.h"

namespace zeltra::driver {

void see_zero(Session& s, const MenuArgs& args);
void see_phascor(Session& s, const MenuArgs& args);

// ---- The corrections as computations over spans ------------------------------------------------

// The first-order factor of bin k = 0, 1, ... of a spectrum with step dfreq (MHz) whose first
// bin turns at fbase (a complex spectrum starts at its negative Nyquist frequency), for a time
// offset t1 (µs): exp(i 2 pi (fbase + k dfreq) t1).
std::complex<float> first_order_factor(std::size_t k, float dfreq, float t1, float fbase = 0.0f);
// Multiplies every bin by its first-order factor.
void apply_first_order(std::span<std::complex<float>> spectrum, float dfreq, float t1,
                       float fbase = 0.0f);

// The zeroth-order factor that turns the sum S of `bins` real and positive: |S| / S. With
// first_order_t1 set, the bins are summed as the first-order correction for that offset
// (bins[0] being bin `first_index` of the spectrum, counted from 0) will leave them. None when
// S is 0, or a millionth of the bins' summed magnitudes or less (values that cancel), or not a
// number: such a range defines no phase.
std::optional<std::complex<float>> zeroth_order_factor(std::span<const std::complex<float>> bins,
                                                       std::size_t first_index, float dfreq,
                                                       std::optional<float> first_order_t1,
                                                       float fbase = 0.0f);

}  // namespace zeltra::driver
