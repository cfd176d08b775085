/*
 * Gives an open new file the owner, group, mode and extended attributes of an old one named by
 * path. Ownership and mode are set through the descriptor first; then the old attributes are read
 * into memory, those that differ are set, and extra ones are removed. A failure returns false
 * without undoing the earlier steps, so the new file may be left half changed.
 */
#include "os/file_attributes.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace os {
namespace {

// The extended attributes of a file (ACLs among them), by name.
std::optional<std::vector<std::pair<std::string, std::string>>> attributesOf(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    // Size 0 only asks for the length, so a list or value takes two calls; a different length the
    // second time means it changed in between, and the copy is refused.
    const ssize_t length = ::llistxattr(path.c_str(), nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP ? std::optional(attributes) : std::nullopt;
    std::vector<char> names(static_cast<std::size_t>(length));
    if (length > 0 && ::llistxattr(path.c_str(), names.data(), names.size()) != length)
        return std::nullopt;
    // The names lie end to end, each closed by a zero byte: with "user.a" and "user.bc", at goes
    // 0, 7, 15 and stops.
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        if (size > 0 && ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) != size)
            return std::nullopt;
        attributes.emplace_back(name, std::move(value));
    }
    return attributes;
}

// An absent attribute gives size -1, which equals no value's size. A match spares carryOver a set
// call that might be refused.
bool attributeIs(int fd, const std::string& name, const std::string& value)
{
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size != static_cast<ssize_t>(value.size()))
        return false;
    std::string present(value.size(), '\0');
    return ::fgetxattr(fd, name.c_str(), present.data(), present.size()) == size && present == value;
}

} // namespace

bool carryOver(const File& file, const struct stat& old, const std::string& oldPath)
{
    const int fd = file.descriptor();
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    // Owner and group first: changing them clears set-id bits that fchmod then
    // restores. Only a privileged process may give a file to another user.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return false;

    const auto attributes = attributesOf(oldPath);
    if (!attributes)
        return false;
    for (const auto& [name, value] : *attributes) {
        if (!attributeIs(fd, name, value) && ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    // What the folder gave the new file by itself (a default ACL) and the old
    // one did not have goes again.
    const ssize_t length = ::flistxattr(fd, nullptr, 0);
    // Where attributes are not supported, there is nothing to remove.
    if (length < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(length));
    if (length > 0 && ::flistxattr(fd, names.data(), names.size()) != length)
        return false;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const bool kept = std::any_of(attributes->begin(), attributes->end(),
                                      [&](const auto& attribute) { return attribute.first == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace os
