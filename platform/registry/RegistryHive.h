#pragma once
// Hive files: a registry key with everything below it, saved into a file of its own and
// read back by RegLoadKey, RegRestoreKey and RegReplaceKey.
//
// A hive file is a self-contained SQLite database (no journal beside it), application id
// "VKHV", user_version 1, mode 0600:
//   hive_key(id, parent, name, security)         keys in pre-order from 1, the top key
//                                                 with parent 0 and the empty name
//   hive_value(key, position, name, type, data)  values in enumeration order; data holds
//                                                 the stored bytes (REG_SZ UTF-8 text
//                                                 without a NUL, REG_DWORD 4 bytes
//                                                 little-endian, REG_BINARY as written)
// A file is written under a temporary name in its folder, synced and then renamed, so a
// reader never sees half a file. Reading checks the whole file (integrity, tree shape,
// names, types, sizes, descriptors) before anything is used, so a damaged or foreign
// file is refused as a whole.

#include "platform/registry/RegistryStore.h"

#include <string>

namespace platform {

// Writes the tree to path. Without replace an existing file gives ERROR_ALREADY_EXISTS
// (also when it appears while writing). ERROR_PATH_NOT_FOUND when the folder is
// missing, ERROR_ACCESS_DENIED when it cannot be written, ERROR_REGISTRY_IO_FAILED for
// another failure; a failed write leaves no file behind.
LONG writeHiveFile(const std::string& path, const RegTree& tree, bool replace);

// Reads a hive file. ERROR_FILE_NOT_FOUND when it is missing, ERROR_ACCESS_DENIED when
// it cannot be read, ERROR_BADDB when it is not a sound hive file of this layout.
LONG readHiveFile(const std::string& path, RegTree* tree);

} // namespace platform
