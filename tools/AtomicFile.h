#pragma once
// Replacing a file in one step: the content goes to a temporary name beside the file
// and is renamed onto it, so a reader sees the old file or the whole new one.

#include <string>

namespace tools {

// Writes content to path, replacing any earlier file. Throws std::runtime_error naming
// the file when it cannot be written; the earlier file then stays as it was.
void writeFileAtomically(const std::string& path, const std::string& content);

} // namespace tools
