// The dialogue with a player, run on the built tool (natively or under
// Wine): what it shows, what it does to the target, and when it waits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "tool_test.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kAcceptedLines = {line::kOpenedForReading, line::kQuestion,
                              line::kOpenedForWriting, line::kChanged};
const Lines kRejectedLines = {line::kOpenedForReading, line::kQuestion,
                              line::kRejected};

struct Answer {
  const char *typed;
  int minutes;             // what the tool must store; 0: rejected
  unsigned char low;       // the field's bytes after an accepted answer
  unsigned char high;
  Pause pause;
};

const Answer kAnswers[] = {
    // The worked values: minutes * 60, low byte first.
    {"1\n", 1, 0x3C, 0x00, Pause::kWaitsForEnter},
    {"5\n", 5, 0x2C, 0x01, Pause::kWaitsForEnter},
    {"7\n", 7, 0xA4, 0x01, Pause::kWaitsForEnter},
    {"20\n", 20, 0xB0, 0x04, Pause::kWaitsForEnter},
    {"99\n", 99, 0x34, 0x17, Pause::kWaitsForEnter},
    // Other ways to write a number.
    {"+5\n", 5, 0x2C, 0x01, Pause::kWaitsForEnter},
    {"007\n", 7, 0xA4, 0x01, Pause::kWaitsForEnter},
    {"\n\n \t7\n", 7, 0xA4, 0x01, Pause::kWaitsForEnter},
    // Whatever follows the number on its line is taken by the pause.
    {"7 minutes\n", 7, 0xA4, 0x01, Pause::kEndsAtOnce},
    {"7 \n", 7, 0xA4, 0x01, Pause::kEndsAtOnce},
    {"7.5\n", 7, 0xA4, 0x01, Pause::kEndsAtOnce},
    {"7,5\n", 7, 0xA4, 0x01, Pause::kEndsAtOnce},
    // Numbers out of range leave the line end for the pause.
    {"0\n", 0, 0, 0, Pause::kWaitsForEnter},
    {"100\n", 0, 0, 0, Pause::kWaitsForEnter},
    {"150\n", 0, 0, 0, Pause::kWaitsForEnter},
    {"-5\n", 0, 0, 0, Pause::kWaitsForEnter},
    {"-0\n", 0, 0, 0, Pause::kWaitsForEnter},
    // No number at all fails the input stream, so the pause cannot wait.
    {"abc\n", 0, 0, 0, Pause::kEndsAtOnce},
    {"99999999999\n", 0, 0, 0, Pause::kEndsAtOnce},
    {"-\n", 0, 0, 0, Pause::kEndsAtOnce},
};

void PrintTo(const Answer &answer, std::ostream *out) {
  *out << "typed \"";
  for (const char *c = answer.typed; *c != '\0'; ++c) {
    if (*c == '\n') {
      *out << "\\n";
    } else if (*c == '\t') {
      *out << "\\t";
    } else {
      *out << *c;
    }
  }
  *out << '"';
}

class Dialogue : public ToolTest,
                 public ::testing::WithParamInterface<Answer> {};

TEST_P(Dialogue, StoresOnlyAcceptedAnswersAndPausesAsTyped) {
  const Answer &answer = GetParam();
  const Bytes original = placeStandIn();
  RunningTool tool = startTool(folder_);
  feed(tool, answer.typed);
  const bool accepted = answer.minutes != 0;
  expectPause(tool, accepted ? line::kChanged : line::kRejected, answer.pause);

  EXPECT_EQ(outputLines(tool), accepted ? kAcceptedLines : kRejectedLines);
  Bytes expected = original;
  if (accepted) {
    expected[kFieldOffset] = answer.low;
    expected[kFieldOffset + 1] = answer.high;
  }
  const Bytes stored = readFile(targetPath());
  EXPECT_TRUE(sameBytes(expected, stored));
}

INSTANTIATE_TEST_SUITE_P(Answers, Dialogue, ::testing::ValuesIn(kAnswers));

