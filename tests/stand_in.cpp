/*
 * Builds predictable byte images, moves them to and from disk, and compares them. An image from
 * makeStandIn can be written out with writeFile, while patched turns a copy of it into the
 * expected result; describeDifference then sets that against what readFile returns. Failures to
 * create, open or write throw std::runtime_error.
 */
#include "stand_in.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

std::string makeFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "periodpatch-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name; it creates the
  // folder with mode 0700.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // Tests that drop to an unprivileged user still have to reach the target.
  if (chmod(pattern.c_str(), 0755) != 0) {
    throw std::runtime_error("chmod failed");
  }
  return pattern;
}

void removeFolder(const std::string &folder) {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing.
  std::filesystem::remove_all(folder, ignored);
}

Bytes makeStandIn(std::size_t length) {
  Bytes bytes(length);
  std::uint32_t state = 0x12345678U;
  for (auto &byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so equal lengths give equal bytes.
    state = state * 1664525U + 1013904223U;
    byte = static_cast<unsigned char>(state >> 24);
  }
  if (length >= kFieldOffset + 2) {
    bytes[kFieldOffset] = kOldFieldByte;
    bytes[kFieldOffset + 1] = kOldFieldByte;
  }
  return bytes;
}

Bytes patched(Bytes target, int minutes) {
  const int seconds = minutes * 60;
  // For 20 minutes, 1200 seconds gives 176 here and 4 in the next byte; at() throws if target is
  // too short.
  target.at(kFieldOffset) = static_cast<unsigned char>(seconds % 256);
  target.at(kFieldOffset + 1) = static_cast<unsigned char>(seconds / 256);
  return target;
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Buffered data may fail to reach the file until this flush, and the destructor would hide that.
  if (!file.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

Bytes readFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read " + path);
  }
  return Bytes(std::istreambuf_iterator<char>(file),
               std::istreambuf_iterator<char>());
}

std::string describeDifference(const Bytes &expected, const Bytes &actual) {
  std::ostringstream text;
  if (expected.size() != actual.size()) {
    text << "length " << actual.size() << ", expected " << expected.size()
         << "; ";
  }
  int shown = 0;
  const std::size_t common = std::min(expected.size(), actual.size());
  // Stops after eight differing bytes; identical images yield an empty string.
  for (std::size_t i = 0; i < common && shown < 8; ++i) {
    if (expected[i] != actual[i]) {
      char line[64];
      std::snprintf(line, sizeof line, "0x%zX: 0x%02X, expected 0x%02X; ", i,
                    actual[i], expected[i]);
      text << line;
      ++shown;
    }
  }
  return text.str();
}
