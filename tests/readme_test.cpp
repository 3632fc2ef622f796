// The players' read-me files, ReadMe.txt in the Windows zip and README.txt
// in the Linux archive, quote the tool's lines to tell what each means:
// each may quote only lines the tool prints, and must explain every line
// that tells of a failure or a refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "expected_lines.h"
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

// The whole text of the file at `path`; throws when it cannot be read.
std::string readText(const char *path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error(std::string("cannot read ") + path);
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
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

INSTANTIATE_TEST_SUITE_P(
    Players, LinuxBuildReadMes,
    ::testing::Values(PlayersReadMe{"Windows", PERIODPATCH_README},
                      PlayersReadMe{"Linux", PERIODPATCH_LINUX_README}),
    [](const ::testing::TestParamInfo<PlayersReadMe> &info) {
      return std::string(info.param.release);
    });

// A command of the Linux read-me, as a player copies it: the block of
// indented lines that begins with `start`, or "" when there is none.
std::string commandBlock(const std::string &start) {
  std::istringstream lines(readText(PERIODPATCH_LINUX_README));
  std::string line;
  std::string block;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(4) + "\n";
    } else if (block.rfind(start, 0) == 0) {
      break;
    } else {
      block.clear();
    }
  }
  return block.rfind(start, 0) == 0 ? block : "";
}

// The command for a game whose file is named hockey.exe, and the one that
// removes the link it leaves when it is stopped at the question.
const char kRecipe[] = "ln -s hockey.exe HOCKEY.EXE";
const char kRemoveLink[] = "test \"$(readlink HOCKEY.EXE)\" = hockey.exe";

// The recipe run as written, by the shell, in a game folder that holds
// hockey.exe in small letters. The program lies where the read-me says a
// player unpacked it, in a home folder of the test's own.
class LinuxLowerCaseRecipe : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    home_ = makeFolder();
    const std::string unpacked = home_ + "/Downloads/periodpatch-" +
                                 PERIODPATCH_VERSION + "-linux-x86_64";
    std::filesystem::create_directories(unpacked);
    std::filesystem::create_symlink(toolPath(), unpacked + "/periodpatch");
  }
  void TearDown() override {
    removeFolder(home_);
    ToolTest::TearDown();
  }

  // Runs the read-me's command that begins with `start` in the game's
  // folder, answering 7.
  RunningTool runCommandBlock(const std::string &start) {
    const std::string command = commandBlock(start);
    EXPECT_FALSE(command.empty()) << "no command " << start << " in "
                                  << PERIODPATCH_LINUX_README;
    ToolOptions atHome;
    atHome.environment = {"HOME=" + home_};
    return runCommand(folder_, {"/bin/sh", "-c", command}, "7\n\n", atHome);
  }
  RunningTool runRecipe() { return runCommandBlock(kRecipe); }

  std::string lowerCasePath() const { return folder_ + "/hockey.exe"; }
  std::string home_;
};

TEST_F(LinuxLowerCaseRecipe, PatchesTheGameAndRemovesOnlyItsOwnLink) {
  const Bytes original = makeStandIn(kRealSize);
  writeFile(lowerCasePath(), original);
  RunningTool shell = runRecipe();
  EXPECT_EQ(lastLine(shell), line::kChanged) << transcript(shell);
  EXPECT_TRUE(sameBytes(patched(original, 7), readFile(lowerCasePath())));
  struct stat info {};
  EXPECT_NE(lstat(targetPath().c_str(), &info), 0) << "HOCKEY.EXE was left behind";
}

// Where the link cannot be made, as on a drive that does not tell capitals
// from small letters: there HOCKEY.EXE already names the game's own file,
// stood in for by a second (hard) link to it.
TEST_F(LinuxLowerCaseRecipe, WhereNoLinkCanBeMadeRemovesNothing) {
  const Bytes original = makeStandIn(kRealSize);
  writeFile(lowerCasePath(), original);
  ASSERT_EQ(link(lowerCasePath().c_str(), targetPath().c_str()), 0);
  RunningTool shell = runRecipe();
  EXPECT_EQ(lastLine(shell), line::kChanged) << transcript(shell);
  struct stat lower {};
  struct stat upper {};
  ASSERT_EQ(stat(lowerCasePath().c_str(), &lower), 0) << "hockey.exe was removed";
  ASSERT_EQ(stat(targetPath().c_str(), &upper), 0) << "HOCKEY.EXE was removed";
  EXPECT_EQ(lower.st_ino, upper.st_ino);
  EXPECT_TRUE(sameBytes(patched(original, 7), readFile(lowerCasePath())));
}

// Stopped at the question, the recipe leaves its link: the read-me's
// command removes that link and nothing else, and nothing where HOCKEY.EXE
// is the game's own file.
TEST_F(LinuxLowerCaseRecipe, LeftLinkIsRemovedAndOnlyTheLink) {
  const Bytes original = makeStandIn(kRealSize);
  writeFile(lowerCasePath(), original);
  ASSERT_EQ(symlink("hockey.exe", targetPath().c_str()), 0);
  RunningTool shell = runCommandBlock(kRemoveLink);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  struct stat info {};
  EXPECT_NE(lstat(targetPath().c_str(), &info), 0) << "the link was left";
  EXPECT_TRUE(sameBytes(original, readFile(lowerCasePath())));

  ASSERT_EQ(link(lowerCasePath().c_str(), targetPath().c_str()), 0);
  shell = runCommandBlock(kRemoveLink);
  EXPECT_EQ(lstat(targetPath().c_str(), &info), 0) << "HOCKEY.EXE was removed";
  EXPECT_TRUE(sameBytes(original, readFile(lowerCasePath())));
}

}  // namespace
