/*
 * Takes a read-me's text apart by its layout: a heading is known by the dashes under it, a command
 * by its indent. The parsers look for bare "\n", so they rely on readText having dropped each
 * carriage return.
 */
#include "readme_text.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

std::string readText(const char *path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error(std::string("cannot read ") + path);
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  std::string text = contents.str();
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string section(const std::string &text, const std::string &heading) {
  const std::regex rule("\n-+\n");
  const std::size_t start = text.find("\n" + heading + "\n-");
  if (start == std::string::npos) return "";
  // The inner find ends the heading, the outer one its underline: in "\nA\n--\nx" they give 2 and
  // 5, so the body keeps its leading line break.
  const std::size_t body = text.find('\n', text.find('\n', start + 1) + 1);
  std::smatch next;
  const std::string rest = text.substr(body);
  if (!std::regex_search(rest, next, rule)) return rest;
  // The next heading is the line above the rule.
  const std::size_t end = rest.rfind('\n', static_cast<std::size_t>(next.position(0)) - 1);
  return rest.substr(0, end);
}

std::vector<std::string> commandBlocks(const std::string &text) {
  std::vector<std::string> blocks;
  std::istringstream lines(text);
  std::string line;
  std::string block;
  while (std::getline(lines, line)) {
    // An empty line ends a block too, as it lacks the indent.
    if (line.rfind("    ", 0) == 0) {
      block += line.substr(line.find_first_not_of(' ')) + "\n";
    } else if (!block.empty()) {
      blocks.push_back(block);
      block.clear();
    }
  }
  // A block that ends the text has no line after it to close it.
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

std::string commandBlock(const std::string &text, const std::string &start) {
  for (const std::string &block : commandBlocks(text)) {
    if (block.rfind(start, 0) == 0) return block;
  }
  return "";
}
