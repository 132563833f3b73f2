// The HDF4 container's table of objects and its vgroup and vdata headers, checked.
#include "runfiles/hdf4_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

namespace zeltra::runfiles {

namespace {

constexpr std::uint16_t kNullTag = 1;
constexpr std::uint16_t kVdataHeader = 1962;  // DFTAG_VH
constexpr std::uint16_t kVgroup = 1965;       // DFTAG_VG
constexpr std::size_t kBlockHeader = 6, kDescriptor = 12;
// A vgroup or vdata header ends in uint16 version and uint16 more and one byte: the library
// finds the version 5 bytes from the record's end. Version 4 headers add flags (and attributes)
// after the names.
constexpr std::size_t kTrailer = 5;
constexpr std::uint32_t kNewVersion = 4;
constexpr std::uint32_t kAttributesSet = 1;
constexpr std::size_t kMostDescriptors = std::size_t{1} << 22;
constexpr std::size_t kMostSpan = std::size_t{1} << 20;  // bytes of headers read at a time

std::string format(const char* fmt, auto... values) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, values...);
  return buf;
}

bool read_at(int fd, unsigned char* to, std::size_t n, std::int64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, to + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::uint32_t be16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct Descriptor {
  std::uint32_t tag = 0, ref = 0;
  std::int64_t offset = 0, length = 0;
};

// The fields of one header, read in order: false once they would run past `end`.
class Fields {
 public:
  Fields(const unsigned char* p, std::size_t end) : p_(p), end_(end) {}
  bool u16(std::uint32_t& v) { return take(2) && (v = be16(p_ + at_ - 2), true); }
  bool u32(std::uint32_t& v) { return take(4) && (v = be32(p_ + at_ - 4), true); }
  bool skip(std::uint64_t n) { return take(n); }
  // A uint16 length and that many bytes.
  bool text() {
    std::uint32_t n = 0;
    return u16(n) && skip(n);
  }

 private:
  bool take(std::uint64_t n) {
    if (n > end_ - at_) return false;
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  const unsigned char* p_;
  std::size_t end_, at_ = 0;
};

// The version of the header in record r of n bytes (n >= kTrailer).
std::uint32_t version_of(const unsigned char* r, std::size_t n) { return be16(r + n - kTrailer); }

// A vgroup: uint16 count, count tags, count refs, name, class, uint16 extag and exref, then
// (version 4) uint32 flags and with attributes uint32 count and count tag/ref pairs.
bool vgroup_fits(const unsigned char* r, std::size_t n) {
  if (n < kTrailer) return false;
  const std::uint32_t version = version_of(r, n);
  if (version > kNewVersion) return true;  // not one the library unpacks
  Fields f(r, n - kTrailer);
  std::uint32_t count = 0, flags = 0, attributes = 0;
  if (!f.u16(count) || !f.skip(4ull * count) || !f.text() || !f.text() || !f.skip(4)) return false;
  if (version != kNewVersion) return true;
  if (!f.u32(flags)) return false;
  return !(flags & kAttributesSet) || (f.u32(attributes) && f.skip(4ull * attributes));
}

// A vdata: int16 interlace, int32 records, uint16 record size, int16 fields, four uint16 per
// field (type, size, offset, order), the fields' names, name, class, uint16 extag and exref,
// then (version 4) uint32 flags and with attributes uint32 count and count of 8 bytes each.
bool vdata_fits(const unsigned char* r, std::size_t n) {
  if (n < kTrailer) return false;
  const std::uint32_t version = version_of(r, n);
  if (version > kNewVersion) return true;
  Fields f(r, n - kTrailer);
  std::uint32_t fields = 0, flags = 0, attributes = 0;
  if (!f.skip(8) || !f.u16(fields) || fields > 0x7FFF || !f.skip(8ull * fields)) return false;
  for (std::uint32_t i = 0; i < fields; ++i)
    if (!f.text()) return false;
  if (!f.text() || !f.text() || !f.skip(4)) return false;
  if (version != kNewVersion) return true;
  if (!f.u32(flags)) return false;
  return !(flags & kAttributesSet) || (f.u32(attributes) && f.skip(8ull * attributes));
}

// The table of objects: every block of descriptors, inside the file and read once.
bool descriptors(int fd, std::int64_t size, std::vector<Descriptor>& out, std::string& error) {
  std::set<std::int64_t> seen;
  std::vector<unsigned char> block;
  for (std::int64_t at = 4; at != 0;) {
    unsigned char head[kBlockHeader];
    if (at < 4 || at > size - static_cast<std::int64_t>(kBlockHeader) || !seen.insert(at).second ||
        !read_at(fd, head, kBlockHeader, at)) {
      error = format("its table of objects breaks off (a block at byte %lld of %lld)",
                     static_cast<long long>(at), static_cast<long long>(size));
      return false;
    }
    const std::int64_t count = static_cast<std::int16_t>(be16(head));
    const std::int64_t bytes = count * static_cast<std::int64_t>(kDescriptor);
    if (count < 0 || bytes > size - at - static_cast<std::int64_t>(kBlockHeader) ||
        out.size() + static_cast<std::size_t>(count) > kMostDescriptors) {
      error = format("its table of objects breaks off (%lld objects in a block at byte %lld of %lld)",
                     static_cast<long long>(count), static_cast<long long>(at),
                     static_cast<long long>(size));
      return false;
    }
    block.resize(static_cast<std::size_t>(bytes));
    if (!read_at(fd, block.data(), block.size(), at + static_cast<std::int64_t>(kBlockHeader))) {
      error = "its table of objects cannot be read";
      return false;
    }
    for (std::size_t i = 0; i < block.size(); i += kDescriptor) {
      const unsigned char* d = block.data() + i;
      out.push_back({be16(d), be16(d + 2), static_cast<std::int32_t>(be32(d + 4)),
                     static_cast<std::int32_t>(be32(d + 8))});
    }
    at = static_cast<std::int32_t>(be32(head + 2));
  }
  return true;
}

}  // namespace

bool hdf4_structure_sound(int fd, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "the file cannot be read";
    return false;
  }
  const std::int64_t size = st.st_size;
  std::vector<Descriptor> all;
  if (!descriptors(fd, size, all, error)) {
    error = "the HDF4 file is damaged: " + error;
    return false;
  }
  std::vector<Descriptor> headers;
  for (const Descriptor& d : all) {
    // -1 offsets and lengths mark an object that holds no data yet (an empty vdata).
    if (d.tag == kNullTag || d.offset == -1 || d.length == -1) continue;
    if (d.offset < 0 || d.length < 0 || d.offset > size || d.length > size - d.offset) {
      error = format("the HDF4 file is damaged: its object %u/%u lies outside the file (%lld "
                     "bytes from byte %lld of %lld)",
                     d.tag, d.ref, static_cast<long long>(d.length),
                     static_cast<long long>(d.offset), static_cast<long long>(size));
      return false;
    }
    if (d.tag != kVgroup && d.tag != kVdataHeader) continue;
    if (d.length > static_cast<std::int64_t>(kMostSpan)) {
      error = format("the HDF4 file is damaged: its %s %u claims %lld bytes of header",
                     d.tag == kVgroup ? "vgroup" : "vdata", d.ref, static_cast<long long>(d.length));
      return false;
    }
    headers.push_back(d);
  }
  // The headers lie together in a few stretches of the file: read a stretch at a time.
  std::sort(headers.begin(), headers.end(),
            [](const Descriptor& a, const Descriptor& b) { return a.offset < b.offset; });
  std::vector<unsigned char> span;
  for (std::size_t i = 0; i < headers.size();) {
    const std::int64_t from = headers[i].offset;
    std::int64_t to = from + headers[i].length;
    std::size_t j = i + 1;
    while (j < headers.size() && headers[j].offset <= to + 4096 &&
           std::max(to, headers[j].offset + headers[j].length) - from <= static_cast<std::int64_t>(kMostSpan)) {
      to = std::max(to, headers[j].offset + headers[j].length);
      ++j;
    }
    span.resize(static_cast<std::size_t>(to - from));
    if (!read_at(fd, span.data(), span.size(), from)) {
      error = "the file cannot be read";
      return false;
    }
    for (; i < j; ++i) {
      const Descriptor& d = headers[i];
      const unsigned char* r = span.data() + (d.offset - from);
      const std::size_t n = static_cast<std::size_t>(d.length);
      const bool vgroup = d.tag == kVgroup;
      if (!(vgroup ? vgroup_fits(r, n) : vdata_fits(r, n))) {
        error = format("the HDF4 file is damaged: the header of its %s %u does not fit in its "
                       "%zu bytes at byte %lld",
                       vgroup ? "vgroup" : "vdata", d.ref, n, static_cast<long long>(d.offset));
        return false;
      }
    }
  }
  return true;
}

}  // namespace zeltra::runfiles
