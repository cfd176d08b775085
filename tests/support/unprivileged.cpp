/*
 * Gives a test a scratch folder and a way to run code without root's rights. When the process is
 * root, the constructor hands the folder to an ordinary user, and run() forks a child that becomes
 * that user before it calls the body. Otherwise the folder stays the caller's and the body runs
 * directly. The destructor removes the folder in the parent.
 */
#include "support/unprivileged.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace testing_support {
namespace {

// A test may have taken rights off its folders. Each is reset before the iterator steps into it;
// links are skipped, since chmod would change their target.
void makeWritable(const std::filesystem::path& root)
{
    std::error_code ignored;
    ::chmod(root.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
}

} // namespace

UnprivilegedScratch::UnprivilegedScratch(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "sonetta-user-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return;
    m_path = pattern;
    m_asRoot = ::geteuid() == 0;
    if (m_asRoot) {
        const struct passwd* nobody = ::getpwnam("nobody");
        m_uid = nobody ? nobody->pw_uid : 65534;
        m_gid = nobody ? nobody->pw_gid : 65534;
        if (m_uid == 0 || ::chmod(m_path.c_str(), 0755) != 0)
            return;
        giveAway(m_path);
    }
    m_usable = true;
}

UnprivilegedScratch::~UnprivilegedScratch()
{
    if (m_path.empty())
        return;
    makeWritable(m_path);
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void UnprivilegedScratch::giveAway(const std::filesystem::path& path) const
{
    if (m_asRoot) {
        // A (void) cast does not quiet glibc's checked declaration; a named result does.
        [[maybe_unused]] const int ignored = ::lchown(path.c_str(), m_uid, m_gid);
    }
}

// 255 stands for each failure to run the body. Without root, the body's result is not cut to 8
// bits and its exceptions reach the caller.
int UnprivilegedScratch::run(const std::function<int()>& body) const
{
    if (!m_asRoot)
        return body();
    // Otherwise the child would inherit buffered output and print it again.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return 255;
    if (child == 0) {
        // The user goes last: once it is given up, the groups can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0 || ::geteuid() == 0)
            ::_exit(255);
        int result = 255;
        try {
            result = body();
        } catch (...) {
        }
        // _exit does not flush, and skips exit handlers such as the removal of the private HOME,
        // which the parent still needs.
        std::fflush(nullptr);
        ::_exit(result & 0xff);
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    return (waited == child && WIFEXITED(status)) ? WEXITSTATUS(status) : 255;
}

} // namespace testing_support
