#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// What of the environment a test process and the servers and programs it
// starts may see: the system's own basics (PATH, the locale), the sanitizers'
// options, GoogleTest's, and the names the test's registration sets on purpose
// (listed in SONETTA_TEST_SETTINGS). Everything else, above all the user's
// desktop session (its bus, display, sound server, runtime and config folders,
// toolkit and SDL choices, and our own SONETTA_ names), never reaches a test;
// the test support sets its own HOME, XDG folders, bus, display and sound
// server afterwards.
bool allowedEnvironmentName(std::string_view name, std::string_view onPurpose);

// Removes every name that is not allowed from this process's environment.
// Called by the test mains before anything else runs, so before any thread.
void keepOnlyAllowedEnvironment();

// A setting for a child's environment: a value, or nullopt to leave the name out.
using EnvironmentSetting = std::pair<std::string, std::optional<std::string>>;

// The environment for a process the test starts, as "NAME=value" entries: this
// process's own, which keepOnlyAllowedEnvironment() made from the allow-list and
// the test support then gave its private folders, bus, display and sound
// server, with `settings` applied on top.
std::vector<std::string> childEnvironment(const std::vector<EnvironmentSetting>& settings = {});

} // namespace testing_support
