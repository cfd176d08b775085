#pragma once

#include <filesystem>
#include <functional>

namespace testing_support {

// Permission bits do not stop root, and the tests may run as root. An
// UnprivilegedScratch runs parts of a test as an ordinary user instead: as
// "nobody" in a forked child that has given up root, or simply in this process
// when it is not root. Its folder (under `parent`, removed by the destructor) is
// one that user can reach. A child that gives up root itself and then ends the
// scratch cannot remove the folder from a parent it may not write: it makes
// the scratch in privateHome(), which the test process removes as root.
class UnprivilegedScratch {
public:
    explicit UnprivilegedScratch(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~UnprivilegedScratch();
    UnprivilegedScratch(const UnprivilegedScratch&) = delete;
    UnprivilegedScratch& operator=(const UnprivilegedScratch&) = delete;

    // False when no folder could be made or root cannot give up its privileges here.
    bool usable() const { return m_usable; }
    const std::filesystem::path& path() const { return m_path; }

    // Hands the file or folder to the user the body runs as (nothing to do when not root).
    void giveAway(const std::filesystem::path& path) const;

    // Runs the body as that user and returns its result (0..255); 255 also when
    // the child could not give up root. Only a child process ever drops root.
    int run(const std::function<int()>& body) const;

private:
    std::filesystem::path m_path;
    bool m_usable = false;
    bool m_asRoot = false;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

} // namespace testing_support
