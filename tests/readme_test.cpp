// The players' ReadMe.txt quotes the tool's lines to tell what each means:
// it may quote only lines the tool prints, and it must explain every line
// that tells of a failure or a refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

TEST(ReadMe, ExplainsEveryFailureLineAndQuotesNoLineTheToolLacks) {
  std::ifstream file(PERIODPATCH_README, std::ios::binary);
  ASSERT_TRUE(file) << "cannot read " << PERIODPATCH_README;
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
    EXPECT_EQ(printed.count(text), 1U) << "the tool never prints \"" << text << '"';
  }

  // Every line but those that only show the run going on tells an outcome.
  const std::set<std::string> progress = {
      line::kOpenedForReading, line::kQuestion, line::kOpenedForWriting};
  for (const std::string &line : printed) {
    if (progress.count(line) == 0) {
      EXPECT_NE(std::find(quoted.begin(), quoted.end(), line), quoted.end())
          << "ReadMe.txt does not explain \"" << line << '"';
    }
  }
}

}  // namespace
