// The fault sweep's plan, checked on the recorded runs of every program
// the sweep may run, whether or not this machine can start it. For each,
// tests/traces/ holds the strace log of a clean run (NAME.strace) and
// what each fault of a whole sweep brought (NAME-faults.txt); its README
// says how they were made. The plan must know every call in the log,
// plan exactly the faults that were swept, and hold what each brought.
// Checked once, in the native build (hence the suite's name).
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "fault_plan.h"

namespace {

std::string traced(const std::string &file) {
  return std::string(PERIODPATCH_TRACES) + "/" + file;
}

// What a recorded fault brought: what HOCKEY.EXE held, and the last line.
struct Outcome {
  std::string state;
  std::string last;
};

// The outcomes in NAME-faults.txt, by fault, the last line's words from
// its name. A line reads "CALL #N error=ERROR: STATE; last line NAME",
// NAME "none" where nothing was printed.
std::map<std::string, Outcome> recordedOutcomes(const std::string &file) {
  std::ifstream outcomes(file);
  std::map<std::string, Outcome> recorded;
  std::string line;
  const std::string marker = "; last line ";
  while (std::getline(outcomes, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(": ");
    const std::size_t semicolon = line.find(marker);
    if (colon == std::string::npos || semicolon == std::string::npos) {
      ADD_FAILURE() << file << ": a line that is no outcome: " << line;
      continue;
    }
    const std::string name = line.substr(semicolon + marker.size());
    const char *text = name == "none" ? "" : line::named(name);
    if (text == nullptr) {
      ADD_FAILURE() << file << " names the last line " << name
                    << ", which tests/expected_lines.h does not: record the sweep again, as"
                       " tests/traces/README.md tells, or name the line there";
      continue;
    }
    recorded[line.substr(0, colon)] = {line.substr(colon + 2, semicolon - colon - 2), text};
  }
  return recorded;
}

struct RecordedRun {
  const char *name;
  bool underWine;
};

void PrintTo(const RecordedRun &run, std::ostream *out) { *out << run.name; }

class LinuxBuildFaultPlan : public ::testing::TestWithParam<RecordedRun> {};

INSTANTIATE_TEST_SUITE_P(
    Programs, LinuxBuildFaultPlan,
    ::testing::Values(RecordedRun{"native", false},
                      RecordedRun{"x86_64-under-wine64", true},
                      RecordedRun{"i686-under-wine32", true}),
    [](const ::testing::TestParamInfo<RecordedRun> &info) {
      std::string name = info.param.name;
      for (char &c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST_P(LinuxBuildFaultPlan, KnowsEveryCallAndHoldsEveryRecordedOutcome) {
  const std::string name = GetParam().name;
  const std::vector<TracedCall> calls = tracedCalls(traced(name + ".strace"));
  ASSERT_FALSE(calls.empty()) << "no calls in " << traced(name + ".strace");
  EXPECT_EQ(unknownCalls(calls), std::vector<std::string>{});
  std::map<CallKind, int> kinds;
  for (const TracedCall &call : calls) ++kinds[call.kind];
  EXPECT_EQ(kinds[CallKind::kOpen], GetParam().underWine ? 0 : 2);
  EXPECT_EQ(kinds[CallKind::kClose], 2);
  EXPECT_GT(kinds[CallKind::kSeek], 0);
  EXPECT_GT(kinds[CallKind::kRead], 0);
  EXPECT_GT(kinds[CallKind::kWrite], 0);

  const std::map<std::string, Outcome> recorded =
      recordedOutcomes(traced(name + "-faults.txt"));
  std::set<std::string> planned;
  for (const Fault &fault : faultsFor(calls, GetParam().underWine)) {
    planned.insert(fault.name());
    const auto outcome = recorded.find(fault.name());
    if (outcome == recorded.end()) {
      ADD_FAILURE() << fault.name() << " is planned, and was not swept";
      continue;
    }
    SCOPED_TRACE(fault.name() + ": " + outcome->second.state + "; last line '" +
                 outcome->second.last + "'");
    const std::string &last = outcome->second.last;
    const std::string &state = outcome->second.state;
    if (fault.error.empty()) {
      EXPECT_TRUE(state == "unchanged" || state == "patched");
      continue;
    }
    EXPECT_TRUE(last == fault.expectedLine ||
                (fault.mayGoUnnoticed && last == line::kChanged))
        << "the plan expects \"" << fault.expectedLine << '"'
        << (fault.mayGoUnnoticed ? " or \"changed\"" : "");
    if (last == line::kChanged) {
      EXPECT_EQ(state, "patched");
    } else if (last != line::kWriteFailedField) {
      EXPECT_EQ(state, "unchanged");
    }
  }
  for (const auto &outcome : recorded) {
    EXPECT_EQ(planned.count(outcome.first), 1U) << outcome.first << " was swept, and is not planned";
  }
}

// The 32-bit C runtime under 32-bit Wine names its calls otherwise than
// the 64-bit one: each is known by what it does, and its failure is
// planned by its place in the run.
TEST(LinuxBuildFaultPlan32Bit, KnowsTheCallsByWhatTheyDo) {
  const std::vector<TracedCall> calls = tracedCalls(traced("i686-under-wine32.strace"));
  std::map<std::string, Fault> plan;
  for (const Fault &fault : faultsFor(calls, true)) plan.emplace(fault.name(), fault);
  const struct {
    const char *fault;
    const char *line;
    bool mayGoUnnoticed;
  } cases[] = {
      // Taking the length: the first position asked, and a seek from the
      // start that the next one from the start makes moot.
      {"_llseek #1 error=EIO", line::kNoUsableSize, false},
      {"_llseek #6 error=EIO", line::kNoUsableSize, true},
      {"statx #2 error=EIO", line::kNoUsableSize, true},
      // Wine's checks of a file just handed to it, in an open's place.
      {"fcntl64 #1 error=EIO", line::kCannotOpenForReading, true},
      {"pread64 #1 error=EIO", line::kCannotOpenForReading, true},
      {"fstatfs64 #2 error=EIO", line::kCannotOpenForWriting, true},
      // Reading it whole; EINTR, which Wine makes again; the read at the end.
      {"read #1 error=EIO", line::kCannotRead, false},
      {"read #1 error=EINTR", line::kCannotRead, true},
      {"read #3 error=EIO", line::kCannotRead, true},
      {"close #1 error=EIO", line::kChanged, true},
      // Reading it again, then writing around the field, then the field.
      {"_llseek #11 error=EIO", line::kCannotReadAgain, false},
      {"_llseek #21 error=EIO", line::kWriteFailedUnchanged, false},
      {"write #4 error=ENOSPC", line::kWriteFailedUnchanged, false},
      {"_llseek #23 error=EIO", line::kWriteFailedField, false},
      {"write #5 error=ENOSPC", line::kWriteFailedField, false},
      {"close #2 error=EIO", line::kWriteFailedField, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault);
    const auto fault = plan.find(c.fault);
    ASSERT_NE(fault, plan.end()) << "not planned";
    EXPECT_EQ(fault->second.expectedLine, c.line);
    EXPECT_EQ(fault->second.mayGoUnnoticed, c.mayGoUnnoticed);
  }
}

// A call that no program made before stops the sweep, named, rather than
// be let through unplanned.
TEST(LinuxBuildFaultPlanUnknown, NamesACallItDoesNotKnow) {
  const std::string log = testing::TempDir() + "/unknown-call.strace";
  std::ofstream(log) << "7  _llseek(3, 0, [0], SEEK_SET) = 0\n"
                        "7  read(3, \"\", 128) = 0\n"
                        "7  copy_file_range(3, NULL, 4, NULL, 2, 0) = 2\n"
                        "7  +++ exited with 0 +++\n";
  const std::vector<TracedCall> calls = tracedCalls(log);
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[0].kind, CallKind::kSeek);
  EXPECT_TRUE(calls[0].seeksFromTheStart);
  EXPECT_TRUE(calls[1].deliversNothing);
  EXPECT_EQ(unknownCalls(calls), std::vector<std::string>{"copy_file_range"});
}

}  // namespace