class Run : public ToolTest {
 protected:
  // The typical run: 7, Enter, and Enter again once the file is stored.
  void expectTypicalRun(const ToolOptions &options) {
    const Bytes original = placeStandIn();
    RunningTool tool = startTool(folder_, options);
    ASSERT_TRUE(waitForOutput(tool, line::kQuestion)) << transcript(tool);
    EXPECT_EQ(outputLines(tool),
              (Lines{line::kOpenedForReading, line::kQuestion}));
    EXPECT_FALSE(holdsOpen(tool, targetPath())) << "the target is open while asking";
    feed(tool, "7\n");
    ASSERT_TRUE(waitForOutput(tool, line::kChanged)) << transcript(tool);
    // The file is whole and patched while the console is still held.
    const Bytes stored = readFile(targetPath());
    EXPECT_TRUE(sameBytes(patched(original, 7), stored));
    expectPause(tool, line::kChanged, Pause::kWaitsForEnter);
    EXPECT_EQ(outputLines(tool), kAcceptedLines);
  }
};

TEST_F(Run, TypicalAnswerIsStoredBeforeTheFinalEnter) { expectTypicalRun({}); }

// Arguments are ignored, whatever they seem to ask: the same dialogue, the
// same bytes, and the file they name is left alone.
TEST_F(Run, ArgumentsOnTheCommandLineAreIgnored) {
  const Bytes other = makeStandIn(4096);
  writeFile(folder_ + "/OTHER.EXE", other);
  ToolOptions withArguments;
  withArguments.arguments = {"OTHER.EXE", "20", "--help", "/?"};
  expectTypicalRun(withArguments);
  EXPECT_TRUE(sameBytes(other, readFile(folder_ + "/OTHER.EXE")));
}

TEST_F(Run, EmptyLinesDoNotAnswerTheQuestion) {
  const Bytes original = placeStandIn();
  RunningTool tool = startTool(folder_);
  feed(tool, "\n\n");
  ASSERT_TRUE(waitForOutput(tool, line::kQuestion)) << transcript(tool);
  EXPECT_TRUE(stillRunningAfter(tool, settleTime())) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kQuestion}));
  feed(tool, "20\n");
  expectPause(tool, line::kChanged, Pause::kWaitsForEnter);
  EXPECT_TRUE(sameBytes(patched(original, 20), readFile(targetPath())));
}

TEST_F(Run, EndOfInputIsARejectedAnswer) {
  const Bytes original = placeStandIn();
  RunningTool tool = runTool(folder_, "");
  EXPECT_TRUE(tool.ended) << transcript(tool);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool), kRejectedLines);
  EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
}

TEST_F(Run, MissingTargetIsToldAndNothingIsAsked) {
  RunningTool tool = startTool(folder_);
  expectPause(tool, line::kCannotOpenForReading, Pause::kWaitsForEnter);
  EXPECT_EQ(outputLines(tool), (Lines{line::kCannotOpenForReading}));
  struct stat info {};
  EXPECT_NE(stat(targetPath().c_str(), &info), 0) << "a target was created";
}

TEST_F(Run, ReadOnlyTargetIsLeftAsItWas) {
  const Bytes original = placeStandIn();
  ASSERT_EQ(chmod(targetPath().c_str(), 0444), 0);
  ToolOptions asPlayer;
  asPlayer.unprivileged = true;  // root would write it all the same
  RunningTool tool = runTool(folder_, "7\n\n", asPlayer);
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kQuestion,
                   line::kCannotOpenForWriting}))
      << transcript(tool);
  EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
}

struct OddLength {
  const char *name;
  std::size_t length;
  const char *refusal;  // nullptr: patched
};

const OddLength kOddLengths[] = {
    {"Empty", 0, line::kTooShort},
    {"EndsJustBeforeTheField", kFieldOffset, line::kTooShort},
    {"EndsInsideTheField", kFieldOffset + 1, line::kTooShort},
    {"EndsRightAfterTheField", kFieldOffset + 2, nullptr},
};

void PrintTo(const OddLength &value, std::ostream *out) { *out << value.name; }

class TargetLength : public ToolTest,
                     public ::testing::WithParamInterface<OddLength> {};

