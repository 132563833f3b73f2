// Recognition of run files by their first bytes.
#include "runfiles/recognise.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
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

FileKind recognise_open_file(int fd) {
  std::array<unsigned char, kRecogniseBytes> first{};
  std::size_t n = 0;
  while (n < first.size()) {
    const ssize_t r = ::pread(fd, first.data() + n, first.size() - n, static_cast<off_t>(n));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FileKind::kUnreadable;
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  return recognise(std::span<const unsigned char>(first.data(), n));
}

FileKind recognise_file_open(const std::string& path, int& fd, std::int64_t& size) {
  // Only a regular file is looked into: a device or a FIFO is never opened.
  struct stat st {};
  fd = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
           ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
           : -1;
  size = fd < 0 ? 0 : static_cast<std::int64_t>(st.st_size);
  return fd < 0 ? FileKind::kUnreadable : recognise_open_file(fd);
}

FileKind recognise_file(const std::string& path) {
  int fd = -1;
  std::int64_t size = 0;
  const FileKind kind = recognise_file_open(path, fd, size);
  if (fd >= 0) ::close(fd);
  return kind;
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
