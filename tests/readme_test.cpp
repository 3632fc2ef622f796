// The players' read-me files, ReadMe.txt in the Windows zip and README.txt
// in the Linux archive, quote the tool's lines to tell what each means:
// each may quote only lines the tool prints, and must explain every line
// that tells of a failure or a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_lines.h"

namespace {

// The texts that stand between double quotes, each on one line.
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
      quoted.push_back(line.substr(open + 1, close - open - 1));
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

class ReadMe : public ::testing::TestWithParam<PlayersReadMe> {};

TEST_P(ReadMe, ExplainsEveryFailureLineAndQuotesNoLineTheToolLacks) {
  const char *path = GetParam().path;
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::vector<std::string> quoted = quotedTexts(contents.str());

  const std::set<std::string> printed = {
      line::kCannotOpenForReading, line::kOpenedForReading,
      line::kQuestion,             line::kCannotOpenForWriting,
      line::kOpenedForWriting,     line::kChanged,
      line::kRejected,             line::kNoUsableSize,
      line::kTooShort,             line::kNoMemory,
      line::kCannotRead,           line::kWriteFailedUnchanged,
      line::kChangedMeanwhile,     line::kWriteFailedField};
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
    Players, ReadMe,
    ::testing::Values(PlayersReadMe{"Windows", PERIODPATCH_README},
                      PlayersReadMe{"Linux", PERIODPATCH_LINUX_README}),
    [](const ::testing::TestParamInfo<PlayersReadMe> &info) {
      return std::string(info.param.release);
    });

}  // namespace
