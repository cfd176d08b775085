#pragma once

#include "os/file.h"

#include <string>

struct stat;

namespace os {

// Gives a newly made file everything that makes an old one what it is besides
// its bytes: owner and group, mode, extended attributes (ACLs among them), and
// takes away the attributes the new file got by itself that the old one lacks.
// False when any of it cannot be given; the caller then leaves the old file
// where it is and writes it in place.
bool carryOver(const File& file, const struct stat& old, const std::string& oldPath);

} // namespace os
