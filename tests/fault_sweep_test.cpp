// Every call the tool makes on HOCKEY.EXE, failed on purpose, one at a
// time, and the tool killed at each: the game's file must come through
// each fault whole. A first run under strace lists the calls on the target;
// then each is made to fail, or kills the tool, with strace's tampering
// (-e inject=CALL:error=ERR:when=N, or :signal=SIGKILL), in a run of its
// own on a fresh copy of the target.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "tool_test.h"

namespace {

const int kKilledStatus = 128 + 9;  // SIGKILL

// The full path of `name` on PATH, or "" when it is not there.
std::string findOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

// Why strace cannot run the sweep on this machine, or "" when it can.
std::string whyNoStrace(const std::string &strace) {
  if (strace.empty()) {
    return "strace is not installed (apt-get install strace)";
  }
  const std::string probe = strace + " -f -o /dev/null true >/dev/null 2>&1";
  const int status = std::system(probe.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "strace cannot trace here: ptrace is not allowed (a container's "
           "seccomp rules, or kernel.yama.ptrace_scope)";
  }
  return "";
}

// One call on HOCKEY.EXE, as strace logged it.
struct TracedCall {
  std::string name;
  bool seeksPastTheStart = false;  // an lseek to an offset other than 0
};

// The calls on HOCKEY.EXE in a strace log, in order. A line reads
// "PID  name(fd, arguments...) = result".
std::vector<TracedCall> tracedCalls(const std::string &log) {
  std::ifstream file(log);
  std::vector<TracedCall> calls;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string pid;
    std::string call;
    std::string offset;
    words >> pid >> call >> offset;
    const std::size_t open = call.find('(');
    if (open != std::string::npos && open > 0) {
      const std::string name = call.substr(0, open);
      calls.push_back({name, name == "lseek" && offset != "0,"});
    }
  }
  return calls;
}

int countInLog(const std::string &log, const std::string &text) {
  std::ifstream file(log);
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

std::vector<std::string> folderEntries(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// One fault: the `nth` call named `call` on the target fails with `error`,
// or, where `error` is empty, kills the tool.
struct Fault {
  std::string call;
  int nth;
  std::string error;
  // The line a failure there must end with ("" for no particular line),
  // and whether it may go unnoticed, the run ending as if it had not been.
  std::string expectedLine;
  bool mayGoUnnoticed;
  std::string describe() const {
    return call + " #" + std::to_string(nth) + " " +
           (error.empty() ? "killed" : "failing with " + error);
  }
};

bool isRead(const std::string &call) { return call == "read" || call == "pread64"; }
bool isWrite(const std::string &call) { return call == "write" || call == "pwrite64"; }
bool isOpen(const std::string &call) { return call == "openat" || call == "open"; }

// The faults for the calls of a whole run, in order: every call fails with
// EIO, every read and write also with ENOSPC and with EINTR, and the tool
// is killed at every call. A failed open or write is told by the line its
// place in the run calls for. So is a failed read while the target is
// loaded, or read again for the comparison: it says that reading failed,
// never that writing did. Only a read that the C library makes ahead of
// time after a seek, and makes again when it fails, may go unnoticed.
std::vector<Fault> faultsFor(const std::vector<TracedCall> &calls) {
  std::size_t lastWrite = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (isWrite(calls[i].name)) lastWrite = i;
  }
  std::vector<Fault> faults;
  std::map<std::string, int> seen;
  int opens = 0;
  bool written = false;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string &call = calls[i].name;
    const int nth = ++seen[call];
    std::string line;
    bool mayGoUnnoticed = false;
    if (isOpen(call)) {
      line = ++opens == 1 ? line::kCannotOpenForReading : line::kCannotOpenForWriting;
    } else if (isWrite(call)) {
      line = i == lastWrite ? line::kWriteFailedField : line::kWriteFailedUnchanged;
      written = true;
    } else if (isRead(call) && !written) {
      line = opens == 1 ? line::kCannotRead : line::kCannotReadAgain;
      mayGoUnnoticed = i > 0 && calls[i - 1].seeksPastTheStart;
    }
    std::vector<std::string> errors = {"EIO"};
    if (isRead(call) || isWrite(call)) {
      errors.insert(errors.end(), {"ENOSPC", "EINTR"});
    }
    for (const std::string &error : errors) {
      faults.push_back({call, nth, error, line, mayGoUnnoticed});
    }
    faults.push_back({call, nth, "", "", false});
  }
  return faults;
}

