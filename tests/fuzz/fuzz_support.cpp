/*
 * Gives one process a single scratch folder and does the file work inside it. The first call to
 * scratchFolder makes the folder and registers its removal at exit; scratchFile and scratchEntries
 * build on the same stored name. A failed write ends in require, whose abort skips exit handlers,
 * so the folder then stays on disk.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace fuzz_support {
namespace {

std::string makeScratchFolder()
{
    std::error_code error;
    const char* asked = std::getenv("SONETTA_FUZZ_SCRATCH");
    std::filesystem::path base = asked && *asked ? asked : "/dev/shm";
    // An empty variable counts as unset, and a base that is missing or not writable gives way to
    // the system's temporary folder, even when the variable named it.
    if (!std::filesystem::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0)
        base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "sonetta-fuzz-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) {
        std::perror("sonetta fuzz: cannot make a scratch folder");
        std::abort();
    }
    return pattern;
}

void removeScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder(), ignored);
}

} // namespace

void require(bool holds, const char* promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "\nBROKEN PROMISE: %s\n", promise);
    std::fflush(stderr);
    std::abort();
}

const std::string& scratchFolder()
{
    // Never destroyed: the removal at exit still needs the name.
    static const std::string* const folder = [] {
        const std::string* made = new std::string(makeScratchFolder());
        std::atexit(removeScratchFolder);
        return made;
    }();
    return *folder;
}

std::string scratchFile(std::string_view name) { return scratchFolder() + "/" + std::string(name); }

void writeScratch(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show in fail() only after this.
    out.close();
    require(!out.fail(), "the scratch file can be written (is the scratch folder full?)");
}

std::string readScratch(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> scratchEntries()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace fuzz_support
