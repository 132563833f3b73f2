// Access API of PIK run files: open a file by name and get a handle 0..15, then read single
// values of the run description, histograms, scalers, independent variables and comments out
// of the file's section tree; or build a new tree through the setters and write it at close.
//
// State: the handle table (pik_f, the open streams; pPIK_fileGrp, the section trees). Getters
// return 1 when they found what they read and wrote the result, 0 (nothing written) for an
// invalid handle or a missing section; histogram, scaler, variable and comment numbers k are
// the sections' instance ids, counted from 1. Text getters take an area and its length L and
// deliver at most L-1 characters, zero-filled to L.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "pik/pik_fields.h"
#include "pik/pik_sections.h"

namespace zeltra::pik {

constexpr int kMaxHandles = 16;
extern std::FILE* pik_f[kMaxHandles];
extern Section* pPIK_fileGrp[kMaxHandles];

// ----- Opening and closing -------------------------------------------------------------------

int PIK_openRead(const char* name, int* formatID);  // handle, or -1
int PIK_closeRead(int h);
// complete: 1 when every group of the file holds the members it announces, 0 when the file
// ended (or could not be read further) before its sections did, so that what follows the
// last section read is missing.
int PIK_getFileComplete(int h, int* complete);
// The bytes of the file after the last section read (data after the end of the run; for a file
// that is not complete, also what could not be read).
int PIK_getBytesAfterEnd(int h, std::int64_t* bytes);
int PIK_openWrite(const char* name, int formatID);  // handle, or -1
// Computes the sizes, writes the file and frees the handle: 1, or 0 for an invalid handle or
// when the file could not be written whole.
int PIK_closeWrite(int h);

// ----- Run description -----------------------------------------------------------------------

int PIK_getRunDesc(int h, int* kind);
int PIK_setRunDesc(int h, int kind);  // kind follows the file's format; the argument is unused

#define PIK_DECLARE_INT(Name, lower, field) \
  int PIK_get##Name(int h, int* value);     \
  int PIK_set##Name(int h, int value);
#define PIK_DECLARE_TEXT(Name, lower, field)     \
  int PIK_get##Name(int h, char* area, int len); \
  int PIK_set##Name(int h, const char* text);
PIK_RUN_INT_FIELDS(PIK_DECLARE_INT)
PIK_RUN_TEXT_FIELDS(PIK_DECLARE_TEXT)
PIK_GEN_TEXT_FIELDS(PIK_DECLARE_TEXT)
PIK_TI_TEXT_FIELDS(PIK_DECLARE_TEXT)
#undef PIK_DECLARE_INT
#undef PIK_DECLARE_TEXT

// ----- Histograms, scalers, variables, comments: item k -------------------------------------

#define PIK_DECLARE_K_INT(Name, lower, field)  \
  int PIK_get##Name(int h, int k, int* value); \
  int PIK_set##Name(int h, int k, int value);
#define PIK_DECLARE_K_REAL(Name, lower, field)    \
  int PIK_get##Name(int h, int k, double* value); \
  int PIK_set##Name(int h, int k, double value);
#define PIK_DECLARE_K_TEXT(Name, lower, field)          \
  int PIK_get##Name(int h, int k, char* area, int len); \
  int PIK_set##Name(int h, int k, const char* text);
#define PIK_DECLARE_K_GET_INT(Name, lower, field) int PIK_get##Name(int h, int k, int* value);
#define PIK_DECLARE_K_SET_INT(Name, lower, field) int PIK_set##Name(int h, int k, int value);
PIK_HIST_INT_FIELDS(PIK_DECLARE_K_INT)
PIK_INDVAR_REAL_FIELDS(PIK_DECLARE_K_REAL)
PIK_INDVAR_TEXT_FIELDS(PIK_DECLARE_K_TEXT)
PIK_ARRAY_INT_GET_FIELDS(PIK_DECLARE_K_GET_INT)
PIK_ARRAY_INT_SET_FIELDS(PIK_DECLARE_K_SET_INT)
PIK_COMMENT_INT_FIELDS(PIK_DECLARE_K_INT)
PIK_COMMENT_TEXT_FIELDS(PIK_DECLARE_K_TEXT)
PIK_HIST_TEXT_FIELDS(PIK_DECLARE_K_TEXT)
PIK_SCALER_TEXT_FIELDS(PIK_DECLARE_K_TEXT)
#undef PIK_DECLARE_K_INT
#undef PIK_DECLARE_K_REAL
#undef PIK_DECLARE_K_TEXT
#undef PIK_DECLARE_K_GET_INT
#undef PIK_DECLARE_K_SET_INT

// Histograms. getHists: the group type and the number of histograms (num / 2).
int PIK_getHists(int h, int* groupType, int* count);
int PIK_setHists(int h, int groupType, int n);
// The nBins bins: 32-bit counts for a packed histogram, otherwise bytesPerBin bytes each, in
// host order. The area holds nBins x that width bytes.
int PIK_getHistData(int h, int k, void* bins);
// The bytes histogram k's data are stored in, as the file holds them (the packed stream, or bins
// of bytesPerBin in file order), their count, and an owner that keeps them after the file is
// closed (empty when there are none). A reader that keeps them unpacks them when it needs the
// bins with PIK_unpackHistData. 0 when there is no such histogram, or no owner can be made.
int PIK_getHistStoredBytes(int h, int k, std::shared_ptr<const unsigned char[]>* owner,
                           const unsigned char** bytes, std::size_t* count);
// nBins bins stored at bytesPerBin (0: packed) in `count` bytes into `bins`, as PIK_getHistData
// delivers them.
void PIK_unpackHistData(int nBins, int bytesPerBin, const unsigned char* stored,
                        std::size_t count, void* bins);
// Packs (bytesPerBin 0) or stores the bins (32-bit when bytesPerBin is 0, else bytesPerBin
// wide); nBins and bytesPerBin must be set first. Sets nBytes of header and data section.
int PIK_setHistData(int h, int k, const void* bins);
// How many of histogram k's nBins bins its stored data really hold: nBins when they are sound,
// fewer when the data end early or (packed) are corrupt from some run on; PIK_getHistData
// delivers zeros from that bin on. 0 for a width that delivers nothing. Reads no bins.
int PIK_getHistBinsStored(int h, int k, int* bins);
int PIK_getHistSecondsPerBin(int h, int k, double* seconds);
// The bin width in seconds that a bin-width code stands for by the run-file format's rule
// (pik_binwidth.h): 0..15 are 2^n x 78.125 ps, 16..28 are 2^(n-16) x 48.828125 ps, from 29 on
// the code is the width in femtoseconds.
double PIK_secondsPerBinCode(std::uint32_t code);
// Refuses widths that are negative, NaN, above 4.294967295e-6 s, or below 29 fs (the codes
// 0..28 mean power-of-two widths, not femtoseconds).
int PIK_setHistSecondsPerBin(int h, int k, double seconds);
int PIK_getHistpData(int h, int k, void** area);  // the stored data area, owned by the tree
int PIK_setHistpData(int h, int k, void* area);   // adopts a malloc'd area of nBytes bytes
int PIK_getHistTimeData(int h, int k, void* area);
int PIK_getHistpTimeData(int h, int k, void** area);
int PIK_setHistTimeData(int h, int k, const void* area);
int PIK_setHistpTimeData(int h, int k, void* area);

// Scalers. counts: total, recent.
int PIK_getScalers(int h, int* groupType, int* count);
int PIK_setScalers(int h, int groupType, int n);
int PIK_getScalerCounts(int h, int k, int counts[2]);
int PIK_setScalerCounts(int h, int k, const int counts[2]);

// Independent variables and their arrays.
int PIK_getIndVars(int h, int* groupType, int* count);
int PIK_setIndVars(int h, int groupType, int n);
int PIK_getIndVarData(int h, int k, void* elements);
int PIK_setIndVarData(int h, int k, const void* elements);
int PIK_getIndVarTimeData(int h, int k, void* times);
int PIK_setIndVarTimeData(int h, int k, const void* times);
int PIK_getIndVarpData(int h, int k, void** area);
int PIK_setIndVarpData(int h, int k, void* area);      // adopts a malloc'd area of nBytes
int PIK_getIndVarpTimeData(int h, int k, void** area);
int PIK_setIndVarpTimeData(int h, int k, void* area);  // adopts a malloc'd area of 4 x num

// Comments. The comment group is the first group among the file group's members that is of
// the type PIK_COMMENT_GROUP or whose first member is a comment.
int PIK_getComments(int h, int* groupType, int* count);
int PIK_setComments(int h, int groupType, int n);

}  // namespace zeltra::pik
