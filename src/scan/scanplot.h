// The picture of a scan: one column of a scan table against another (the line's field or width
// against the temperature, say), drawn through the plot front-end to any PGPLOT device.
//
// Each row whose two values are numbers is a point: a marker (an open circle in colour 2,
// red) and a line through the points in the order of x. The title names the table; the
// labels are the columns' labels with their units.
//
//   scan::ScanTable table;  ... read_table ...
//   const auto y = scan::find_column("B");
//   scan::pour_scan_points(table, scan::default_x_column(table), *y, "scan.txt");
//   std::string error;
//   if (!scan::draw_scan_on("field.png/png", error)) report(error);
//
// Uses the plot front-end's point buffer, texts and drawing (plot/doplot.h, plot/plotdraw.h);
// owns no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/scanfile.h"

namespace zeltra::scan {

// The style code of a scan point: PGPLOT symbol 4 (an open circle) in colour index 2.
constexpr int kScanMarker = 1;

// The column the picture puts along x when none is named: the first of temperature, field of
// the run and Y that takes more than one value over the rows whose values are numbers, else the
// run number.
std::size_t default_x_column(const ScanTable& table);

// Empties the point buffer and fills it with the points of column `ycol` against column `xcol`
// (indices into kColumns), in the order of x: each a line point and a marker. Sets the title
// (`name` and what is drawn) and the labels. Returns the number of rows drawn.
int pour_scan_points(const ScanTable& table, std::size_t xcol, std::size_t ycol,
                     std::string_view name);

// The file a device specification writes ("scan.png/png" and "scan.png" write scan.png, "/png"
// giza.png); empty for screen devices and /null.
std::string device_file(std::string_view device);

// Draws the poured points once on `device` (giza's syntax: "scan.png/png", "/xw", ...). False
// with `error` set when the device does not open or its file was not written. When standard
// input is a terminal, a screen device that does not open leads to the plot front-end's device
// question instead.
bool draw_scan_on(std::string_view device, std::string& error);

}  // namespace zeltra::scan
