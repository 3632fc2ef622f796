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
//
// The plan, which faults to inject and what each must bring, is read from
// the clean run's log (tests/fault_plan.h). The clean run's log and every
// fault's outcome are kept in the build folder, in fault-sweep/, as
// tests/traces/ keeps the recorded ones.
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
#include "fault_plan.h"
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

// Which program the sweep runs: its name, as its files in fault-sweep/
// and tests/traces/ are named, and its description, as the summary names
// it. A Windows program's architecture is read from its PE header.
struct Program {
  std::string name;
  std::string description;
};

Program sweptProgram() {
  if (!runsUnderWine()) return {"native", "the native tool"};
  const Bytes program = readFile(toolPath());
  const auto at = [&](std::size_t offset) {
    return offset + 1 < program.size()
               ? static_cast<unsigned>(program[offset] | program[offset + 1] << 8)
               : 0U;
  };
  const unsigned machine = at(at(0x3c) + 4);  // e_lfanew, then Machine
  if (machine == 0x14c) {
    return {"i686-under-wine32", "the 32-bit Windows program under 32-bit Wine"};
  }
  if (machine == 0x8664) {
    return {"x86_64-under-wine64", "the 64-bit Windows program under 64-bit Wine"};
  }
  return {"unknown-windows-program", "a Windows program of an unknown architecture under Wine"};
}

// What a run left in the target, as an outcome's line tells it.
std::string stateOf(const Bytes &stored, const Bytes &original, const Bytes &wanted) {
  if (stored == original) return "unchanged";
  if (stored == wanted) return "patched";
  return "other bytes";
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

  // Where the clean run's log and the outcomes are kept.
  std::string kept(const std::string &suffix) const {
    std::filesystem::create_directories(PERIODPATCH_SWEEP_RECORDS);
    return std::string(PERIODPATCH_SWEEP_RECORDS) + "/" + sweptProgram().name + suffix;
  }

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
  std::filesystem::copy_file(log(), kept(".strace"),
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(clean.exitStatus, 0) << transcript(clean) << cleanCalls;
  ASSERT_EQ(lastLine(clean), line::kChanged) << transcript(clean) << cleanCalls;
  const std::vector<TracedCall> calls = tracedCalls(log());
  // A call the plan does not know could hide a way to lose the file.
  std::string unknown;
  for (const std::string &name : unknownCalls(calls)) unknown += " " + name;
  ASSERT_EQ(unknown, "") << "HOCKEY.EXE was traced in calls the sweep does not know;"
                         << " add them to kindOf in tests/fault_plan.cpp\n" << cleanCalls;
  std::map<std::string, int> names;
  std::map<CallKind, int> kinds;
  for (const TracedCall &call : calls) {
    ++names[call.name];
    ++kinds[call.kind];
  }
  // The native tool's two opens are seen; under Wine, the wineserver
  // opens the file, out of sight, and hands the program its descriptor.
  const bool underWine = runsUnderWine();
  const std::pair<CallKind, const char *> needed[] = {{CallKind::kSeek, "seek"},
                                                      {CallKind::kRead, "read"},
                                                      {CallKind::kWrite, "write"}};
  for (const auto &kind : needed) {
    ASSERT_GT(kinds[kind.first], 0) << "no " << kind.second << " on HOCKEY.EXE was traced\n"
                                    << cleanCalls;
  }
  ASSERT_EQ(kinds[CallKind::kOpen], underWine ? 0 : 2) << cleanCalls;
  ASSERT_EQ(kinds[CallKind::kClose], 2) << cleanCalls;

  std::ofstream outcomes(kept("-faults.txt"));
  outcomes << "# " << sweptProgram().name << ", answering 7 on the " << kRealSize
           << "-byte stand-in: each fault of the sweep, what HOCKEY.EXE held afterwards"
              " and the last line the program printed, by its name in tests/expected_lines.h\n";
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
    SCOPED_TRACE(fault.name() + "\n" + transcript(tool) + "calls on HOCKEY.EXE:\n" +
                 logText(log()));
    const std::string last = lastLine(tool);
    const bool killed = fault.error.empty();
    const bool tookEffect = killed ? tool.exitStatus == kKilledStatus
                                   : countInLog(log(), "(INJECTED)") == 1;
    EXPECT_TRUE(tookEffect) << "the fault was not injected";
    injected += tookEffect ? 1 : 0;

    const Bytes stored = readFile(targetPath());
    const std::string lastName = last.empty() ? "none" : line::nameOf(last);
    outcomes << fault.name() << ": " << stateOf(stored, original, wanted) << "; last line "
             << (lastName.empty() ? "'" + last + "'" : lastName) << "\n";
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

  std::cout << "fault sweep of " << sweptProgram().description << ": " << calls.size() << " calls on HOCKEY.EXE (";
  for (const auto &name : names) std::cout << ' ' << name.first << ' ' << name.second;
  std::cout << " ); " << injected << " faults injected, " << held << " held\n";
  for (const auto &told : toldLines) {
    std::cout << "  " << told.second << " x " << told.first << '\n';
  }
  std::cout << "  its clean run and each fault's outcome: " << kept(".strace") << ", "
            << kept("-faults.txt") << '\n';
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