class FaultSweep : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    logs_ = makeFolder();
  }
  void TearDown() override {
    removeFolder(logs_);
    ToolTest::TearDown();
  }

  // Runs the tool on `original`, answering 7, under strace with `extra`
  // options; strace's log goes outside the target's folder.
  RunningTool runTraced(const Bytes &original, const std::vector<std::string> &extra) {
    writeFile(targetPath(), original);
    ToolOptions traced;
    traced.wrapper = {strace_, "-f", "-P", "HOCKEY.EXE", "-o", log()};
    traced.wrapper.insert(traced.wrapper.end(), extra.begin(), extra.end());
    // LeakSanitizer stops the world with ptrace, which a traced tool cannot.
    traced.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    return runTool(folder_, "7\n\n", traced);
  }

  std::string log() const { return logs_ + "/strace.log"; }

  std::string strace_ = findOnPath("strace");
  std::string logs_;
};

TEST_F(FaultSweep, TargetComesThroughEveryFailedCallAndEveryKill) {
  if (runsUnderWine()) GTEST_SKIP() << "strace traces native programs only";
  const std::string why = whyNoStrace(strace_);
  if (!why.empty()) GTEST_SKIP() << "fault sweep skipped: " << why;

  const Bytes original = makeTarget(kRealSize);
  const Bytes wanted = patched(original, 7);
  RunningTool clean = runTraced(original, {});
  ASSERT_EQ(clean.exitStatus, 0) << transcript(clean);
  ASSERT_EQ(lastLine(clean), line::kChanged) << transcript(clean);
  const std::vector<TracedCall> calls = tracedCalls(log());
  std::map<std::string, int> kinds;
  for (const TracedCall &call : calls) ++kinds[call.name];
  for (const char *needed : {"openat", "lseek", "read", "write", "close"}) {
    ASSERT_GT(kinds[needed], 0) << "no " << needed << " on HOCKEY.EXE was traced";
  }

  int injected = 0;
  int held = 0;
  std::map<std::string, int> toldLines;
  for (const Fault &fault : faultsFor(calls)) {
    SCOPED_TRACE(fault.describe());
    const std::string action =
        fault.error.empty() ? "signal=SIGKILL" : "error=" + fault.error;
    RunningTool tool = runTraced(
        original, {"-e", "inject=" + fault.call + ":" + action +
                             ":when=" + std::to_string(fault.nth)});
    const std::string last = lastLine(tool);
    const bool tookEffect = fault.error.empty()
                                ? tool.exitStatus == kKilledStatus
                                : countInLog(log(), "(INJECTED)") == 1;
    EXPECT_TRUE(tookEffect) << "the fault was not injected\n" << transcript(tool);
    injected += tookEffect ? 1 : 0;

    const Bytes stored = readFile(targetPath());
    const bool whole = stored == original || stored == wanted;
    EXPECT_TRUE(whole) << "neither the old nor the patched file: "
                       << describeDifference(wanted, stored);
    const bool truthful = last != line::kChanged || stored == wanted;
    EXPECT_TRUE(truthful) << "\"changed\" said, but not patched";
    const bool ended = fault.error.empty() || tool.exitStatus == 0;
    EXPECT_TRUE(ended) << "ended with " << tool.exitStatus << '\n' << transcript(tool);
    const bool toldRightly = fault.expectedLine.empty() || last == fault.expectedLine ||
                             (fault.mayGoUnnoticed && last == line::kChanged);
    EXPECT_TRUE(toldRightly) << "told \"" << last << "\", expected \""
                             << fault.expectedLine << '"';
    const bool nothingElse =
        folderEntries(folder_) == std::vector<std::string>{"HOCKEY.EXE"};
    EXPECT_TRUE(nothingElse) << "another file appeared in the game's folder";
    held += tookEffect && whole && truthful && ended && toldRightly && nothingElse ? 1 : 0;
    ++toldLines[fault.error.empty() ? "(killed)" : last];
  }

  std::cout << "fault sweep: " << calls.size() << " calls on HOCKEY.EXE (";
  for (const auto &kind : kinds) std::cout << ' ' << kind.first << ' ' << kind.second;
  std::cout << " ); " << injected << " faults injected, " << held << " held\n";
  for (const auto &told : toldLines) {
    std::cout << "  " << told.second << " x " << told.first << '\n';
  }
  // The comparison's own read error was reached and told as such.
  EXPECT_GT(toldLines[line::kCannotReadAgain], 0);
  EXPECT_GT(toldLines[line::kCannotRead], 0);
}

}  // namespace
