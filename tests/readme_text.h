// The players' read-mes as the build makes them, read as a player reads
// them: their sections, and the commands they give, each a block of
// indented lines.
#pragma once

#include <string>
#include <vector>

// The whole text of the file at `path`, its line ends made "\n"; throws
// when it cannot be read.
std::string readText(const char *path);

// The section of `text` under the heading `heading` (a line, underlined by
// the next), up to the next heading; "" when there is none.
std::string section(const std::string &text, const std::string &heading);

// The commands of `text`, in their order: each block of lines indented by
// four blanks or more, each line without its indent.
std::vector<std::string> commandBlocks(const std::string &text);

// The command of `text` that begins with `start`, or "" when there is none.
std::string commandBlock(const std::string &text, const std::string &start);
