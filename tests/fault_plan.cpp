#include "fault_plan.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "expected_lines.h"

CallKind kindOf(const std::string &name) {
  // Each call that the native tool, or Wine's C runtime beneath the 64-bit
  // or the 32-bit Windows program, makes on the file. A question is about
  // the file or its descriptor, not a use of it: its status, its file
  // system, an extended attribute (where Wine keeps DOS attributes), the
  // descriptor's close-on-exec flag.
  static const std::map<std::string, CallKind> kinds = {
      {"openat", CallKind::kOpen},     {"open", CallKind::kOpen},
      {"lseek", CallKind::kSeek},      {"_llseek", CallKind::kSeek},
      {"read", CallKind::kRead},       {"pread64", CallKind::kRead},
      {"write", CallKind::kWrite},     {"pwrite64", CallKind::kWrite},
      {"newfstatat", CallKind::kAsk},  {"fstat", CallKind::kAsk},
      {"fstat64", CallKind::kAsk},     {"statx", CallKind::kAsk},
      {"fstatfs", CallKind::kAsk},     {"fstatfs64", CallKind::kAsk},
      {"fgetxattr", CallKind::kAsk},   {"fcntl", CallKind::kAsk},
      {"fcntl64", CallKind::kAsk},     {"close", CallKind::kClose},
  };
  const auto known = kinds.find(name);
  return known == kinds.end() ? CallKind::kUnknown : known->second;
}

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
    traced.kind = kindOf(traced.name);
    // A seek's offset is its second argument, in lseek(fd, offset, whence)
    // and in _llseek(fd, offset, [result], whence) alike.
    const bool seek = traced.kind == CallKind::kSeek;
    traced.seeksPastTheStart = seek && offset != "0,";
    traced.seeksFromTheStart = seek && line.find("SEEK_SET)") != std::string::npos;
    const std::size_t result = line.rfind(" = ");
    traced.deliversNothing = traced.kind == CallKind::kRead &&
                             result != std::string::npos && line.substr(result) == " = 0";
    calls.push_back(traced);
  }
  return calls;
}

std::vector<std::string> unknownCalls(const std::vector<TracedCall> &calls) {
  std::set<std::string> unknown;
  for (const TracedCall &call : calls) {
    if (call.kind == CallKind::kUnknown) unknown.insert(call.name);
  }
  return {unknown.begin(), unknown.end()};
}

std::string Fault::name() const {
  return call + " #" + std::to_string(nth) + " " +
         (error.empty() ? "signal=SIGKILL" : "error=" + error);
}

namespace {

// The index of the first call from `begin` on of kind `kind`, or `end`.
std::size_t firstFrom(const std::vector<TracedCall> &calls, std::size_t begin,
                      std::size_t end, CallKind kind) {
  for (std::size_t i = begin; i < end; ++i) {
    if (calls[i].kind == kind) return i;
  }
  return end;
}

// The index of the last call before `end` of kind `kind`, or `end`.
std::size_t lastBefore(const std::vector<TracedCall> &calls, std::size_t end,
                       CallKind kind) {
  for (std::size_t i = end; i > 0; --i) {
    if (calls[i - 1].kind == kind) return i - 1;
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
  const std::size_t firstClose = firstFrom(calls, 0, n, CallKind::kClose);
  const std::size_t loading = firstFrom(calls, 0, firstClose, CallKind::kSeek);
  const std::size_t comparing = firstFrom(calls, firstClose, n, CallKind::kSeek);
  const std::size_t firstWrite = firstFrom(calls, 0, n, CallKind::kWrite);
  const std::size_t lastWrite = lastBefore(calls, n, CallKind::kWrite);
  const std::size_t writing = lastBefore(calls, firstWrite, CallKind::kSeek);
  const std::size_t field = lastBefore(calls, lastWrite, CallKind::kSeek);
  std::vector<std::string> lines(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < loading) {
      lines[i] = line::kCannotOpenForReading;
    } else if (i < firstClose) {
      lines[i] = calls[i].kind == CallKind::kRead ? line::kCannotRead : line::kNoUsableSize;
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
//    file system and the DOS attributes, and sets close-on-exec);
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
  if (call.kind == CallKind::kAsk || call.deliversNothing) return true;
  if (call.kind == CallKind::kRead && i > 0 && calls[i - 1].seeksPastTheStart) return true;
  if (call.seeksFromTheStart) {
    for (std::size_t next = i + 1; next < calls.size(); ++next) {
      const TracedCall &later = calls[next];
      if (later.kind == CallKind::kSeek || later.kind == CallKind::kRead ||
          later.kind == CallKind::kWrite) {
        if (later.seeksFromTheStart) return true;
        break;
      }
    }
  }
  return underWine && (error == "EINTR" || call.kind == CallKind::kClose ||
                       expected == line::kCannotOpenForReading ||
                       expected == line::kCannotOpenForWriting);
}

}  // namespace

std::vector<Fault> faultsFor(const std::vector<TracedCall> &calls, bool underWine) {
  const std::vector<std::string> lines = expectedLines(calls);
  std::vector<Fault> faults;
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const TracedCall &call = calls[i];
    const int nth = ++seen[call.name];
    std::vector<std::string> errors = {"EIO"};
    if (call.kind == CallKind::kRead || call.kind == CallKind::kWrite) {
      errors.insert(errors.end(), {"ENOSPC", "EINTR"});
    }
    for (const std::string &error : errors) {
      faults.push_back({call.name, nth, error, lines[i],
                        mayGoUnnoticed(calls, i, lines[i], error, underWine)});
    }
    faults.push_back({call.name, nth, "", "", false});
  }
  return faults;
}
