// Every call the tool makes on HOCKEY.EXE, failed on purpose, one at a
// time, and the tool killed at each: the game's file must come through
// each fault whole, and the tool's last line must be true of it. A first
// run under strace lists the calls on the target; then each is made to
// fail, or kills the tool, with strace's tampering
// (-e inject=CALL:error=ERR:when=N, or :signal=SIGKILL), in a run of its
// own on a fresh copy of the target.
//
// The same sweep runs for the native tool and for the Windows program
// under Wine. Under Wine, strace sees the calls that Wine's side of the C
// runtime makes on the file in the program's own process; the opens happen
// in the wineserver, which runs outside the trace, and are not seen.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// Why strace cannot run the sweep on this machine, or "" when it can, as
// the probe that CI runs too tells it.
std::string whyNoStrace(const std::string &strace) {
  const std::string probe = std::string("sh '") + PERIODPATCH_STRACE_PROBE + "' '" +
                            (strace.empty() ? "strace" : strace) + "'";
  std::FILE *said = popen(probe.c_str(), "r");
  if (said == nullptr) {
    return "the strace probe could not be started";
  }
  std::string why;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, said) != nullptr) why += buffer;
  const int status = pclose(said);
  if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return "";
  }
  return why.empty() ? "the strace probe failed" : why;
}

// One call on HOCKEY.EXE, as strace logged it.
struct TracedCall {
  std::string name;
  bool seeksPastTheStart = false;  // an lseek to an offset other than 0
  bool seeksFromTheStart = false;  // an lseek with SEEK_SET
  bool deliversNothing = false;    // a read that found the end of the file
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
    if (open == std::string::npos || open == 0) continue;
    TracedCall traced;
    traced.name = call.substr(0, open);
    const bool seek = traced.name == "lseek";
    traced.seeksPastTheStart = seek && offset != "0,";
    traced.seeksFromTheStart = seek && line.find("SEEK_SET)") != std::string::npos;
    const std::size_t result = line.rfind(" = ");
    traced.deliversNothing = traced.name == "read" && result != std::string::npos &&
                             line.substr(result) == " = 0";
    calls.push_back(traced);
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

std::string logText(const std::string &log) {
  std::ifstream file(log);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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
  // The line a failure there must end with, and whether it may go
  // unnoticed instead, the run ending as if it had not been.
  std::string expectedLine;
  bool mayGoUnnoticed;
  std::string describe() const {
    return call + " #" + std::to_string(nth) + " " +
           (error.empty() ? "killed" : "failing with " + error);
  }
};

bool isRead(const std::string &call) { return call == "read" || call == "pread64"; }
bool isWrite(const std::string &call) { return call == "write" || call == "pwrite64"; }
bool isSeek(const std::string &call) { return call == "lseek"; }
bool isClose(const std::string &call) { return call == "close"; }
// A question about the file, not a use of it: its status, its file
// system, an extended attribute (where Wine keeps DOS attributes).
bool asksAbout(const std::string &call) {
  return call == "newfstatat" || call == "fstat" || call == "statx" ||
         call == "fstatfs" || call == "fgetxattr";
}

// The index of the first call from `begin` on for which `is` holds, or `end`.
template <typename Is>
std::size_t firstFrom(const std::vector<TracedCall> &calls, std::size_t begin,
                      std::size_t end, Is is) {
  for (std::size_t i = begin; i < end; ++i) {
    if (is(calls[i].name)) return i;
  }
  return end;
}

// The index of the last call before `end` for which `is` holds, or `end`.
template <typename Is>
std::size_t lastBefore(const std::vector<TracedCall> &calls, std::size_t end, Is is) {
  for (std::size_t i = end; i > 0; --i) {
    if (is(calls[i - 1].name)) return i - 1;
  }
  return end;
}

// The line that a failure of each call must bring, by the call's place in
// the run:
//  - the first open, and what follows it before the first seek: under
//    Wine, its own checks of the file it has just been handed (the open
//    itself happens in the wineserver, out of sight);
//  - then everything until the loaded file is closed: taking the length
//    (seeks and stats), reading it whole;
//  - that close: the tool only read the file, so it goes on;
//  - the second open, and what follows it before its first seek;
//  - then everything until the seek before the first write: the file read
//    again for the comparison, its length taken again;
//  - from that seek on, all that writes the bytes around the period field;
//  - from the seek before the last write on: the field, and the close.
std::vector<std::string> expectedLines(const std::vector<TracedCall> &calls) {
  const std::size_t n = calls.size();
  const std::size_t firstClose = firstFrom(calls, 0, n, isClose);
  const std::size_t loading = firstFrom(calls, 0, firstClose, isSeek);
  const std::size_t comparing = firstFrom(calls, firstClose, n, isSeek);
  const std::size_t firstWrite = firstFrom(calls, 0, n, isWrite);
  const std::size_t lastWrite = lastBefore(calls, n, isWrite);
  const std::size_t writing = lastBefore(calls, firstWrite, isSeek);
  const std::size_t field = lastBefore(calls, lastWrite, isSeek);
  std::vector<std::string> lines(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < loading) {
      lines[i] = line::kCannotOpenForReading;
    } else if (i < firstClose) {
      lines[i] = isRead(calls[i].name) ? line::kCannotRead : line::kNoUsableSize;
    } else if (i == firstClose) {
      lines[i] = line::kChanged;
    } else if (i < comparing) {
      lines[i] = line::kCannotOpenForWriting;
    } else if (i < writing) {
      lines[i] = line::kCannotReadAgain;
    } else if (i < field) {
      lines[i] = line::kWriteFailedUnchanged;
    } else {
      lines[i] = line::kWriteFailedField;
    }
  }
  return lines;
}

