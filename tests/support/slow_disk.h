#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testing_support {

// A folder on a slow disk: the test's own FUSE file system (tests/support/slow_fs.cpp)
// over a private folder, mounted while the object lives. Its reads and writes can be
// slowed (a delay per call, or a rate) and stalled (held until released), and so
// can the making of a folder.
class SlowDisk {
public:
    struct Settings {
        long readDelayMs = 0;
        long writeDelayMs = 0;
        long readRate = 0;  // bytes a second; 0: as fast as the disk under it
        long writeRate = 0;
        bool stallReads = false;
        bool stallWrites = false;
        bool stallMkdir = false; // making a folder waits, as on a share that stopped answering
    };

    SlowDisk() : SlowDisk(Settings()) {}
    explicit SlowDisk(const Settings& settings);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    // False where no FUSE file system can be mounted here (no /dev/fuse); why, for
    // the test's skip message.
    bool usable() const { return m_pid > 0; }
    const std::string& whyNot() const { return m_whyNot; }

    // The mount point, and the folder behind it (as fast as the disk under it).
    const std::filesystem::path& path() const { return m_mount; }
    const std::filesystem::path& backing() const { return m_backing; }

    // Takes effect for the next read or write; a stalled one goes on once the
    // stall is lifted.
    void set(const Settings& settings);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_mount;
    std::filesystem::path m_backing;
    std::filesystem::path m_control;
    pid_t m_pid = -1;
    std::string m_whyNot;
};

} // namespace testing_support
