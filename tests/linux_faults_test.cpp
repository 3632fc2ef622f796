// Faults that need Linux-only means to bring about: a write cut short by a
// file-size limit, too little memory for the image, targets that are not
// plain files of a usable size, and standard descriptors closed at start.
// (Each call on the target failed or killed in turn: fault_sweep_test.cpp.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "tool_test.h"

namespace {

using Lines = std::vector<std::string>;

struct SizeLimit {
  const char *name;
  std::size_t targetLength;
  long long limit;  // bytes the tool may write up to
};

const SizeLimit kSizeLimits[] = {
    {"BeforeTheField", kRealSize, 512 * 1024},
    {"InsideTheField", kRealSize, static_cast<long long>(kFieldOffset) + 1},
    {"AfterTheField", 2 * 1024 * 1024, 1536 * 1024},
};

void PrintTo(const SizeLimit &value, std::ostream *out) { *out << value.name; }

// What only Linux brings about: file-size limits, address-space limits,
// sparse files, FIFOs, descriptors closed at start. Each suite's name
// begins with Linux, so the Windows program's tests leave it out.
class LinuxFileSizeLimit : public ToolTest,
                           public ::testing::WithParamInterface<SizeLimit> {};

TEST_P(LinuxFileSizeLimit, ShortWriteLeavesTheTargetAsItWas) {
  const Bytes original = placeStandIn(GetParam().targetLength);
  ToolOptions limited;
  limited.fileSizeLimit = GetParam().limit;
  RunningTool tool = runTool(folder_, "7\n\n", limited);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kQuestion,
                   line::kOpenedForWriting, line::kWriteFailedUnchanged}))
      << transcript(tool);
  const Bytes stored = readFile(targetPath());
  EXPECT_TRUE(sameBytes(original, stored));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LinuxFileSizeLimit, ::testing::ValuesIn(kSizeLimits));

class LinuxFaults : public ToolTest {
 protected:
  // A HOCKEY.EXE of `length` zero bytes that takes no disk space.
  void placeSparseStandIn(long long length) {
    placeStandIn(0);
    ASSERT_EQ(truncate(targetPath().c_str(), length), 0);
  }

  // The sparse target still has its length, and no byte was written.
  void expectSparseTargetUntouched(long long length) {
    struct stat info {};
    ASSERT_EQ(stat(targetPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_size, length);
    EXPECT_EQ(info.st_blocks, 0) << "something was written into it";
  }
};

TEST_F(LinuxFaults, TargetPastTwoGibibytesIsRefused) {
  const long long length = 3LL * 1024 * 1024 * 1024;
  ASSERT_NO_FATAL_FAILURE(placeSparseStandIn(length));
  RunningTool tool = startTool(folder_);
  feed(tool, "7\n");
  ASSERT_TRUE(waitForEnd(tool)) << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kNoUsableSize}));
  expectSparseTargetUntouched(length);
}

TEST_F(LinuxFaults, TargetTooLargeForMemoryIsToldAndLeftAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "skipped under AddressSanitizer: its shadow memory needs far "
                  "more address space than the limit leaves the tool";
#endif
  const long long length = 512LL * 1024 * 1024;
  ASSERT_NO_FATAL_FAILURE(placeSparseStandIn(length));
  ToolOptions limited;
  limited.addressSpaceLimit = 256LL * 1024 * 1024;  // enough to start, not to load
  RunningTool tool = startTool(folder_, limited);
  ASSERT_TRUE(waitForOutput(tool, line::kNoMemory)) << transcript(tool);
  EXPECT_TRUE(stillRunningAfter(tool, settleTime()))
      << "ended without Enter\n" << transcript(tool);
  feed(tool, "\n");
  EXPECT_TRUE(waitForEnd(tool)) << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kNoMemory}));
  expectSparseTargetUntouched(length);
}