// Whether the C runtime, or Wine beneath it, may recover from the failure
// of call `i` with `error`, or have no use for its result, so that the run
// goes on as if it had not failed. Each case is a fact of the runtime,
// not of the tool:
//  - a question about the file (a stat sizes a buffer; Wine asks for the
//    file system and the DOS attributes);
//  - a read that finds the end of the file, after every byte was had;
//  - a read that glibc makes ahead after a seek past the start, and makes
//    again when it fails;
//  - a seek from the start whose position nothing uses, because another
//    seek from the start comes first (msvcrt puts the position back
//    before it moves it on);
//  - under Wine: its own checks of a file it has just been handed, the
//    calls in an open's place (`expected` is an open's line there); any
//    call that EINTR interrupts, which Wine makes again; and a close, whose
//    failure Wine drops.
bool mayGoUnnoticed(const std::vector<TracedCall> &calls, std::size_t i,
                    const std::string &expected, const std::string &error,
                    bool underWine) {
  const TracedCall &call = calls[i];
  if (asksAbout(call.name) || call.deliversNothing) return true;
  if (isRead(call.name) && i > 0 && calls[i - 1].seeksPastTheStart) return true;
  if (call.seeksFromTheStart) {
    for (std::size_t next = i + 1; next < calls.size(); ++next) {
      const TracedCall &later = calls[next];
      if (isSeek(later.name) || isRead(later.name) || isWrite(later.name)) {
        if (later.seeksFromTheStart) return true;
        break;
      }
    }
  }
  return underWine && (error == "EINTR" || isClose(call.name) ||
                       expected == line::kCannotOpenForReading ||
                       expected == line::kCannotOpenForWriting);
}

// The faults for the calls of a whole run, in order: every call fails with
// EIO, every read and write also with ENOSPC and with EINTR, and the tool
// is killed at every call.
std::vector<Fault> faultsFor(const std::vector<TracedCall> &calls, bool underWine) {
  const std::vector<std::string> lines = expectedLines(calls);
  std::vector<Fault> faults;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string &call = calls[i].name;
    const int nth = ++seen[call];
    std::vector<std::string> errors = {"EIO"};
    if (isRead(call) || isWrite(call)) {
      errors.insert(errors.end(), {"ENOSPC", "EINTR"});
    }
    for (const std::string &error : errors) {
      faults.push_back({call, nth, error, lines[i],
                        mayGoUnnoticed(calls, i, lines[i], error, underWine)});
    }
    faults.push_back({call, nth, "", "", false});
  }
  return faults;
}

