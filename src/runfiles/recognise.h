// Which kind of run file a file is, by its first bytes, never by its name.
//
//   HDF5 (muon NeXus v2)  89 48 44 46 0D 0A 1A 0A
//   HDF4 (muon NeXus v1)  0E 03 13 01
//   PSI-BIN               '1' followed by 'N' (any second character is read as "1N")
//   PIK                   a structural section (type 0x0101....) as the file's first section
//
// State: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zeltra::runfiles {

enum class FileKind {
  kUnreadable,  // missing, not a regular file, or cannot be read
  kEmpty,       // no bytes at all
  kPik,
  kPsiBin,
  kHdf4,
  kHdf5,
  kOther,       // none of the kinds above
};

constexpr std::size_t kRecogniseBytes = 8;  // the first bytes that decide

FileKind recognise(std::span<const unsigned char> first);
// Reads the first bytes of the file at `path` (a file that is not a regular one is
// kUnreadable, and is not opened).
FileKind recognise_file(const std::string& path);
// The same, leaving the file open for its reader: `fd` is its descriptor, which the caller
// closes; -1 when the file was not opened (kUnreadable). `size` is its size in bytes, as the
// look at it before it was opened found it.
FileKind recognise_file_open(const std::string& path, int& fd, std::int64_t& size);
// The same for the file open at `fd`, read from its start (its file offset stays).
FileKind recognise_open_file(int fd);
// What a file of the kind is called in messages ("PSI-BIN", "muon NeXus (HDF4)", ...).
const char* kind_name(FileKind kind);

}  // namespace zeltra::runfiles
