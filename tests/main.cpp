// Runs the tests against the tool named on the command line:
//   periodpatch_tests --tool PATH [--empty-environment]
//       [--wine PATH --wineprefix DIR --nobody-prefix DIR --holder PATH]
// --empty-environment starts the (native) tool with no environment at all.
// --holder names the Windows helper that holds a file open as a running
// program's image is held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const struct {
    const char *option;
    const char *variable;
  } settings[] = {{"--tool", "PERIODPATCH_TOOL"},
                  {"--wine", "PERIODPATCH_WINE"},
                  {"--wineprefix", "WINEPREFIX"},
                  {"--nobody-prefix", "PERIODPATCH_NOBODY_PREFIX"},
                  {"--holder", "PERIODPATCH_HOLDER"}};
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
  return RUN_ALL_TESTS();
}
