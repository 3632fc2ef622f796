// The players' read-me files, ReadMe.txt in the Windows zip and README.txt
// in the Linux archive, as the build makes them. They quote the tool's
// lines to tell what each means: each may quote only lines the tool
// prints, and must explain every line that tells of a failure or a
// refusal. No line is broken short. What they say of their example
// answers, and the Linux one's commands, in the order it gives them, are
// run on the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "readme_text.h"
#include "tool_test.h"

namespace {

// The texts that stand between double quotes, each on one line, but for
// paths and values quoted in commands (the tool's lines hold no slash,
// backslash or dollar sign).
std::vector<std::string> quotedTexts(const std::string &text) {
  std::vector<std::string> quoted;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t open = line.find('"');
    while (open != std::string::npos) {
      const std::size_t close = line.find('"', open + 1);
      if (close == std::string::npos) {
        ADD_FAILURE() << "a quote left open: " << line;
        break;
      }
      const std::string inside = line.substr(open + 1, close - open - 1);
      if (inside.find_first_of("/\\$") == std::string::npos) {
        quoted.push_back(inside);
      }
      open = line.find('"', close + 1);
    }
  }
  return quoted;
}

struct PlayersReadMe {
  const char *release;
  const char *path;
};

void PrintTo(const PlayersReadMe &readMe, std::ostream *out) { *out << readMe.path; }

// Both players' read-mes, checked once, in the native build (hence the
// suite's name): it reads the files and runs no tool.
class LinuxBuildReadMes : public ::testing::TestWithParam<PlayersReadMe> {};

TEST_P(LinuxBuildReadMes, ExplainsEveryFailureLineAndQuotesNoLineTheToolLacks) {
  const char *path = GetParam().path;
  const std::vector<std::string> quoted = quotedTexts(readText(path));

  const std::set<std::string> printed = {
      line::kCannotOpenForReading, line::kOpenedForReading,
      line::kQuestion,             line::kCannotOpenForWriting,
      line::kOpenedForWriting,     line::kChanged,
      line::kRejected,             line::kNoUsableSize,
      line::kTooShort,             line::kNoMemory,
      line::kCannotRead,           line::kCannotReadAgain,
      line::kWriteFailedUnchanged, line::kChangedMeanwhile,
      line::kWriteFailedField};
  for (const std::string &text : quoted) {
    EXPECT_EQ(printed.count(text), 1U)
        << path << " quotes \"" << text << "\", which the tool never prints";
  }

  // Every line but those that only show the run going on tells an outcome.
  const std::set<std::string> progress = {
      line::kOpenedForReading, line::kQuestion, line::kOpenedForWriting};
  for (const std::string &line : printed) {
    if (progress.count(line) == 0) {
      EXPECT_NE(std::find(quoted.begin(), quoted.end(), line), quoted.end())
          << path << " does not explain \"" << line << '"';
    }
  }
}

// Lines a player must type whole, indented in the read-mes, may be wider,
// and so may a tool's line quoted alone on its own line.
const char *const kCommands[] = {"cd ", "dd ", "mv ", "sudo ", "chmod ", "find ",
                                 "mkdir ", "rm ", "tar ", "sha256sum ", "~/",
                                 "Get-FileHash ", "certutil "};
const std::size_t kWidth = 78;
// The width the read-mes are wrapped to.
const std::size_t kFillWidth = 72;

bool isCommand(const std::string &line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start != std::string::npos && start >= 4 &&
         std::any_of(std::begin(kCommands), std::end(kCommands), [&](const char *word) {
           return line.compare(start, std::strlen(word), word) == 0;
         });
}

TEST_P(LinuxBuildReadMes, NoProseLineIsWiderThan78Columns) {
  const char *path = GetParam().path;
  std::istringstream lines(readText(path));
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.size() <= kWidth) continue;
    const std::size_t start = line.find_first_not_of(' ');
    const std::string text = line.substr(start);
    const bool command = isCommand(line);
    const bool quotedLine = start == 0 && text.front() == '"' && text.back() == '"';
    EXPECT_TRUE(command || quotedLine)
        << path << ":" << number << " is " << line.size() << " columns wide: " << line;
  }
}

