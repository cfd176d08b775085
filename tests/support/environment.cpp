#include "support/environment.h"

#include <cstdlib>
#include <unistd.h>

extern char** environ;

namespace testing_support {
namespace {

const char* const kOnPurpose = "SONETTA_TEST_SETTINGS";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Whether `name` is one of the comma-separated names in `list`.
bool listed(std::string_view name, std::string_view list)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == name)
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string_view onPurposeList()
{
    const char* value = std::getenv(kOnPurpose);
    return value ? value : "";
}

std::vector<std::string> environmentEntries()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

} // namespace

bool allowedEnvironmentName(std::string_view name, std::string_view onPurpose)
{
    static const char* const kNames[] = {
        "PATH", "LANG", "LANGUAGE", "TZ", "TMPDIR",
        // The sanitizers' options and symbolizer: a report must stay fatal and readable.
        "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH",
        "LLVM_SYMBOLIZER_PATH",
        // GoogleTest's own: its flags, sharding and the files CTest may ask it to write.
        "TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS", "TEST_SHARD_STATUS_FILE", "TEST_PREMATURE_EXIT_FILE",
        "XML_OUTPUT_FILE",
        // The private HOME a death test's child shares with its parent, and the
        // list of what the registration set on purpose.
        "SONETTA_TEST_PRIVATE_HOME", kOnPurpose};
    for (const char* allowed : kNames)
        if (name == allowed)
            return true;
    return startsWith(name, "LC_") || startsWith(name, "GTEST_") || listed(name, onPurpose);
}

void keepOnlyAllowedEnvironment()
{
    const std::string onPurpose(onPurposeList());
    for (const std::string& entry : environmentEntries()) {
        const std::string name(nameOf(entry));
        if (!allowedEnvironmentName(name, onPurpose))
            unsetenv(name.c_str());
    }
}

std::vector<std::string> childEnvironment(const std::vector<EnvironmentSetting>& settings)
{
    std::vector<std::string> result;
    for (const std::string& entry : environmentEntries()) {
        const std::string_view name = nameOf(entry);
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced || setting.first == name;
        if (!replaced)
            result.push_back(entry);
    }
    for (const auto& [name, value] : settings)
        if (value)
            result.push_back(name + "=" + *value);
    return result;
}

} // namespace testing_support