TEST_P(TargetLength, IsPatchedOnlyWhenTheWholeFieldFits) {
  const OddLength &odd = GetParam();
  const Bytes original = placeStandIn(odd.length);
  RunningTool tool = startTool(folder_);
  if (odd.refusal != nullptr) {
    // Refused before the question, then held until Enter: a player's 7
    // is taken as that Enter, and ends the run.
    expectPause(tool, odd.refusal, Pause::kWaitsForEnter, "7\n");
    EXPECT_EQ(outputLines(tool),
              (Lines{line::kOpenedForReading, odd.refusal}));
    EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
  } else {
    feed(tool, "7\n");
    expectPause(tool, line::kChanged, Pause::kWaitsForEnter);
    EXPECT_EQ(outputLines(tool), kAcceptedLines);
    const Bytes stored = readFile(targetPath());
    EXPECT_TRUE(sameBytes(patched(original, 7), stored));
  }
  EXPECT_EQ(tool.exitStatus, 0) << transcript(tool);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TargetLength, ::testing::ValuesIn(kOddLengths));

// What another program does to the target while the question waits. Each
// returns the bytes it leaves in HOCKEY.EXE.
Bytes replaceWith(const std::string &path, const Bytes &bytes) {
  const std::string fresh = path + ".new";
  writeFile(fresh, bytes);
  if (std::rename(fresh.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + path);
  }
  return bytes;
}

Bytes replaceByALongerFile(const std::string &path, const Bytes &loaded) {
  Bytes update = loaded;  // as a game update might: a byte changed, more added
  update[0x40] ^= 0xFF;
  update.insert(update.end(), 70000, 0x5A);
  return replaceWith(path, update);
}

Bytes replaceByASameLengthFile(const std::string &path, const Bytes &loaded) {
  Bytes other = loaded;
  other[kFieldOffset + 2] ^= 0x01;  // the first byte after the field
  return replaceWith(path, other);
}

Bytes editJustBeforeTheField(const std::string &path, const Bytes &loaded) {
  Bytes edited = loaded;
  edited[kFieldOffset - 1] ^= 0x80;
  writeFile(path, edited);  // the same file, rewritten where it is
  return edited;
}

Bytes editTheLastByte(const std::string &path, const Bytes &loaded) {
  Bytes edited = loaded;
  edited.back() ^= 0x01;
  writeFile(path, edited);
  return edited;
}

Bytes cutOneByteShorter(const std::string &path, const Bytes &loaded) {
  if (truncate(path.c_str(), static_cast<off_t>(loaded.size() - 1)) != 0) {
    throw std::runtime_error("cannot truncate " + path);
  }
  return Bytes(loaded.begin(), loaded.end() - 1);
}

// Bytes added at the end of the same file, in place; every byte that was
// there stays as it was, so only the file's length tells.
Bytes appendInPlace(const std::string &path, const Bytes &loaded) {
  const Bytes more(4096, 0x5A);
  std::FILE *file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    throw std::runtime_error("cannot open " + path + " to append");
  }
  const bool written = std::fwrite(more.data(), 1, more.size(), file) == more.size();
  if (std::fclose(file) != 0 || !written) {
    throw std::runtime_error("cannot append to " + path);
  }
  Bytes grown = loaded;
  grown.insert(grown.end(), more.begin(), more.end());
  return grown;
}

// Another run of the tool sets the field alone: 20 minutes.
Bytes setTheFieldOnly(const std::string &path, const Bytes &loaded) {
  const Bytes other = patched(loaded, 20);
  writeFile(path, other);
  return other;
}

struct Meanwhile {
  const char *name;
  Bytes (*change)(const std::string &path, const Bytes &loaded);
  bool stillPatched;  // false: nothing may be written
};

const Meanwhile kMeanwhile[] = {
    {"ReplacedByALongerFile", replaceByALongerFile, false},
    {"ReplacedByASameLengthFile", replaceByASameLengthFile, false},
    {"EditedInPlaceJustBeforeTheField", editJustBeforeTheField, false},
    {"EditedInPlaceAtTheLastByte", editTheLastByte, false},
    {"CutOneByteShorter", cutOneByteShorter, false},
    {"GrownAtTheEndInPlace", appendInPlace, false},
    {"OnlyItsFieldSetByAnotherRun", setTheFieldOnly, true},
};

