// The HDF4 container's own bookkeeping checked before the HDF4 library is given a file.
//
// The library trusts the lengths written in a file: a damaged vgroup or vdata header (a name
// length, a count of entries or fields) makes it read past the record it holds, and the
// program crashes in the middle of opening the file. This check reads the data descriptors
// (the file's table of its objects) and every vgroup and vdata header, and refuses a file in
// which an object lies outside the file or a header does not fit in its record.
//
// All numbers in an HDF4 file are big-endian. The file starts with 0E 03 13 01 and a chain of
// descriptor blocks from byte 4: int16 count, int32 offset of the next block (0: the last),
// then count descriptors of uint16 tag, uint16 ref, int32 offset, int32 length.
//
// State: none.
#pragma once

#include <string>

namespace zeltra::runfiles {

// True when the HDF4 file open at `fd` has a sound table of objects and sound vgroup and
// vdata headers; false, and `error` says what is wrong, otherwise.
bool hdf4_structure_sound(int fd, std::string& error);

}  // namespace zeltra::runfiles