// What the target must hold after a run whose last line is `last`: the
// patched bytes after "changed"; every byte but the period field's as it
// was after "may be wrong"; after every other line, which says that
// nothing was changed, the old bytes exactly.
::testing::AssertionResult keepsItsWord(const std::string &last, const Bytes &original,
                                        const Bytes &wanted, const Bytes &stored) {
  if (last == line::kChanged) {
    return sameBytes(wanted, stored);
  }
  if (last == line::kWriteFailedField) {
    Bytes outsideField = stored;
    if (outsideField.size() == original.size()) {
      outsideField[kFieldOffset] = original[kFieldOffset];
      outsideField[kFieldOffset + 1] = original[kFieldOffset + 1];
    }
    return sameBytes(original, outsideField) << " outside the period field";
  }
  return sameBytes(original, stored) << " after a line that says nothing changed";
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
  const std::string why = whyNoStrace(strace_);
  if (!why.empty()) GTEST_SKIP() << "fault sweep skipped: " << why;

  const Bytes original = makeStandIn(kRealSize);
  const Bytes wanted = patched(original, 7);
  RunningTool clean = runTraced(original, {});
  const std::string cleanCalls = "calls on HOCKEY.EXE:\n" + logText(log());
  ASSERT_EQ(clean.exitStatus, 0) << transcript(clean) << cleanCalls;
  ASSERT_EQ(lastLine(clean), line::kChanged) << transcript(clean) << cleanCalls;
  const std::vector<TracedCall> calls = tracedCalls(log());
  std::map<std::string, int> kinds;
  for (const TracedCall &call : calls) ++kinds[call.name];
  // The native tool's two opens are seen; under Wine, the wineserver
  // opens the file, out of sight, and hands the program its descriptor.
  const bool underWine = runsUnderWine();
  for (const char *needed : {"lseek", "read", "write", "close"}) {
    ASSERT_GT(kinds[needed], 0) << "no " << needed << " on HOCKEY.EXE was traced\n"
                                << cleanCalls;
  }
  ASSERT_EQ(kinds["openat"], underWine ? 0 : 2) << cleanCalls;
  ASSERT_EQ(kinds["close"], 2) << cleanCalls;

  int injected = 0;
  int held = 0;
  std::map<std::string, int> toldLines;
  for (const Fault &fault : faultsFor(calls, underWine)) {
    const std::string action =
        fault.error.empty() ? "signal=SIGKILL" : "error=" + fault.error;
    RunningTool tool = runTraced(
        original, {"-e", "inject=" + fault.call + ":" + action +
                             ":when=" + std::to_string(fault.nth)});
    // On a failure: the fault, what the tool printed, and its calls on the
    // target in this run.
    SCOPED_TRACE(fault.describe() + "\n" + transcript(tool) +
                 "calls on HOCKEY.EXE:\n" + logText(log()));
    const std::string last = lastLine(tool);
    const bool killed = fault.error.empty();
    const bool tookEffect = killed ? tool.exitStatus == kKilledStatus
                                   : countInLog(log(), "(INJECTED)") == 1;
    EXPECT_TRUE(tookEffect) << "the fault was not injected";
    injected += tookEffect ? 1 : 0;

    const Bytes stored = readFile(targetPath());
    // Killed, the tool says nothing more: the file is old or patched.
    const ::testing::AssertionResult keptItsWord =
        killed ? (stored == original ? ::testing::AssertionSuccess()
                                     : sameBytes(wanted, stored))
               : keepsItsWord(last, original, wanted, stored);
    EXPECT_TRUE(keptItsWord) << "last line \"" << last << '"';
    const bool ended = killed || tool.exitStatus == 0;
    EXPECT_TRUE(ended) << "ended with " << tool.exitStatus;
    const bool toldRightly = killed || last == fault.expectedLine ||
                             (fault.mayGoUnnoticed && last == line::kChanged);
    EXPECT_TRUE(toldRightly) << "told \"" << last << "\", expected \""
                             << fault.expectedLine << '"'
                             << (fault.mayGoUnnoticed ? " or \"changed\"" : "");
    const bool nothingElse =
        folderEntries(folder_) == std::vector<std::string>{"HOCKEY.EXE"};
    EXPECT_TRUE(nothingElse) << "another file appeared in the game's folder";
    held += tookEffect && keptItsWord && ended && toldRightly && nothingElse ? 1 : 0;
    ++toldLines[killed ? "(killed)" : last];
  }

  std::cout << "fault sweep of " << (underWine ? "the Windows program under Wine" : "the native tool")
            << ": " << calls.size() << " calls on HOCKEY.EXE (";
  for (const auto &kind : kinds) std::cout << ' ' << kind.first << ' ' << kind.second;
  std::cout << " ); " << injected << " faults injected, " << held << " held\n";
  for (const auto &told : toldLines) {
    std::cout << "  " << told.second << " x " << told.first << '\n';
  }
  // Each part of the run was reached and told as such; under Wine, but for
  // the opens, which the trace does not see.
  std::vector<const char *> parts = {line::kNoUsableSize, line::kCannotRead,
                                     line::kCannotReadAgain,
                                     line::kWriteFailedUnchanged,
                                     line::kWriteFailedField};
  if (!underWine) {
    parts.insert(parts.end(), {line::kCannotOpenForReading, line::kCannotOpenForWriting});
  }
  for (const char *told : parts) {
    EXPECT_GT(toldLines[told], 0) << "no fault was told \"" << told << '"';
  }
}

}  // namespace
