// The 3-D view: a stack of spectra drawn one behind the other ("waterfall"), as physicists
// show a field or temperature scan.
//
// Each spectrum of the stack is a curve of values v(x) with its "Y" value (the temperature or
// field of its run). A curve is drawn with its base line at height Y and its values scaled
// onto a common height, so the y axis of the picture reads in Y units:
//
//   y = Y + scale * v,   scale = 1.5 * unit / (largest |v| in the stack),
//
// where the unit is the mean spacing of the Y values ((Ymax - Ymin) / (n - 1); 1 when the
// stack has one curve or all its Y values are equal): the tallest value of the stack rises one
// and a half spacings above its base line, so a strong line hides part of the curve behind it.
//
// Hidden lines: the curve of the largest Y is the back one. Curves are drawn from the back to
// the front, each first filled below (down to the bottom of the window) in the background
// colour, then drawn as a line, so every front curve hides what lies behind it and below it.
// (PGPLOT's hidden-line cross-sections, pghi2d, would do the same, but giza's version draws
// nothing.) Curves of single markers (phases, distributions) are drawn as markers and hide
// nothing. Reference levels (a noise level, say) are drawn as dots on their curve's scale.
// Curves take the colours 4, 2, 3, 6, 8, 7, 13, 14 in the order they were added.
//
// What the picture says of the stack: the y axis reads in Y units (the caller names the
// quantity, "Field (G)"), so each curve's Y value is written beside its base line, outside the
// frame's right edge in the curve's colour, and an amplitude scale (a bar of a round value of
// the curves' values, named by stack_value_label) stands in the upper left corner. The
// scan's title names its first and last run and what their titles share (stack_title).
//
// The plot cycle draws the stack instead of nothing: while stack_show(true) is in force and
// the stack holds a curve, every picture (screen or hardcopy, plotdraw.h) takes its limits
// from the stack together with the points of the point buffer, draws the stack first and then
// the frame, labels and points as usual (points given in the picture's own coordinates, a
// line typed with ADD say, are drawn on top).
//
// State: the stack `spectrum_stack` (fixed storage: kMaxStackCurves curves of up to
// kMaxStackPoints points) and its shown flag. Who adds curves and when the stack starts anew
// is the caller's business (the driver's 3DPLOT and PLOT).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/text.h"

namespace zeltra::plot {

constexpr std::int32_t kMaxStackCurves = 64;
constexpr std::int32_t kMaxStackPoints = 4000;  // a spectrum plot passes at most 4000 bins
constexpr std::int32_t kMaxReferenceLevels = 2;
// The tallest value of the stack rises this many Y spacings above its base line.
constexpr float kStackHeight = 1.5f;
// Colour index of curve i (0-based, in the order added) is kStackColours[i % 8].
inline constexpr std::array<int, 8> kStackColours = {4, 2, 3, 6, 8, 7, 13, 14};

enum class CurveForm { line, markers };

constexpr std::size_t kStackTitleLength = 80;
constexpr std::size_t kStackValueLabelLength = 40;

struct StackCurve {
  float yvalue = 0.0f;
  std::int32_t run = 0;              // the run the spectrum came from; 0 when none
  Text<kStackTitleLength> title;     // that run's title
  std::int32_t npt = 0;
  std::array<float, kMaxStackPoints> x{};
  std::array<float, kMaxStackPoints> v{};
  std::int32_t nref = 0;
  std::array<float, kMaxReferenceLevels> ref{};  // levels in the units of v
};

struct SpectrumStack {
  std::array<StackCurve, kMaxStackCurves> curves;
  std::int32_t ncurves = 0;
  CurveForm form = CurveForm::line;
  bool shown = false;  // the pictures of the plot cycle draw the stack
  Text<kStackValueLabelLength> value_label;  // what the values are, beside the amplitude scale
};
extern SpectrumStack spectrum_stack;

// The run of a curve and its title, for the title of the scan.
struct CurveLabel {
  std::int32_t run = 0;
  std::string_view title;
};

// Empties the stack (the shown flag and the value label are kept).
void stack_clear();
// Adds a curve at the top of the stack (points beyond kMaxStackPoints and reference levels
// beyond kMaxReferenceLevels are dropped). False, and nothing added, when the stack is full.
bool stack_add(float yvalue, std::span<const float> x, std::span<const float> v,
               std::span<const float> ref, CurveForm form, const CurveLabel& label = {});
// Replaces the last curve added (adds one when the stack is empty).
void stack_replace_last(float yvalue, std::span<const float> x, std::span<const float> v,
                        std::span<const float> ref, CurveForm form, const CurveLabel& label = {});
// Names the curves' values, with their unit ("Fourier Amplitude"), for the amplitude scale.
void stack_value_label(std::string_view text);
// The title of the scan: "Runs 3001 to 3004: Field scan" from the first and the last curve
// added and the words their titles begin with in common ("Run 3001: ..." when they are one
// run); only the shared words when no curve has a run; empty when nothing is known.
std::string stack_title();
void stack_show(bool on);
// The stack is shown and holds at least one curve: the pictures draw it.
bool stack_drawn();

// Where the stack puts its curves: y = yvalue + scale * v.
struct StackGeometry {
  float unit = 1.0f;   // spacing of the Y values
  float scale = 0.0f;  // world units per unit of v
};
StackGeometry stack_geometry();

// The value the amplitude scale shows: the largest 1, 2 or 5 times a power of ten that is not
// above half the largest |value| of the stack (its bar is then at most 0.75 Y spacings tall);
// 0 when every value is 0.
float stack_scale_value();

// The extent of the stack's picture in world coordinates (finite values only): x of every
// point, y of every point, base line and reference level. `any` false for an empty stack.
struct StackExtent {
  bool any = false;
  float xlo = 0.0f, xhi = 0.0f, ylo = 0.0f, yhi = 0.0f;
  float xpos = 1e20f, ypos = 1e20f;  // smallest positive x and y (1e20 when there is none)
};
StackExtent stack_extent();

// Draws the stack into the open picture, from the back to the front, then the Y values beside
// the curves and the amplitude scale. `to_scale` puts a world position onto the picture's axes
// (logarithmic or inverse scales) and returns false where it has none; the window is given on
// that scale; markers are drawn with character height `marker_height`, the texts with
// `text_height`. The amplitude scale needs a linear y axis. Leaves colour index 1 and solid
// fill in force.
using ScalePosition = bool (*)(float& x, float& y);
struct StackWindow {
  float xlo = 0.0f, xhi = 1.0f, ylo = 0.0f, yhi = 1.0f;
  bool linear_y = true;
  float marker_height = 1.0f, text_height = 1.0f;
};
void draw_stack(ScalePosition to_scale, const StackWindow& w);

}  // namespace zeltra::plot
