#pragma once
// The text of directory/ad-classes.schema, built into the tools that start a directory.

namespace tools {
const char* directorySchema();
}
