// Runs the tests against the tool named on the command line:
//   periodpatch_tests --tool PATH [--empty-environment]
//       [--wine LOADER --wine-dir DIR --holder PATH --fc PATH] [--answers N]
//       [--seed N]
// Its settings come from the command line alone, as tests/CMakeLists.txt
// gives them: every PERIODPATCH_ variable of the caller's environment is
// removed first, so that one left over in a shell changes no test.
// --empty-environment starts the (native) tool with no environment at all.
// --wine names the Wine loader that runs the Windows program and helper,
// started directly.
// --wine-dir names the folder that tests/wine_prefixes.sh made: DIR/prefix
// is the tester's Wine prefix, and as root, the file DIR/nobody names the
// folder that holds the prefix and home of the user nobody.
// --holder names the Windows helper that holds a file open as a running
// program's image is held, and --fc the one that compares files as
// Windows' fc /b does, in place of Wine's.
// --answers and --seed: how many random answers the property test types
// (300), and the seed it draws them with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> inherited;
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string setting = *variable;
    if (setting.rfind("PERIODPATCH_", 0) == 0) {
      inherited.push_back(setting.substr(0, setting.find('=')));
    }
  }
  for (const std::string &name : inherited) {
    unsetenv(name.c_str());
  }
  const struct {
    const char *option;
    const char *variable;
  } settings[] = {{"--tool", "PERIODPATCH_TOOL"},
                  {"--wine", "PERIODPATCH_WINE"},
                  {"--wine-dir", "PERIODPATCH_WINE_DIR"},
                  {"--holder", "PERIODPATCH_HOLDER"},
                  {"--fc", "PERIODPATCH_FC"},
                  {"--answers", "PERIODPATCH_ANSWERS"},
                  {"--seed", "PERIODPATCH_SEED"}};
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    if (std::strcmp(argv[i], "--empty-environment") == 0) {
      setenv("PERIODPATCH_EMPTY_ENVIRONMENT", "1", 1);
      known = true;
    }
    for (const auto &setting : settings) {
      if (std::strcmp(argv[i], setting.option) == 0 && i + 1 < argc) {
        setenv(setting.variable, argv[++i], 1);
        known = true;
      }
    }
    if (!known) {
      std::cerr << "periodpatch_tests: unknown argument " << argv[i] << "\n";
      return 2;
    }
  }
  if (const char *wine = std::getenv("PERIODPATCH_WINE_DIR")) {
    setenv("WINEPREFIX", (std::string(wine) + "/prefix").c_str(), 1);
    std::ifstream nobody(std::string(wine) + "/nobody");
    std::string folder;
    if (std::getline(nobody, folder)) {
      setenv("PERIODPATCH_NOBODY_FOLDER", folder.c_str(), 1);
    }
  }
  // A run against a tool leaves out the suites that tests/CMakeLists.txt
  // registers for the other only.
  if (std::getenv("PERIODPATCH_TOOL") != nullptr) {
    const char *others = std::getenv("PERIODPATCH_WINE") != nullptr
                             ? PERIODPATCH_LINUX_ONLY
                             : PERIODPATCH_WINDOWS_ONLY;
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + others);
  }
  return RUN_ALL_TESTS();
}
