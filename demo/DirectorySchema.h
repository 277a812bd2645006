#pragma once
// The text of directory/ad-classes.schema, built into the tools that start a directory.

namespace demo {
const char* directorySchema();
}