TEST_F(LinuxFaults, TargetWithoutAPositionIsRefused) {
  // A FIFO has no length to take.
  ASSERT_EQ(mkfifo(targetPath().c_str(), 0644), 0);
  RunningTool tool = startTool(folder_);
  const int writer = open(targetPath().c_str(), O_WRONLY);  // meets the tool's open
  ASSERT_GE(writer, 0);
  feed(tool, "7\n");
  EXPECT_TRUE(waitForEnd(tool)) << transcript(tool);
  close(writer);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kNoUsableSize}));
}

TEST_F(LinuxFaults, DirectoryNamedLikeTheTargetIsNeverPatched) {
  ASSERT_EQ(mkdir(targetPath().c_str(), 0755), 0);
  RunningTool tool = runTool(folder_, "7\n\n");
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  const Lines lines = outputLines(tool);
  ASSERT_EQ(lines.size(), 2U) << transcript(tool);
  EXPECT_EQ(lines[0], line::kOpenedForReading);
  EXPECT_TRUE(lines[1] == line::kNoUsableSize || lines[1] == line::kTooShort ||
              lines[1] == line::kCannotRead)
      << transcript(tool);
  struct stat info {};
  ASSERT_EQ(stat(targetPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(LinuxFaults, SymbolicLinkIsFollowedToItsTarget) {
  const std::string real = folder_ + "/game.bin";
  const Bytes original = makeStandIn(kRealSize);
  writeFile(real, original);
  ASSERT_EQ(symlink("game.bin", targetPath().c_str()), 0);
  RunningTool tool = runTool(folder_, "20\n\n");
  EXPECT_EQ(outputLines(tool).back(), line::kChanged) << transcript(tool);
  EXPECT_TRUE(sameBytes(patched(original, 20), readFile(real)));
  struct stat info {};
  ASSERT_EQ(lstat(targetPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
}

struct ClosedStreams {
  const char *name;
  bool input;
  bool output;
};

const ClosedStreams kClosedStreams[] = {
    {"Input", true, false}, {"Output", false, true}, {"Both", true, true}};

void PrintTo(const ClosedStreams &value, std::ostream *out) { *out << value.name; }

class LinuxClosedStandardStreams
    : public ToolTest, public ::testing::WithParamInterface<ClosedStreams> {};

// Its own opens of HOCKEY.EXE would take the closed descriptors' numbers:
// none of its lines may reach the file. With input open it takes 7 and
// patches; without, it has no answer and changes nothing.
TEST_P(LinuxClosedStandardStreams, NoLineEverReachesTheTarget) {
  const Bytes original = placeStandIn();
  ToolOptions closed;
  closed.closedInput = GetParam().input;
  closed.closedOutput = GetParam().output;
  RunningTool tool = runTool(folder_, "7\n\n", closed);
  EXPECT_TRUE(tool.ended) << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  const Bytes expected = GetParam().input ? original : patched(original, 7);
  const Bytes stored = readFile(targetPath());
  EXPECT_TRUE(sameBytes(expected, stored));
  if (!GetParam().output) {
    EXPECT_EQ(outputLines(tool),
              (Lines{line::kOpenedForReading, line::kQuestion, line::kRejected}));
  }
}

INSTANTIATE_TEST_SUITE_P(Closed, LinuxClosedStandardStreams,
                         ::testing::ValuesIn(kClosedStreams));

TEST_F(LinuxFaults, UnreadableTargetIsToldAndLeftAlone) {
  const Bytes original = placeStandIn();
  ASSERT_EQ(chmod(targetPath().c_str(), 0), 0);
  ToolOptions asPlayer;
  asPlayer.unprivileged = true;
  RunningTool tool = runTool(folder_, "7\n\n", asPlayer);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool), (Lines{line::kCannotOpenForReading}));
  ASSERT_EQ(chmod(targetPath().c_str(), 0644), 0);  // for the tester to read
  EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
}

}  // namespace
