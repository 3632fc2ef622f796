// The lines the tool shows, as a player reads them: the tests' one home
// for them, written apart from the tool's own. A line reworded in the tool
// is reworded here, and in the read-mes that quote it.
#pragma once

#include <string>

namespace line {
constexpr char kCannotOpenForReading[] =
    "Could not open HOCKEY.EXE for reading, press enter";
constexpr char kOpenedForReading[] = "HOCKEY.EXE opened successfully for reading";
constexpr char kQuestion[] =
    "Give new time for SKATRO 5min periods: Give new time in minutes (1-99)";
constexpr char kCannotOpenForWriting[] = "Could not open HOCKEY.EXE for writing";
constexpr char kOpenedForWriting[] = "HOCKEY.EXE opened successfully for writing";
constexpr char kChanged[] = "HOCKEY.EXE changed, press enter";
constexpr char kRejected[] = "Input should be between (1-99). Start over.";
constexpr char kNoUsableSize[] =
    "HOCKEY.EXE is too large or its size cannot be read, press enter";
constexpr char kTooShort[] =
    "HOCKEY.EXE is too short to hold the period length, press enter";
constexpr char kNoMemory[] = "Not enough memory to load HOCKEY.EXE, press enter";
constexpr char kCannotRead[] = "Could not read all of HOCKEY.EXE, press enter";
constexpr char kCannotReadAgain[] =
    "Could not read HOCKEY.EXE again, nothing was written, press enter";
constexpr char kWriteFailedUnchanged[] =
    "Could not write HOCKEY.EXE, it is unchanged, press enter";
constexpr char kChangedMeanwhile[] =
    "HOCKEY.EXE was changed by another program, nothing was written, "
    "press enter";
constexpr char kWriteFailedField[] =
    "Could not finish writing HOCKEY.EXE, its period length may be wrong, "
    "press enter";

// Each line by its name, as the recorded runs in tests/traces/ name the
// last line of a fault: names stay true when the words change.
struct Named {
  const char *name;
  const char *text;
};
constexpr Named kNamed[] = {
    {"kCannotOpenForReading", kCannotOpenForReading},
    {"kOpenedForReading", kOpenedForReading},
    {"kQuestion", kQuestion},
    {"kCannotOpenForWriting", kCannotOpenForWriting},
    {"kOpenedForWriting", kOpenedForWriting},
    {"kChanged", kChanged},
    {"kRejected", kRejected},
    {"kNoUsableSize", kNoUsableSize},
    {"kTooShort", kTooShort},
    {"kNoMemory", kNoMemory},
    {"kCannotRead", kCannotRead},
    {"kCannotReadAgain", kCannotReadAgain},
    {"kWriteFailedUnchanged", kWriteFailedUnchanged},
    {"kChangedMeanwhile", kChangedMeanwhile},
    {"kWriteFailedField", kWriteFailedField},
};

// The name of the line `text`, or "" where it is none of them.
inline std::string nameOf(const std::string &text) {
  for (const Named &named : kNamed) {
    if (text == named.text) return named.name;
  }
  return "";
}

// The line named `name`, or nullptr where none is.
inline const char *named(const std::string &name) {
  for (const Named &line : kNamed) {
    if (name == line.name) return line.text;
  }
  return nullptr;
}
}  // namespace line