// A line of a paragraph (the lines of one indent, or a list item and the
// lines under it) is broken short when the first word of the next line, or
// its quoted text, would have fitted on it: as where a value filled in is
// shorter than its place in the source, or holds a line break.
TEST_P(LinuxBuildReadMes, NoLineIsBrokenShort) {
  const char *path = GetParam().path;
  std::istringstream stream(readText(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  const std::regex item(R"(^ *([0-9]+\. |- ))");
  const std::regex rule("^[=-]+$");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string &line = lines[i];
    const std::string &next = lines[i + 1];
    if (line.find_first_not_of(' ') == std::string::npos ||
        next.find_first_not_of(' ') == std::string::npos || std::regex_match(next, rule) ||
        std::regex_search(next, item) || isCommand(line) || isCommand(next) ||
        line.front() == '"') {
      continue;
    }
    std::smatch marker;
    const std::size_t under = std::regex_search(line, marker, item)
                                  ? static_cast<std::size_t>(marker.length(0))
                                  : line.find_first_not_of(' ');
    if (next.find_first_not_of(' ') != under) continue;
    std::size_t end = next.find(' ', under);
    if (next[under] == '"') end = next.find(' ', next.find('"', under + 1));
    const std::size_t word = (end == std::string::npos ? next.size() : end) - under;
    EXPECT_GT(line.size() + 1 + word, kFillWidth)
        << path << ":" << i + 1 << " is broken short: the next line's first word fits on it:\n"
        << line << "\n" << next;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Players, LinuxBuildReadMes,
    ::testing::Values(PlayersReadMe{"Windows", PERIODPATCH_README},
                      PlayersReadMe{"Linux", PERIODPATCH_LINUX_README}),
    [](const ::testing::TestParamInfo<PlayersReadMe> &info) {
      return std::string(info.param.release);
    });

// An example answer that a read-me names, and what it says the answer
// does: the minutes it stores (0 for none), and whether periodpatch then
// ends at once, waits for Enter, or, for Enter alone, goes on asking.
struct Example {
  std::string typed;  // the line typed before its Enter
  int stored = 0;
  enum Then { kEndsAtOnce, kWaitsForEnter, kAsksOn, kUntold } then = kUntold;
};

// The paragraph that tells which answers end periodpatch at once, joined
// into one line, and split into its sentences.
std::vector<std::string> waitingSentences(const std::string &text) {
  const std::size_t start = text.find("periodpatch waits for your last Enter");
  if (start == std::string::npos) return {};
  std::string paragraph = text.substr(start, text.find("\n\n", start) - start);
  std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
  std::vector<std::string> sentences;
  std::string sentence;
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    sentence += paragraph[i];
    const bool ends = paragraph[i] == '.' &&
                      (i + 1 == paragraph.size() || paragraph[i + 1] == ' ' ||
                       paragraph[i + 1] == ')');
    if (ends) {
      if (i + 1 < paragraph.size() && paragraph[i + 1] == ')') sentence += paragraph[++i];
      sentences.push_back(sentence);
      sentence.clear();
      while (i + 1 < paragraph.size() && paragraph[i + 1] == ' ') ++i;
    }
  }
  return sentences;
}

// The example answers of the read-me at `path`, each with what its
// sentence says of it; a sentence that begins "So does" says what the one
// before it says.
std::vector<Example> readMeExamples(const char *path) {
  // An answer as the text writes it: a number, maybe with what follows it
  // on its line, a word to type, or Enter alone; not the range "1 to 99",
  // nor the minutes an answer stores.
  const std::regex answer(
      R"re((?:^|[ (])(-?[0-9]+(?:[.,][0-9]+)?(?: min\b| with a blank after it)?|Enter alone))re"
      R"re((?=[ ,.:)]|$)|\bType ([a-z]+)\b)re");
  const std::regex notAnAnswer(R"(\b1 to 99\b|\b[0-9]+ minutes\b)");
  const std::regex stores(R"(\b([0-9]+) minutes are stored)");
  std::vector<Example> examples;
  Example told;
  for (const std::string &sentence : waitingSentences(readText(path))) {
    const bool same = sentence.rfind("So does ", 0) == 0;
    if (!same) {
      told = Example();
      std::smatch minutes;
      if (std::regex_search(sentence, minutes, stores)) {
        told.stored = std::stoi(minutes[1]);
      }
      if (sentence.find("at once") != std::string::npos) {
        told.then = Example::kEndsAtOnce;
      } else if (sentence.find("waits for Enter") != std::string::npos) {
        told.then = Example::kWaitsForEnter;
      } else if (sentence.find("goes on waiting for a number") != std::string::npos) {
        told.then = Example::kAsksOn;
      }
    }
    const std::string words = std::regex_replace(sentence, notAnAnswer, "");
    for (std::sregex_iterator it(words.begin(), words.end(), answer), end; it != end; ++it) {
      Example example = told;
      example.typed = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (example.typed == "Enter alone") {
        example.typed.clear();
      }
      const std::size_t blank = example.typed.find(" with a blank after it");
      if (blank != std::string::npos) {
        example.typed.replace(blank, std::string::npos, " ");
      }
      EXPECT_NE(example.then, Example::kUntold)
          << path << " names " << it->str() << " but not what it does: " << sentence;
      examples.push_back(example);
    }
  }
  return examples;
}

// The answers the read-mes name: each must still be found among the
// examples, so that a change of wording cannot leave one untried.
const char *const kNamedAnswers[] = {
    "7 min", "7.5", "7,5", "7 ", "abc", "0", "100", "150", "99999999999",
    "2147483648", "-2147483649", "-99999999999", ""};

// Types each example answer of a read-me and checks that periodpatch does
// what the read-me says of it.
class ReadMeExamples : public ToolTest {
 protected:
  void expectEachExampleDoesWhatTheReadMeSays(const char *path) {
    const std::vector<Example> examples = readMeExamples(path);
    for (const char *named : kNamedAnswers) {
      EXPECT_TRUE(std::any_of(examples.begin(), examples.end(),
                              [&](const Example &e) { return e.typed == named; }))
          << path << " no longer names the answer \"" << named << '"';
    }
    for (const Example &example : examples) {
      SCOPED_TRACE(std::string(path) + ": typed \"" + example.typed + "\" and Enter");
      const Bytes original = placeStandIn();
      RunningTool tool = startTool(folder_);
      feed(tool, example.typed + "\n");
      Bytes expected = example.stored == 0 ? original : patched(original, example.stored);
      if (example.then == Example::kAsksOn) {
        ASSERT_TRUE(waitForOutput(tool, line::kQuestion)) << transcript(tool);
        EXPECT_TRUE(stillRunningAfter(tool, settleTime())) << transcript(tool);
        EXPECT_EQ(lastLine(tool), line::kQuestion) << transcript(tool);
        feed(tool, "7\n");  // still asking: a number now answers
        expected = patched(original, 7);
        expectPause(tool, line::kChanged, Pause::kWaitsForEnter);
      } else {
        expectPause(tool, example.stored != 0 ? line::kChanged : line::kRejected,
                    example.then == Example::kWaitsForEnter ? Pause::kWaitsForEnter
                                                            : Pause::kEndsAtOnce);
      }
      EXPECT_TRUE(sameBytes(expected, readFile(targetPath())));
    }
  }
};

class LinuxReadMeExamples : public ReadMeExamples {};
class WindowsReadMeExamples : public ReadMeExamples {};

TEST_F(LinuxReadMeExamples, EachDoesWhatTheReadMeSays) {
  expectEachExampleDoesWhatTheReadMeSays(PERIODPATCH_LINUX_README);
}

TEST_F(WindowsReadMeExamples, EachDoesWhatTheReadMeSays) {
  expectEachExampleDoesWhatTheReadMeSays(PERIODPATCH_README);
}

// Ctrl+C, or closing the terminal, while periodpatch asks: the read-me
// says that HOCKEY.EXE stays as it was.
TEST_F(LinuxReadMeExamples, LeavingAtTheQuestionChangesNothing) {
  for (const int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal == SIGINT ? "Ctrl+C" : "the terminal closed");
    const Bytes original = placeStandIn();
    RunningTool tool = startTool(folder_);
    ASSERT_TRUE(waitForOutput(tool, line::kQuestion)) << transcript(tool);
    ASSERT_EQ(kill(tool.pid, signal), 0);
    EXPECT_TRUE(waitForEnd(tool)) << transcript(tool);
    EXPECT_EQ(tool.exitStatus, 128 + signal) << transcript(tool);
    EXPECT_EQ(lastLine(tool), line::kQuestion) << transcript(tool);
    EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
  }
}

