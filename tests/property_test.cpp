// Random answers: whatever is typed, the target changes only when the
// answer reads as a whole number from 1 to 99, and then only in the field.
// The expected outcome comes from a model of how a signed 32-bit int is
// read from a stream, written here on its own. The test binary's --answers
// sets how many answers are typed (300), and --seed the seed they are
// drawn with, which a failure names (tests/main.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "expected_lines.h"
#include "tool_test.h"

namespace {

const std::uint32_t kDefaultSeed = 20261216;
const int kDefaultAnswers = 300;

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Skips blanks, takes an optional sign and decimal digits, and fails when
// no digit comes or the number does not fit a signed 32-bit int.
std::optional<std::int32_t> readInt(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  bool digits = false;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t{1} << 31) {
      overflow = true;
      value = std::int64_t{1} << 31;  // keep it bounded; it fails anyway
    }
  }
  if (negative) value = -value;
  if (!digits || overflow || value > INT32_MAX || value < INT32_MIN) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::string pick(std::mt19937 &random, const std::vector<std::string> &from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

// Up to `most` characters drawn from `alphabet`.
std::string someOf(std::mt19937 &random, const std::string &alphabet, int most) {
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, most)(random);
  for (int i = 0; i < count; ++i) text += alphabet[letter(random)];
  return text;
}

// An answer built of pieces a person or a stray paste might type.
std::string randomAnswer(std::mt19937 &random) {
  const std::string blanks = " \t\n\r\v\f";
  const std::string noise = "abcxyzXE.,+-_:/ \t\n\x80\xA0\xC3\xA9\xFF";
  std::string answer = someOf(random, blanks, 3);
  answer += pick(random, {"", "", "", "+", "-", "+-", "--"});
  switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:  // the accepted range and just past it
      answer += std::to_string(std::uniform_int_distribution<int>(0, 101)(random));
      break;
    case 1:  // leading zeros
      answer += std::string(std::uniform_int_distribution<std::size_t>(1, 40)(random), '0') +
                std::to_string(std::uniform_int_distribution<int>(0, 120)(random));
      break;
    case 2:  // around the 32-bit limits
      answer += pick(random, {"2147483647", "2147483648", "2147483646",
                              "4294967296", "4294967355", "99999999999",
                              "2147483700", "9223372036854775807"});
      break;
    case 3:  // no digits at all
      answer += someOf(random, noise, 4);
      break;
    case 4:  // any digits
      answer += someOf(random, "0123456789", 12);
      break;
    default:
      answer += std::to_string(std::uniform_int_distribution<int>(-200, 200)(random));
      break;
  }
  answer += someOf(random, noise, 3);
  if (std::uniform_int_distribution<int>(0, 3)(random) != 0) answer += "\n";
  return answer;
}

std::string escaped(const std::string &text) {
  std::ostringstream out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out << c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out << code;
    }
  }
  return out.str();
}

// A setting of the run, a whole number, or `otherwise` when it is not set:
// tests/main.cpp sets it from the command line alone.
unsigned long setting(const char *name, unsigned long otherwise) {
  const char *given = std::getenv(name);
  return given != nullptr ? std::strtoul(given, nullptr, 10) : otherwise;
}

class Property : public ToolTest {};

TEST_F(Property, RandomAnswersChangeOnlyTheFieldAndOnlyWhenInRange) {
  const auto runSeed =
      static_cast<std::uint32_t>(setting("PERIODPATCH_SEED", kDefaultSeed));
  // Fewer answers for a quick run (the quick preset sets 30).
  const auto answers = static_cast<int>(setting("PERIODPATCH_ANSWERS", kDefaultAnswers));
  std::mt19937 random(runSeed);
  const Bytes original = makeStandIn(kRealSize);
  for (int n = 0; n < answers; ++n) {
    const std::string answer = randomAnswer(random);
    writeFile(targetPath(), original);
    RunningTool tool = runTool(folder_, answer);

    const std::optional<std::int32_t> minutes = readInt(answer);
    const bool accepted = minutes && *minutes >= 1 && *minutes <= 99;
    const Bytes expected = accepted ? patched(original, *minutes) : original;
    const Bytes stored = readFile(targetPath());
    const std::vector<std::string> lines = outputLines(tool);
    const bool ok = tool.ended && tool.exitStatus == 0 && stored == expected &&
                    !lines.empty() &&
                    lines.back() == (accepted ? line::kChanged : line::kRejected);
    ASSERT_TRUE(ok) << "seed " << runSeed << " (--seed), answer " << n
                    << " \"" << escaped(answer) << "\": expected "
                    << (accepted ? "minutes " + std::to_string(*minutes) : "rejection")
                    << "; exit " << tool.exitStatus << "; "
                    << describeDifference(expected, stored) << "\n"
                    << transcript(tool);
  }
}

}  // namespace
