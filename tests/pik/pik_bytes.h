// Test helpers: composing PIK byte strings by hand, and files and streams of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"

namespace zeltra::pik::testing {

using Bytes = std::vector<unsigned char>;

// Little-endian byte composer.
struct ByteWriter {
  Bytes b;
  ByteWriter& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  ByteWriter& u16(std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  ByteWriter& text(const std::string& s) {
    u16(static_cast<std::uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& bytes(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // A whole section: core header with the true size, then the body.
  ByteWriter& section(std::uint32_t secID, std::uint32_t instanceID, const Bytes& body) {
    u32(static_cast<std::uint32_t>(12 + body.size())).u32(secID).u32(instanceID);
    return bytes(body);
  }
};

// A file of the test program's scratch directory (tests/support/files.h), which goes when the
// program ends. Names stay short: some tests pass them in 80-character name fields.
inline std::string temp_path(const std::string& stem) {
  static const zeltra::testing::ScratchDir dir;
  return dir.file(stem + ".pik");
}

// Bytes into a file, through the shared whole-file writer.
inline void write_file(const std::string& path, const Bytes& bytes) {
  zeltra::testing::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The whole file as bytes, through the shared whole-file reader.
inline Bytes file_bytes(const std::string& path) {
  const std::string s = zeltra::testing::read_file(path);
  return Bytes(s.begin(), s.end());
}

// A stream over bytes (a temporary file, positioned at 0).
inline std::FILE* stream_of(const Bytes& bytes) {
  std::FILE* f = std::tmpfile();
  if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  if (f) std::rewind(f);
  return f;
}

inline Bytes stream_bytes(std::FILE* f) {
  Bytes out;
  std::fflush(f);
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
  return out;
}

}  // namespace zeltra::pik::testing
