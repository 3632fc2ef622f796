// The players' read-me files, ReadMe.txt in the Windows zip and README.txt
// in the Linux archive, quote the tool's lines to tell what each means:
// each may quote only lines the tool prints, and must explain every line
// that tells of a failure or a refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// The command for a game whose file has other capitals: it names the file,
// as find showed it, through a link in a folder of the player's own; the
// example path in it, which a player replaces; and the command that
// removes the link and its folder.
const char kRecipe[] = "mkdir -p ~/periodpatch-link";
const char kExamplePath[] = "'/home/deck/Games/SKATRO/Hockey.exe'";
const char kRemoveLink[] = "rm -r ~/periodpatch-link";
// The commands that keep a copy of HOCKEY.EXE and put it back.
const char kKeepCopy[] = "cp -p HOCKEY.EXE ~/HOCKEY.EXE.copy";
const char kPutBack[] = "cp ~/HOCKEY.EXE.copy HOCKEY.EXE";

// The Linux read-me's commands run as written, by the shell, in a game
// folder, by a player whose home is a folder of the test's own, where the
// program lies where the read-me says a player unpacked it.
class LinuxReadMeCommands : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    home_ = makeFolder();
    const std::string unpacked = home_ + "/Downloads/periodpatch-" +
                                 PERIODPATCH_VERSION + "-linux-x86_64";
    std::filesystem::create_directories(unpacked);
    // A copy, not a link: the user nobody may not reach the build folder.
    std::filesystem::copy_file(toolPath(), unpacked + "/periodpatch");
    std::filesystem::permissions(unpacked + "/periodpatch", std::filesystem::perms(0755));
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0755);
    removeFolder(home_);
    ToolTest::TearDown();
  }

  // Runs the read-me's command that begins with `start` in the game's
  // folder, its example path replaced by `path`, typing `input`; with
  // `options.unprivileged`, as a player without root's rights.
  RunningTool runCommandBlock(const std::string &start, const std::string &path = "",
                              const std::string &input = "7\n\n",
                              ToolOptions options = {}) {
    std::string command = commandBlock(start);
    EXPECT_FALSE(command.empty()) << "no command " << start << " in "
                                  << PERIODPATCH_LINUX_README;
    if (!path.empty()) {
      const std::size_t at = command.find(kExamplePath);
      EXPECT_NE(at, std::string::npos) << "no " << kExamplePath << " in " << command;
      if (at != std::string::npos) {
        command.replace(at, std::strlen(kExamplePath), "'" + path + "'");
      }
    }
    options.environment.push_back("HOME=" + home_);
    return runCommand(folder_, {"/bin/sh", "-c", command}, input, options);
  }

  // What the game's folder holds, by name.
  std::set<std::string> gameFolder() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Gives the home and the game's file to the user nobody, as root, so
  // that an unprivileged run may write them; as anyone else, makes the
  // game's folder one that the player may not write.
  void playerMayNotWriteTheFolder(const std::string &file) {
    if (geteuid() == 0) {
      for (const auto &entry : std::filesystem::recursive_directory_iterator(home_)) {
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
      }
      ASSERT_EQ(chown(home_.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
    }
  }
  std::string home_;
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

// The recipe patches the game's file through its link, makes and removes
// nothing in the game's folder, and its link goes with its folder, leaving
// the game's file.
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
    playerMayNotWriteTheFolder(file);
    player.unprivileged = true;
  }
  const std::set<std::string> before = gameFolder();

  RunningTool shell = runCommandBlock(kRecipe, file, "7\n\n", player);
  EXPECT_EQ(lastLine(shell), line::kChanged) << transcript(shell);
  EXPECT_TRUE(sameBytes(patched(original, 7), readFile(file)));
  EXPECT_EQ(gameFolder(), before);

  shell = runCommandBlock(kRemoveLink, "", "", player);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/periodpatch-link"));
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
  RunningTool shell = runCommandBlock(kRecipe, folder_ + "/HOCKEY.exe");
  EXPECT_EQ(lastLine(shell), line::kCannotOpenForReading) << transcript(shell);
  EXPECT_TRUE(sameBytes(original, readFile(file)));
}

// The copy kept before a change puts the file back as it was.
TEST_F(LinuxReadMeCommands, KeptCopyUndoesAChange) {
  const Bytes original = placeStandIn();
  RunningTool shell = runCommandBlock(kKeepCopy);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  RunningTool tool = runTool(folder_, "7\n\n");
  ASSERT_EQ(lastLine(tool), line::kChanged) << transcript(tool);
  ASSERT_TRUE(sameBytes(patched(original, 7), readFile(targetPath())));
  shell = runCommandBlock(kPutBack);
  EXPECT_EQ(shell.exitStatus, 0) << transcript(shell);
  EXPECT_TRUE(sameBytes(original, readFile(targetPath())));
}

}  // namespace
