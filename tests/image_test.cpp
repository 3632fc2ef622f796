// The tool's own functions, where a test of the whole program cannot reach:
// a stream left at a position of its own, a read or a write that fails part
// way through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

TEST_F(LinuxTempFile, GetFileSizeKeepsThePosition) {
  writeFile(path(), makeStandIn(1000));
  std::FILE *stream = std::fopen(path().c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  for (const long position : {0L, 1L, 537L, 1000L}) {
    ASSERT_EQ(std::fseek(stream, position, SEEK_SET), 0);
    EXPECT_EQ(getFileSize(stream), 1000);
    EXPECT_EQ(std::ftell(stream), position);
  }
  std::fclose(stream);
}

TEST_F(LinuxTempFile, GetFileSizeOfAnEmptyFileIsZero) {
  writeFile(path(), {});
  std::FILE *stream = std::fopen(path().c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(getFileSize(stream), 0);
  std::fclose(stream);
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

TEST_F(LinuxImage, WriteFailingAtTheFieldSaysTheFieldMayBeWrong) {
  const Bytes original = makeStandIn(kRealSize);
  FakeFile file = wholeFile(original);
  // Everything else goes through; only the field's own write fails.
  file.failFrom = static_cast<long long>(kFieldOffset);
  file.failTo = file.failFrom + 2;
  std::FILE *stream = openFake(file, "r+b");
  ASSERT_NE(stream, nullptr);
  const Bytes image = patched(original, 7);
  EXPECT_STREQ(storeImage(stream, image.data(), sizeOf(image)), kWriteFailedField);
}

TEST_F(LinuxImage, CloseFailingAfterTheFieldSaysTheFieldMayBeWrong) {
  const Bytes original = makeStandIn(kRealSize);
  FakeFile file = wholeFile(original);
  file.closeFails = true;
  std::FILE *stream = openFake(file, "r+b");
  ASSERT_NE(stream, nullptr);
  const Bytes image = patched(original, 7);
  EXPECT_STREQ(storeImage(stream, image.data(), sizeOf(image)), kWriteFailedField);
  EXPECT_TRUE(sameBytes(image, file.bytes)) << "every byte went out before the close";
}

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
