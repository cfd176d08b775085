#pragma once

#include <filesystem>

namespace testing_support {

// Every test process runs with an environment made from an allow-list
// (support/environment.h), and with HOME, the XDG folders and the runtime
// folder in a fresh temporary folder, made before any test starts and removed
// when the process ends, so that no test ever touches the user's own settings
// or session. Other users may pass through it, not list it (see
// UnprivilegedScratch).
const std::filesystem::path& privateHome();

// Called once by the test mains.
void makePrivateHome();

} // namespace testing_support
