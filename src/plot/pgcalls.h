// The PGPLOT calls of the front-end, through giza's cpgplot.h, with giza's departures from
// PGPLOT mended here so that the drawing code can follow PGPLOT's documented behaviour:
//
//  * pgdraw: giza's cpgdraw forgets the pen position after each segment, so a sequence of
//    cpgdraw calls draws only the first segment. Moves and draws are collected into a polyline
//    here and drawn with one cpgline when anything else is drawn or the picture ends.
//  * pgqcs in inches: giza returns a wrong value for units 1 (about 14 times too large). The
//    character height in inches is taken from the normalised height (units 0) and the height
//    of the view surface in inches instead.
//  * pgcurs: giza answers at once with (0, 0) on devices without a cursor; the cursor is only
//    asked for where the device has one (pgqinf "CURSOR").
//  * texts: the program's texts are Latin-1; giza hands them byte by byte to cairo, and any
//    byte above 127 (Latin-1 or UTF-8 alike) stops all further drawing of the picture. The micro
//    and plus/minus signs become the PGPLOT escapes "\gm" and "\(2233)", other such bytes "?".
//  * pgclos on a screen device: giza destroys the window at once, after its own prompt
//    " Press RETURN for next page: " read from standard input (so the picture can be looked
//    at). That prompt is kept at the terminal and switched off in batch mode, where it would
//    take a line of the session's input.
//  * pgopen with a blank specification: giza has no default device; see device.h.
//
// giza itself is loaded when the first device is opened (or listed), not when the program
// starts; where it does not load, " Plots cannot be drawn: <why>" is said and the device fails
// to open.
//
// Every call can be recorded as a line such as "pgsci(5)" or "pgpt1(1,2,11)" (the PGPLOT call
// as the drawing made it, before the mending above), so tests can check the order of calls.
//
// State: the loaded library's calls, the pending polyline and pen position of the open picture,
// the trace sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeltra::plot::pg {

int open(std::string_view device);  // > 0 opened
void close();
void list_devices();                // pgldev, on standard output
void qvsz_inches(float& x1, float& x2, float& y1, float& y2);
void vsiz(float xleft, float xright, float ybot, float ytop);
void bbuf();
void ebuf();
// Character height in inches at character scale 1 (the second result of pgqcs, units 1).
float character_height_inches();
// The width of a text at the current character height, as a fraction of the viewport's width.
float text_width(std::string_view text);
void scf(int font);
void rnge(float x1, float x2, float& lo, float& hi);
void swin(float x1, float x2, float y1, float y2);
void sch(float size);
void box(const char* xopt, float xtick, int nxsub, const char* yopt, float ytick, int nysub);
void sls(int style);
void sci(int index);
void mtxt(const char* side, float disp, float coord, float fjust, std::string_view text);
void move(float x, float y);
void draw(float x, float y);
void pt1(float x, float y, int symbol);
void sfs(int style);                                // fill-area style (1 solid)
void poly(int n, const float* x, const float* y);   // a filled polygon (recorded as its n)
void ptxt(float x, float y, float angle, float fjust, std::string_view text);
bool has_cursor();
// Cursor position in world coordinates; false when the device gave none.
bool curs(float& x, float& y, char& ch);

// Tests: every call is appended to *sink (nullptr stops the recording).
void trace(std::vector<std::string>* sink);
// Tests: the shared library to take the calls from at the next device (empty: the one the
// program was built with); a name that does not load stands for a system without giza.
void use_library(std::string_view soname);

}  // namespace zeltra::plot::pg
