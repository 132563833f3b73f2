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

namespace zeltra::plot {

constexpr std::int32_t kMaxStackCurves = 64;
constexpr std::int32_t kMaxStackPoints = 4000;  // a spectrum plot passes at most 4000 bins
constexpr std::int32_t kMaxReferenceLevels = 2;
// The tallest value of the stack rises this many Y spacings above its base line.
constexpr float kStackHeight = 1.5f;
// Colour index of curve i (0-based, in the order added) is kStackColours[i % 8].
inline constexpr std::array<int, 8> kStackColours = {4, 2, 3, 6, 8, 7, 13, 14};

enum class CurveForm { line, markers };

struct StackCurve {
  float yvalue = 0.0f;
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
};
extern SpectrumStack spectrum_stack;

// Empties the stack (the shown flag is kept).
void stack_clear();
// Adds a curve at the top of the stack (points beyond kMaxStackPoints and reference levels
// beyond kMaxReferenceLevels are dropped). False, and nothing added, when the stack is full.
bool stack_add(float yvalue, std::span<const float> x, std::span<const float> v,
               std::span<const float> ref, CurveForm form);
// Replaces the last curve added (adds one when the stack is empty).
void stack_replace_last(float yvalue, std::span<const float> x, std::span<const float> v,
                        std::span<const float> ref, CurveForm form);
void stack_show(bool on);
// The stack is shown and holds at least one curve: the pictures draw it.
bool stack_drawn();

// Where the stack puts its curves: y = yvalue + scale * v.
struct StackGeometry {
  float unit = 1.0f;   // spacing of the Y values
  float scale = 0.0f;  // world units per unit of v
};
StackGeometry stack_geometry();

// The extent of the stack's picture in world coordinates (finite values only): x of every
// point, y of every point, base line and reference level. `any` false for an empty stack.
struct StackExtent {
  bool any = false;
  float xlo = 0.0f, xhi = 0.0f, ylo = 0.0f, yhi = 0.0f;
  float xpos = 1e20f, ypos = 1e20f;  // smallest positive x and y (1e20 when there is none)
};
StackExtent stack_extent();

// Draws the stack into the open picture, from the back to the front. `to_scale` puts a world
// position onto the picture's axes (logarithmic or inverse scales) and returns false where it
// has none; `ybottom` is the lower edge of the window on that scale; markers are drawn with
// character height `marker_height`. Leaves colour index 1 and solid fill in force.
using ScalePosition = bool (*)(float& x, float& y);
void draw_stack(ScalePosition to_scale, float ybottom, float marker_height);

}  // namespace zeltra::plot
