#pragma once

#include "os/file.h"

#include <optional>
#include <string>

// The temporary files that a staged write (os/file_write.h) fills beside its
// target before renaming them over it: named ".NAME.sonetta-XXXXXX" and locked
// (flock) for as long as their writer has them open.
namespace os {

// The start of the temporary names for the target's name in its folder.
std::string temporaryPrefix(const std::string& targetName);

// Removes the temporary files with that prefix in the folder whose writer is
// gone. Only files this user could have made are looked at; a file system
// without locks keeps them all, as there is no telling there.
void removeLeftovers(int folder, const std::string& prefix);

// A new temporary file in the folder, locked, made with the mode (less the
// umask); its name in *name. nullopt with errno set on failure.
std::optional<File> createTemporary(int folder, const std::string& prefix, unsigned mode, std::string& name);

} // namespace os
