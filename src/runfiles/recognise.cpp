// Recognition of run files by their first bytes.
#include "runfiles/recognise.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>

namespace zeltra::runfiles {

namespace {
constexpr std::array<unsigned char, 8> kHdf5Signature = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<unsigned char, 4> kHdf4Signature = {0x0E, 0x03, 0x13, 0x01};
// The first section of a PIK file is its file group, a structural section (family 0x0101);
// its type stands little-endian at bytes 4 ... 7 after the section size.
constexpr std::uint16_t kPikStructuralFamily = 0x0101;
}  // namespace

FileKind recognise(std::span<const unsigned char> b) {
  if (b.empty()) return FileKind::kEmpty;
  auto starts = [&](auto const& sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
  };
  if (starts(kHdf5Signature)) return FileKind::kHdf5;
  if (starts(kHdf4Signature)) return FileKind::kHdf4;
  if (b[0] == '1') return FileKind::kPsiBin;
  if (b.size() >= 8 && (b[6] | (b[7] << 8)) == kPikStructuralFamily) return FileKind::kPik;
  return FileKind::kOther;
}

FileKind recognise_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileKind::kUnreadable;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return FileKind::kUnreadable;
  std::array<unsigned char, kRecogniseBytes> first{};
  const std::size_t n = std::fread(first.data(), 1, first.size(), f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return FileKind::kUnreadable;
  return recognise(std::span<const unsigned char>(first.data(), n));
}

const char* kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::kPik: return "PIK";
    case FileKind::kPsiBin: return "PSI-BIN";
    case FileKind::kHdf4: return "muon NeXus (HDF4)";
    case FileKind::kHdf5: return "muon NeXus (HDF5)";
    case FileKind::kEmpty: return "empty";
    case FileKind::kUnreadable: return "unreadable";
    case FileKind::kOther: break;
  }
  return "unknown";
}

}  // namespace zeltra::runfiles
