// The fault sweep's plan, read from a strace log of one clean run: the
// calls on HOCKEY.EXE, what each does, and for each fault to inject there
// the line the tool must then end with. tests/fault_sweep_test.cpp follows
// the plan; tests/fault_plan_test.cpp checks it on the recorded runs of
// every program the sweep may run (tests/traces/).
#pragma once

#include <string>
#include <vector>

// What a call on the file does, whatever its name on the architecture
// traced: the 64-bit and the 32-bit C runtimes name the same work
// differently (lseek and _llseek, fstatfs and fstatfs64, ...).
enum class CallKind { kOpen, kSeek, kRead, kWrite, kAsk, kClose, kUnknown };

// One call on HOCKEY.EXE, as strace logged it.
struct TracedCall {
  std::string name;
  CallKind kind = CallKind::kUnknown;
  bool seeksPastTheStart = false;  // a seek to an offset other than 0
  bool seeksFromTheStart = false;  // a seek with SEEK_SET
  bool deliversNothing = false;    // a read that found the end of the file
};

CallKind kindOf(const std::string &name);

// The calls on HOCKEY.EXE in the strace log at `log`, in order. A line
// reads "PID  name(fd, arguments...) = result".
std::vector<TracedCall> tracedCalls(const std::string &log);

// The names of the calls in `calls` whose kind is unknown, each once.
std::vector<std::string> unknownCalls(const std::vector<TracedCall> &calls);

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
  // "CALL #N error=ERROR" or "CALL #N signal=SIGKILL", as the recorded
  // outcomes name it.
  std::string name() const;
};

// The faults for the calls of a whole run, in order: every call fails with
// EIO, every read and write also with ENOSPC and with EINTR, and the tool
// is killed at every call.
std::vector<Fault> faultsFor(const std::vector<TracedCall> &calls, bool underWine);
