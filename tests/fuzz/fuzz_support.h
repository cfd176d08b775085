#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: a private scratch folder for the files they make
// from their inputs, and the one way they report a broken promise.
namespace fuzz_support {

// Reports the promise that failed and aborts, so that the fuzzer keeps the input.
void require(bool holds, const char* promise);

// A folder made for this process and removed at its exit: in
// $SONETTA_FUZZ_SCRATCH when set, else on a memory file system where there is
// one, since the writers sync every file they write.
const std::string& scratchFolder();
std::string scratchFile(std::string_view name);
// Replaces the file with exactly these bytes (aborts when it cannot).
void writeScratch(const std::string& path, std::string_view bytes);
std::string readScratch(const std::string& path);
// The names in the scratch folder, sorted.
std::vector<std::string> scratchEntries();

} // namespace fuzz_support
