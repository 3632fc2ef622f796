// A test that runs the tool in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stand_in.h"
#include "tool_runner.h"

// Each test runs against the native tool and against the Windows program
// under Wine, but for the suites that tests/CMakeLists.txt registers for
// one of them only.

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = makeFolder(); }
  void TearDown() override { removeFolder(folder_); }

  std::string targetPath() const { return folder_ + "/HOCKEY.EXE"; }

  // Puts a stand-in of HOCKEY.EXE, `length` bytes long, into the folder.
  Bytes placeStandIn(std::size_t length = kRealSize) {
    Bytes target = makeStandIn(length);
    writeFile(targetPath(), target);
    return target;
  }

  std::string folder_;
};

// Passes when `actual` holds the bytes of `expected`; otherwise says where
// they differ.
inline ::testing::AssertionResult sameBytes(const Bytes &expected, const Bytes &actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the bytes differ: " << describeDifference(expected, actual);
}

// The last line the tool printed, or "" when it printed none.
inline std::string lastLine(const RunningTool &tool) {
  const std::vector<std::string> lines = outputLines(tool);
  return lines.empty() ? std::string() : lines.back();
}

// What the tool printed, for failure messages.
inline std::string transcript(const RunningTool &tool) {
  const std::string status =
      tool.ended ? "ended with status " + std::to_string(tool.exitStatus) : "running";
  return status + "\nstdout:\n" + tool.stdoutText + "stderr:\n" + tool.stderrText;
}

enum class Pause { kWaitsForEnter, kEndsAtOnce };

// With the answer fed and standard input left open: waits for `lastLine`,
// then checks whether the tool holds the console until Enter, as `pause`
// says.
inline void expectPause(RunningTool &tool, const std::string &lastLine, Pause pause,
                        const std::string &enter = "\n") {
  ASSERT_TRUE(waitForOutput(tool, lastLine)) << transcript(tool);
  if (pause == Pause::kWaitsForEnter) {
    EXPECT_TRUE(stillRunningAfter(tool, settleTime()))
        << "ended without Enter\n" << transcript(tool);
    feed(tool, enter);
  }
  EXPECT_TRUE(waitForEnd(tool)) << "still waiting\n" << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
}
