// Generated stand-ins of HOCKEY.EXE, never a file of the real game, and the
// scratch folders and file reads and writes the tests put them through.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFieldOffset = 0x112E9E;
constexpr std::size_t kRealSize = 1200000;  // about the size of the real file

// A fresh folder that any user may enter; removed with removeFolder.
std::string makeFolder();
void removeFolder(const std::string &folder);

// What the field holds before a patch: a value the tool never writes, so
// that every answer shows in the bytes.
constexpr unsigned char kOldFieldByte = 0xEE;

// A stand-in of `length` bytes: a fixed pseudo-random pattern; where the
// period field fits, both its bytes are kOldFieldByte.
Bytes makeStandIn(std::size_t length);

// `target` with minutes * 60 put into the field, low byte first.
Bytes patched(Bytes target, int minutes);

void writeFile(const std::string &path, const Bytes &bytes);
Bytes readFile(const std::string &path);

// The offsets at which two images differ, and the difference in length,
// written out for a failure message.
std::string describeDifference(const Bytes &expected, const Bytes &actual);