void PrintTo(const Meanwhile &value, std::ostream *out) { *out << value.name; }

const Lines kChangedMeanwhileLines = {line::kOpenedForReading, line::kQuestion,
                                      line::kOpenedForWriting,
                                      line::kChangedMeanwhile};

class ChangedWhileAsking : public ToolTest,
                           public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(ChangedWhileAsking, IsNeverWrittenOverWithTheOldCopy) {
  const Bytes loaded = placeStandIn();
  RunningTool tool = startTool(folder_);
  ASSERT_TRUE(waitForOutput(tool, line::kQuestion)) << transcript(tool);
  const Bytes left = GetParam().change(targetPath(), loaded);
  feed(tool, "7\n");
  const bool stillPatched = GetParam().stillPatched;
  expectPause(tool, stillPatched ? line::kChanged : line::kChangedMeanwhile,
              Pause::kWaitsForEnter);
  EXPECT_EQ(outputLines(tool), stillPatched ? kAcceptedLines : kChangedMeanwhileLines);
  // Either the other program's file with this answer, the last one, in its
  // field, or the other program's file as it left it.
  const Bytes expected = stillPatched ? patched(left, 7) : left;
  const Bytes stored = readFile(targetPath());
  EXPECT_TRUE(sameBytes(expected, stored));
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, ChangedWhileAsking,
                         ::testing::ValuesIn(kMeanwhile));

}  // namespace

namespace {

// Windows only: the running game holds its program file open, shared for
// reading but not for writing, and the tool must not get to write it.
class WindowsHeldByTheGame : public ToolTest {};

TEST_F(WindowsHeldByTheGame, TargetIsNotOpenedForWriting) {
  const Bytes original = placeStandIn();
  RunningTool game = startHolder(folder_, "HOCKEY.EXE");
  ASSERT_TRUE(waitForOutput(game, "holding HOCKEY.EXE")) << transcript(game);
  RunningTool tool = startTool(folder_);
  feed(tool, "7\n");
  expectPause(tool, line::kCannotOpenForWriting, Pause::kWaitsForEnter);
  EXPECT_EQ(outputLines(tool),
            (Lines{line::kOpenedForReading, line::kQuestion,
                   line::kCannotOpenForWriting}));
  closeInput(game);
  EXPECT_TRUE(waitForEnd(game)) << transcript(game);
  EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
}

}  // namespace

namespace {

// A Windows console hands the program "\r\n" for Enter; the C runtime
// makes it one line end, so the pause waits exactly as it does for "\n".
struct ConsoleAnswer {
  const char *typed;
  int minutes;  // 0: rejected
};

// The number typed, and what became of it: "7_accepted", "150_rejected".
void PrintTo(const ConsoleAnswer &answer, std::ostream *out) {
  const std::string typed = answer.typed;
  *out << typed.substr(0, typed.find('\r'))
       << (answer.minutes != 0 ? "_accepted" : "_rejected");
}

// Windows only: a Windows console hands over "\r\n".
class WindowsConsole : public ToolTest,
                       public ::testing::WithParamInterface<ConsoleAnswer> {};

TEST_P(WindowsConsole, EnterAsCarriageReturnLineFeedIsOneLineEnd) {
  const Bytes original = placeStandIn();
  RunningTool tool = startTool(folder_);
  feed(tool, GetParam().typed);
  const bool accepted = GetParam().minutes != 0;
  expectPause(tool, accepted ? line::kChanged : line::kRejected,
              Pause::kWaitsForEnter, "\r\n");
  EXPECT_EQ(outputLines(tool), accepted ? kAcceptedLines : kRejectedLines);
  const Bytes expected = accepted ? patched(original, GetParam().minutes) : original;
  EXPECT_TRUE(sameBytes(expected, readFile(targetPath())));
}

const ConsoleAnswer kConsoleAnswers[] = {{"7\r\n", 7}, {"150\r\n", 0}};

INSTANTIATE_TEST_SUITE_P(Crlf, WindowsConsole, ::testing::ValuesIn(kConsoleAnswers));

}  // namespace
