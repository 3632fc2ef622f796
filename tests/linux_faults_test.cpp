// Faults that need Linux-only means to bring about: a write cut short by a
// file-size limit, too little memory for the image, targets that are not
// plain files of a usable size, and standard descriptors closed at start.
// (Each call on the target failed or killed in turn: fault_sweep_test.cpp.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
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

// A HOCKEY.EXE at `path` of `length` zero bytes that takes no disk space.
void placeSparse(const std::string &path, long long length) {
  writeFile(path, {});
  if (truncate(path.c_str(), length) != 0) {
    throw std::runtime_error("cannot make " + path + " sparse");
  }
}

// The sparse target still has its length, and no byte was written.
void expectSparseUntouched(const std::string &path, long long length) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, length);
  EXPECT_EQ(info.st_blocks, 0) << "something was written into it";
}

class LinuxFaults : public ToolTest {};

// A HOCKEY.EXE that no run may patch, and what must still be true of it.
// Each `place` puts it at `path`, and returns a descriptor to close once
// the run is over, or -1.
const long long kPastTwoGibibytes = 3LL * 1024 * 1024 * 1024;

int placePastTwoGibibytes(const std::string &path) {
  placeSparse(path, kPastTwoGibibytes);
  return -1;
}

// A FIFO has no length to take. Held open for writing, it meets the
// tool's open at once.
int placeFifo(const std::string &path) {
  const int writer = mkfifo(path.c_str(), 0644) == 0 ? open(path.c_str(), O_RDWR) : -1;
  if (writer < 0) {
    throw std::runtime_error("cannot make the FIFO " + path);
  }
  return writer;
}

int placeDirectory(const std::string &path) {
  if (mkdir(path.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot make the folder " + path);
  }
  return -1;
}

void expectStillPastTwoGibibytes(const std::string &path) {
  expectSparseUntouched(path, kPastTwoGibibytes);
}

void expectKind(const std::string &path, mode_t kind) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & S_IFMT, kind);
}
void expectStillAFifo(const std::string &path) { expectKind(path, S_IFIFO); }
void expectStillADirectory(const std::string &path) { expectKind(path, S_IFDIR); }

struct OddTarget {
  const char *name;
  int (*place)(const std::string &path);
  Lines refusals;  // the line after "opened" is one of these
  void (*expectLeftAlone)(const std::string &path);
};

void PrintTo(const OddTarget &value, std::ostream *out) { *out << value.name; }

const OddTarget kOddTargets[] = {
    {"PastTwoGibibytes", placePastTwoGibibytes, {line::kNoUsableSize},
     expectStillPastTwoGibibytes},
    {"WithoutAPosition", placeFifo, {line::kNoUsableSize}, expectStillAFifo},
    {"DirectoryNamedLikeIt", placeDirectory,
     {line::kNoUsableSize, line::kTooShort, line::kCannotRead},
     expectStillADirectory},
};

class LinuxOddTarget : public ToolTest,
                       public ::testing::WithParamInterface<OddTarget> {};

TEST_P(LinuxOddTarget, IsRefusedAndLeftAlone) {
  const int held = GetParam().place(targetPath());
  RunningTool tool = startTool(folder_);
  feed(tool, "7\n");
  const bool ended = waitForEnd(tool);
  if (held >= 0) close(held);
  ASSERT_TRUE(ended) << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  const Lines lines = outputLines(tool);
  ASSERT_EQ(lines.size(), 2U) << transcript(tool);
  EXPECT_EQ(lines[0], line::kOpenedForReading);
  const Lines &refusals = GetParam().refusals;
  EXPECT_NE(std::find(refusals.begin(), refusals.end(), lines[1]), refusals.end())
      << transcript(tool);
  GetParam().expectLeftAlone(targetPath());
}

INSTANTIATE_TEST_SUITE_P(Targets, LinuxOddTarget, ::testing::ValuesIn(kOddTargets));

TEST_F(LinuxFaults, TargetTooLargeForMemoryIsToldAndLeftAlone) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "skipped under AddressSanitizer: its shadow memory needs far "
                  "more address space than the limit leaves the tool";
#endif
  const long long length = 512LL * 1024 * 1024;
  placeSparse(targetPath(), length);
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
  expectSparseUntouched(targetPath(), length);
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
