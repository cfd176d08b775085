/*
 * Runs a separate FUSE server over a private folder and steers its speed through a text file. The
 * constructor makes the folders, writes the first settings, starts the server and waits until its
 * mount shows; m_pid is positive only if that worked, else m_whyNot tells the reason. Later calls
 * of set() replace the text file while the server runs. The destructor lifts stalls, ends the
 * server and then removes the folders.
 */
#include "support/slow_disk.h"

#include "support/child_process.h"
#include "support/private_home.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

constexpr long kFuseMagic = 0x65735546;

// The mount point exists as a plain folder beforehand, so statfs succeeds either way and only the
// type tells whether the mount is up.
bool mounted(const fs::path& path)
{
    struct statfs info {};
    return ::statfs(path.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic;
}

} // namespace

SlowDisk::SlowDisk(const Settings& settings)
{
#ifndef SONETTA_SLOW_FS
    m_whyNot = "the slow disk was not built (libfuse3-dev is missing)";
    return;
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_whyNot = "no /dev/fuse here: a FUSE file system cannot be mounted";
        return;
    }
    static int count = 0;
    m_root = privateHome() / ("slow-disk-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    m_mount = m_root / "mnt";
    m_backing = m_root / "backing";
    m_control = m_root / "control";
    fs::create_directories(m_mount);
    fs::create_directories(m_backing);
    set(settings);
    // The control file is already written, so even the first call through the mount finds its
    // settings.
    m_pid = startServer({SONETTA_SLOW_FS, m_backing.string(), m_mount.string(), m_control.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_pid > 0 && !mounted(m_mount)) {
        if (std::chrono::steady_clock::now() > deadline) {
            endChild(m_pid);
            m_pid = -1;
            m_whyNot = "the slow disk did not mount";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_pid <= 0)
        m_whyNot = "the slow disk could not be started";
#endif
}

SlowDisk::~SlowDisk()
{
    if (m_pid <= 0)
        return;
    // A stalled call would keep the file system from ending.
    set(Settings());
    endChild(m_pid);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

void SlowDisk::set(const Settings& s)
{
    const fs::path next = m_control.string() + ".new";
    {
        std::ofstream out(next, std::ios::trunc);
        out << "read_delay_ms=" << s.readDelayMs << "\nwrite_delay_ms=" << s.writeDelayMs << "\nread_rate="
            << s.readRate << "\nwrite_rate=" << s.writeRate << "\nstall_read=" << (s.stallReads ? 1 : 0)
            << "\nstall_write=" << (s.stallWrites ? 1 : 0) << "\nstall_mkdir=" << (s.stallMkdir ? 1 : 0) << "\n";
    }
    // The inner block has closed the stream, so the renamed file is complete.
    fs::rename(next, m_control);
}

} // namespace testing_support
