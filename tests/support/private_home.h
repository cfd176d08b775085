#pragma once

#include <filesystem>

namespace testing_support {

// Every test process runs with HOME and XDG_CONFIG_HOME in a fresh temporary
// folder, made before any test starts and removed when the process ends, so that
// no test ever touches the user's own settings.
const std::filesystem::path& privateHome();

// Called once by the test mains.
void makePrivateHome();

} // namespace testing_support