// The command for a game whose file has other capitals: it names the file,
// as find showed it, through a link in a folder of the player's own; the
// example path in it, which a player replaces; and the command that
// removes the link and its folder.
const char kRecipe[] = "mkdir -p ~/periodpatch-link";
const char kExamplePath[] = "\"/home/deck/Games/SKATRO/Hockey.exe\"";
const char kRemoveLink[] = "rm -r ~/periodpatch-link";
// The command that runs periodpatch where the read-me says it is unpacked.
const std::string kRun = "~/Downloads/" PERIODPATCH_LINUX_RELEASE_NAME "/periodpatch\n";

// The Linux read-me's commands run as written, by the shell, by a player
// whose home is a folder of the test's own, where the program lies where
// the read-me says a player unpacked it.
class LinuxReadMeCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    home_ = makeFolder();
    link_ = home_ + "/periodpatch-link";
    const std::string unpacked =
        home_ + "/Downloads/" + PERIODPATCH_LINUX_RELEASE_NAME;
    std::filesystem::create_directories(unpacked);
    // A copy, not a link: the user nobody may not reach the build folder.
    std::filesystem::copy_file(toolPath(), unpacked + "/periodpatch");
    std::filesystem::permissions(unpacked + "/periodpatch", std::filesystem::perms(0755));
  }
  void TearDown() override {
    for (const std::string &folder : readOnly_) {
      chmod(folder.c_str(), 0755);
    }
    removeFolder(home_);
    ToolTest::TearDown();
  }

  // Runs the read-me's command that begins with `start` in the folder
  // `where` (the test's game folder when empty), its example path replaced
  // by `path`, typing `input`; with `options.unprivileged`, as a player
  // without root's rights.
  RunningTool runCommandBlock(const std::string &start, const std::string &path = "",
                              const std::string &input = "7\n\n",
                              ToolOptions options = {}, const std::string &where = "") {
    std::string command = commandBlock(readText(PERIODPATCH_LINUX_README), start);
    EXPECT_FALSE(command.empty()) << "no command " << start << " in "
                                  << PERIODPATCH_LINUX_README;
    if (!path.empty()) {
      const std::size_t at = command.find(kExamplePath);
      EXPECT_NE(at, std::string::npos) << "no " << kExamplePath << " in " << command;
      if (at != std::string::npos) {
        command.replace(at, std::strlen(kExamplePath), "\"" + path + "\"");
      }
    }
    options.environment.push_back("HOME=" + home_);
    return runCommand(where.empty() ? folder_ : where, {"/bin/sh", "-c", command}, input,
                      options);
  }

  // What the game's folder holds, by name.
  std::set<std::string> gameFolder() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // As root, gives the home and all in it to the player, the user nobody.
  void playerOwnsTheHome() {
    if (geteuid() != 0) return;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(home_)) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(home_.c_str(), 65534, 65534), 0);
  }

  // Makes `folder`, which holds the game's `file`, one that the player may
  // not write: as root, the player is the user nobody, who gets the home
  // and the game's file but not that folder.
  void playerMayNotWriteTheFolder(const std::string &folder, const std::string &file) {
    playerOwnsTheHome();
    if (geteuid() == 0) {
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    readOnly_.push_back(folder);
  }

  std::string home_;
  std::string link_;  // the folder the read-me makes for the link
  std::vector<std::string> readOnly_;
};

