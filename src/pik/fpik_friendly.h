// By-reference wrappers of the run-file access API, for callers that pass every argument by
// address (the run loader, and Fortran-style code). Each wrapper is exported under three
// names that behave identically: fpik_gettitle, fpik_gettitle_ and fpik_gettitle__.
//
// Arguments: integers and doubles by address; a text is a character area followed by the
// address of its length. Texts going in: an area whose first four bytes are zero means no
// text; an area holding a zero byte is used up to it; otherwise the area is taken whole with
// trailing blanks removed. Texts coming out: at most length-1 characters, then blanks to the
// end of the area. Results are those of the PIK_ operations (1/0, or a handle / -1).
//
// State: none of its own; everything lives in the access API's handle table.
#pragma once

#include "pik/pik_fields.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FPIK_DECLARE(name, params) \
  int name params;                 \
  int name##_ params;              \
  int name##__ params;

// ----- opening and closing
FPIK_DECLARE(fpik_openread, (const char* name, const int* name_len, int* formatID))
FPIK_DECLARE(fpik_closeread, (const int* h))
FPIK_DECLARE(fpik_getfilecomplete, (const int* h, int* complete))
// bytes after the last section read, at most INT_MAX
FPIK_DECLARE(fpik_getbytesafterend, (const int* h, int* bytes))
FPIK_DECLARE(fpik_openwrite, (const char* name, const int* name_len, const int* formatID))
FPIK_DECLARE(fpik_closewrite, (const int* h))

// ----- run description
FPIK_DECLARE(fpik_getrundesc, (const int* h, int* kind))
FPIK_DECLARE(fpik_setrundesc, (const int* h, const int* kind))
#define FPIK_DECLARE_INT(Name, lower, field)                  \
  FPIK_DECLARE(fpik_get##lower, (const int* h, int* value))   \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* value))
#define FPIK_DECLARE_TEXT(Name, lower, field)                           \
  FPIK_DECLARE(fpik_get##lower, (const int* h, char* area, const int* len)) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const char* text, const int* len))

// ----- item k
#define FPIK_DECLARE_K_INT(Name, lower, field)                                \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, int* value))     \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const int* value))
#define FPIK_DECLARE_K_REAL(Name, lower, field)                               \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, double* value))  \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const double* value))
#define FPIK_DECLARE_K_TEXT(Name, lower, field)                                          \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, char* area, const int* len)) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const char* text, const int* len))
#define FPIK_DECLARE_K_GET_INT(Name, lower, field) \
  FPIK_DECLARE(fpik_get##lower, (const int* h, const int* k, int* value))
#define FPIK_DECLARE_K_SET_INT(Name, lower, field) \
  FPIK_DECLARE(fpik_set##lower, (const int* h, const int* k, const int* value))

// The fields, from the access API's lists.
#define FPIK_RUN_TEXT_FIELDS(X) PIK_RUN_TEXT_FIELDS(X) PIK_GEN_TEXT_FIELDS(X) PIK_TI_TEXT_FIELDS(X)
#define FPIK_K_TEXT_FIELDS(X)                                                             \
  PIK_HIST_TEXT_FIELDS(X) PIK_SCALER_TEXT_FIELDS(X) PIK_INDVAR_TEXT_FIELDS(X)             \
  PIK_COMMENT_TEXT_FIELDS(X)

PIK_RUN_INT_FIELDS(FPIK_DECLARE_INT)
FPIK_RUN_TEXT_FIELDS(FPIK_DECLARE_TEXT)
PIK_HIST_INT_FIELDS(FPIK_DECLARE_K_INT)
PIK_INDVAR_REAL_FIELDS(FPIK_DECLARE_K_REAL)
FPIK_K_TEXT_FIELDS(FPIK_DECLARE_K_TEXT)
PIK_ARRAY_INT_SET_FIELDS(FPIK_DECLARE_K_INT)
FPIK_DECLARE_K_GET_INT(IndVarHasTime, indvarhastime, hasTime)
PIK_COMMENT_INT_FIELDS(FPIK_DECLARE_K_INT)

// ----- groups: type and count
FPIK_DECLARE(fpik_gethists, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_sethists, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getscalers, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setscalers, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getindvars, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setindvars, (const int* h, const int* groupType, const int* n))
FPIK_DECLARE(fpik_getcomments, (const int* h, int* groupType, int* count))
FPIK_DECLARE(fpik_setcomments, (const int* h, const int* groupType, const int* n))

// ----- data areas
FPIK_DECLARE(fpik_gethistdata, (const int* h, const int* k, void* bins))
FPIK_DECLARE(fpik_sethistdata, (const int* h, const int* k, const void* bins))
FPIK_DECLARE(fpik_gethistbinsstored, (const int* h, const int* k, int* bins))
FPIK_DECLARE(fpik_gethistsecondsperbin, (const int* h, const int* k, double* seconds))
FPIK_DECLARE(fpik_sethistsecondsperbin, (const int* h, const int* k, const double* seconds))
FPIK_DECLARE(fpik_gethisttimedata, (const int* h, const int* k, void* area))
FPIK_DECLARE(fpik_sethisttimedata, (const int* h, const int* k, const void* area))
FPIK_DECLARE(fpik_getscalercounts, (const int* h, const int* k, int counts[2]))
FPIK_DECLARE(fpik_setscalercounts, (const int* h, const int* k, const int counts[2]))
FPIK_DECLARE(fpik_getindvardata, (const int* h, const int* k, void* elements))
FPIK_DECLARE(fpik_setindvardata, (const int* h, const int* k, const void* elements))
FPIK_DECLARE(fpik_getindvartimedata, (const int* h, const int* k, void* times))
FPIK_DECLARE(fpik_setindvartimedata, (const int* h, const int* k, const void* times))

// ----- packing: (bins, input width, input, output width, output); unpacking also takes the
// number of input bytes present, which it never reads beyond.
FPIK_DECLARE(fpik_pack, (const int* n, const int* in_width, const void* in, const int* out_width,
                         void* out))
FPIK_DECLARE(fpik_unpack, (const int* n, const int* in_width, const void* in,
                           const int* out_width, void* out, const int* in_bytes))

#ifdef __cplusplus
}
#endif
