// Runs the built tool as a player does: in a folder of its own, its
// standard input fed through a pipe, its output read back line by line.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ToolOptions {
  // Run without the rights that root has over files: as root, as the user
  // nobody; as anyone else, as that user, who has none of them anyway.
  bool unprivileged = false;
  long long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  // With a file size limit: SIGXFSZ left to end what writes past it, as a
  // power cut would, instead of the write failing.
  bool killedAtFileSizeLimit = false;
  long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes (native tool only)
  // Start it with its standard input or output closed, as a launcher may.
  bool closedInput = false;
  bool closedOutput = false;
  // Words run in front of the tool, such as a tracer and its options.
  std::vector<std::string> wrapper;
  // Words given to the tool after its path, on its command line.
  std::vector<std::string> arguments;
  // "NAME=value" settings added to its environment.
  std::vector<std::string> environment;
};

struct RunningTool {
  pid_t pid = -1;
  int input = -1;    // the tool's standard input; -1 once closed
  int output = -1;   // its standard output; -1 at end of output
  int errors = -1;   // its standard error; -1 at end
  std::string stdoutText;
  std::string stderrText;
  int exitStatus = -1;  // set once the tool has ended
  bool ended = false;
};

// True when the tool under test is the Windows build, run under Wine.
bool runsUnderWine();

RunningTool startTool(const std::string &folder, const ToolOptions &options = {});

// The path of the tool under test, made absolute.
std::string toolPath();

// `words`, a program and its arguments, as they start it: under Wine,
// Wine's loader runs each Windows program.
std::vector<std::string> underWine(std::vector<std::string> words);

// Under Wine: starts the helper that holds `file` open as Windows holds a
// running program's image (read access, shared for reading and deletion,
// not for writing). It prints "holding FILE" once it holds it, and lets go
// when its standard input is closed.
RunningTool startHolder(const std::string &folder, const std::string &file);
void feed(RunningTool &tool, const std::string &text);
void closeInput(RunningTool &tool);

// Reads output until `text` has appeared in it, the tool has ended, or,
// having printed a whole line, waits for input; else until a generous
// bound passes. Fails, saying which and what the tool printed last,
// unless `text` appeared.
::testing::AssertionResult waitForOutput(RunningTool &tool, const std::string &text);

// True when the tool is still running after `pause`, reading its output
// meanwhile.
bool stillRunningAfter(RunningTool &tool, std::chrono::milliseconds pause);

// Waits for the tool to end, reading its output; kills it when it waits
// for input, or is still running after a generous bound. True when it
// ended by itself.
bool waitForEnd(RunningTool &tool);

// True when the running tool has the file at `path` open.
bool holdsOpen(const RunningTool &tool, const std::string &path);

// The output split into lines, without "\r" (Windows ends lines "\r\n").
std::vector<std::string> outputLines(const RunningTool &tool);

// Feeds `input`, closes standard input and waits for the end: of the tool,
// or of any program started as the tool is, `words` its path and arguments.
RunningTool runTool(const std::string &folder, const std::string &input,
                    const ToolOptions &options = {});
RunningTool runCommand(const std::string &folder,
                       const std::vector<std::string> &words,
                       const std::string &input, const ToolOptions &options = {});

// A pause long enough for a tool that is not waiting to have ended.
std::chrono::milliseconds settleTime();