struct Capitals {
  const char *name;
  const char *file;      // the game's file as find shows it
  bool sameFile;         // HOCKEY.EXE names that file too (a drive that ignores case)
  bool folderWritable;   // the player may make files in the game's folder
};

const Capitals kCapitals[] = {
    {"FirstCapital", "Hockey.exe", false, true},
    {"FirstCapitalInAFolderThePlayerMayNotWrite", "Hockey.exe", false, false},
    {"SmallLetters", "hockey.exe", false, true},
    {"SmallLettersOnADriveThatIgnoresCase", "hockey.exe", true, true},
};

void PrintTo(const Capitals &game, std::ostream *out) { *out << game.file; }

class LinuxCapitalsRecipe : public LinuxReadMeCommands,
                            public ::testing::WithParamInterface<Capitals> {};

// Run in the folder its link was made in, periodpatch patches the game's
// file through the link; nothing is made or removed in the game's folder,
// and the link goes with its folder, leaving the game's file.
TEST_P(LinuxCapitalsRecipe, PatchesTheGamesFileAndTouchesNothingElse) {
  const Capitals &game = GetParam();
  const std::string file = folder_ + "/" + game.file;
  const Bytes original = makeStandIn(kRealSize);
  writeFile(file, original);
  if (game.sameFile) {
    ASSERT_EQ(link(file.c_str(), targetPath().c_str()), 0);
  }
  ToolOptions player;
  if (!game.folderWritable) {
    playerMayNotWriteTheFolder(folder_, file);
    player.unprivileged = true;
  }
  const std::set<std::string> before = gameFolder();

  RunningTool shell = runCommandBlock(kRecipe, file, "", player);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  shell = runCommandBlock(kRun, "", "7\n\n", player, link_);
  EXPECT_EQ(lastLine(shell), line::kChanged) << transcript(shell);
  EXPECT_TRUE(sameBytes(patched(original, 7), readFile(file)));
  EXPECT_EQ(gameFolder(), before);

  shell = runCommandBlock(kRemoveLink, "", "", player);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  EXPECT_FALSE(std::filesystem::exists(link_));
  EXPECT_TRUE(sameBytes(patched(original, 7), readFile(file)));
  EXPECT_EQ(gameFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(Linux, LinuxCapitalsRecipe, ::testing::ValuesIn(kCapitals),
                         [](const ::testing::TestParamInfo<Capitals> &info) {
                           return std::string(info.param.name);
                         });

// A path that names no file: periodpatch says it cannot read HOCKEY.EXE,
// as the read-me's entry for that line tells, and changes nothing.
TEST_F(LinuxReadMeCommands, RecipeWithAMistypedPathChangesNothing) {
  const std::string file = folder_ + "/Hockey.exe";
  const Bytes original = makeStandIn(kRealSize);
  writeFile(file, original);
  runCommandBlock(kRecipe, folder_ + "/HOCKEY.exe");
  RunningTool shell = runCommandBlock(kRun, "", "7\n\n", {}, link_);
  EXPECT_EQ(lastLine(shell), line::kCannotOpenForReading) << transcript(shell);
  EXPECT_TRUE(sameBytes(original, readFile(file)));
}

}  // namespace
