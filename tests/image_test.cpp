// The tool's own functions, where a test of the whole program cannot reach:
// a stream left at a position of its own, a read or a write that fails part
// way through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "tool_test.h"

// The whole tool, with its entry function renamed out of the way.
#define main periodpatchMain
#include "../src/periodpatch.cpp"
#undef main

namespace {

// The tool's functions, compiled here for Linux.
class LinuxImage : public ::testing::Test {};

class LinuxTempFile : public LinuxImage {
 protected:
  void SetUp() override { folder_ = makeFolder(); }
  void TearDown() override { removeFolder(folder_); }
  std::string path() const { return folder_ + "/file"; }
  std::string folder_;
};

// getFileSize on a file of `length` bytes, its stream at `position`.
TEST_F(LinuxTempFile, GetFileSizeGivesTheLengthAndKeepsThePosition) {
  const struct {
    std::size_t length;
    long position;
  } cases[] = {{1000, 0}, {1000, 1}, {1000, 537}, {1000, 1000}, {0, 0}};
  for (const auto &given : cases) {
    SCOPED_TRACE("length " + std::to_string(given.length) + ", position " +
                 std::to_string(given.position));
    writeFile(path(), makeStandIn(given.length));
    std::FILE *stream = std::fopen(path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, given.position, SEEK_SET), 0);
    EXPECT_EQ(getFileSize(stream), static_cast<std::int32_t>(given.length));
    EXPECT_EQ(std::ftell(stream), given.position);
    std::fclose(stream);
  }
}

// A stream over memory that claims `claimed` bytes, delivers `delivered`
// of them, fails any read from `readFailFrom` on, fails any write that
// touches the bytes from `failFrom` up to `failTo`, and fails its close
// when `closeFails`.
struct FakeFile {
  Bytes bytes;
  long long claimed = 0;
  long long delivered = 0;
  long long position = 0;
  long long readFailFrom = -1;
  long long failFrom = -1;
  long long failTo = -1;
  bool closeFails = false;
};

// A file that delivers all it holds, as the target does.
FakeFile wholeFile(const Bytes &bytes) {
  FakeFile file;
  file.bytes = bytes;
  file.claimed = file.delivered = static_cast<long long>(bytes.size());
  return file;
}

ssize_t fakeRead(void *cookie, char *buffer, size_t size) {
  auto *file = static_cast<FakeFile *>(cookie);
  if (file->readFailFrom >= 0 && file->position >= file->readFailFrom) {
    errno = EIO;
    return -1;
  }
  const long long left = file->delivered - file->position;
  const size_t count = left <= 0 ? 0 : std::min(size, static_cast<size_t>(left));
  std::copy_n(file->bytes.begin() + file->position, count, buffer);
  file->position += static_cast<long long>(count);
  return static_cast<ssize_t>(count);
}

ssize_t fakeWrite(void *cookie, const char *buffer, size_t size) {
  auto *file = static_cast<FakeFile *>(cookie);
  const long long end = file->position + static_cast<long long>(size);
  if (file->position < file->failTo && end > file->failFrom) {
    errno = EIO;
    return -1;
  }
  std::copy_n(buffer, size, file->bytes.begin() + file->position);
  file->position += static_cast<long long>(size);
  return static_cast<ssize_t>(size);
}

int fakeSeek(void *cookie, off64_t *offset, int whence) {
  auto *file = static_cast<FakeFile *>(cookie);
  const long long base =
      whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->claimed;
  file->position = base + *offset;
  *offset = file->position;
  return 0;
}

int fakeClose(void *cookie) {
  return static_cast<FakeFile *>(cookie)->closeFails ? -1 : 0;
}

std::FILE *openFake(FakeFile &file, const char *mode) {
  return fopencookie(&file, mode, {fakeRead, fakeWrite, fakeSeek, fakeClose});
}

std::int32_t sizeOf(const Bytes &image) {
  return static_cast<std::int32_t>(image.size());
}

TEST_F(LinuxImage, ReadCutShortIsRefusedAndNothingIsKept) {
  FakeFile file;
  file.bytes = makeStandIn(kRealSize);
  file.claimed = static_cast<long long>(kRealSize);
  file.delivered = static_cast<long long>(kRealSize) - 1;
  std::FILE *stream = openFake(file, "rb");
  ASSERT_NE(stream, nullptr);
  unsigned char *image = nullptr;
  std::int32_t length = 0;
  EXPECT_STREQ(loadImage(stream, &image, &length), kCannotRead);
  EXPECT_EQ(image, nullptr);  // and, under the leak checker, released
  std::fclose(stream);
}

// Only the field's own write fails, everything else going through; or
// every byte goes out and the close fails. Either way the field may be
// wrong, and the tool says so.
struct FieldFault {
  const char *name;
  bool fieldWriteFails;
  bool closeFails;
};

void PrintTo(const FieldFault &fault, std::ostream *out) { *out << fault.name; }

class LinuxFieldFault : public LinuxImage,
                        public ::testing::WithParamInterface<FieldFault> {};

TEST_P(LinuxFieldFault, SaysTheFieldMayBeWrong) {
  const Bytes original = makeStandIn(kRealSize);
  FakeFile file = wholeFile(original);
  if (GetParam().fieldWriteFails) {
    file.failFrom = static_cast<long long>(kFieldOffset);
    file.failTo = file.failFrom + 2;
  }
  file.closeFails = GetParam().closeFails;
  std::FILE *stream = openFake(file, "r+b");
  ASSERT_NE(stream, nullptr);
  const Bytes image = patched(original, 7);
  EXPECT_STREQ(storeImage(stream, image.data(), sizeOf(image)), kWriteFailedField);
  if (!GetParam().fieldWriteFails) {
    EXPECT_TRUE(sameBytes(image, file.bytes)) << "every byte went out before the close";
  }
}

const FieldFault kFieldFaults[] = {
    {"WriteFailingAtTheField", true, false},
    {"CloseFailingAfterTheField", false, true},
};

INSTANTIATE_TEST_SUITE_P(Faults, LinuxFieldFault, ::testing::ValuesIn(kFieldFaults));

TEST_F(LinuxImage, ReadFailingWhileComparingWritesNothing) {
  const Bytes original = makeStandIn(kRealSize);
  FakeFile file = wholeFile(original);
  file.readFailFrom = 300000;
  std::FILE *stream = openFake(file, "r+b");
  ASSERT_NE(stream, nullptr);
  const Bytes image = patched(original, 7);
  EXPECT_STREQ(storeImage(stream, image.data(), sizeOf(image)),
               kCannotReadAgain);
  EXPECT_TRUE(sameBytes(original, file.bytes));
}

}  // namespace
