#include "vcl/system.h"

#include "os/command_line.h"
#include "os/file_search.h"
#include "os/process.h"
#include "os/settings_dir.h"
#include "vcl/work_progress.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

std::string SettingsDirectory()
{
    // Finding the folder may make it (mkdir -p) and may ask the account's home
    // of a directory service: calls that a network share or server may never
    // answer, so they run under a wait that the user may cancel (EAbort).
    TWaitInfo wait;
    wait.Caption = "Looking for the settings folder";
    wait.Text = wait.Caption;
    auto found = std::make_shared<std::string>();
    RunWithProgress(wait, [found](TWorkProgress&) { *found = os::settingsDirectory().value_or(std::string()); });
    return *found;
}

std::string FileSearch(const std::string& Name, const std::string& DirList)
{
    std::vector<std::string> directories;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = DirList.find(';', begin);
        directories.push_back(DirList.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    // Each look is a call on the disk (a network share's may not answer): it
    // runs under a wait that the user may cancel (EAbort).
    TWaitInfo wait;
    wait.Caption = "Looking for a file";
    wait.Text = "Looking for " + Name + " (" + DirList + ")";
    auto found = std::make_shared<std::string>();
    RunWithProgress(wait, [found, Name, directories](TWorkProgress&) { *found = os::findFile(Name, directories); });
    return *found;
}

std::string ExtractFileDir(const std::string& FileName)
{
    if (FileName.empty())
        return {};
    std::error_code error;
    // With the error_code overload a failed lookup ends in empty text instead of a
    // filesystem_error.
    const std::filesystem::path absolute = std::filesystem::absolute(FileName, error);
    if (error)
        return {};
    // A name that ends in a slash names no file; its folder is the name itself.
    return absolute.lexically_normal().parent_path().string();
}

int ParamCount() { return os::argumentCount(); }

std::string ParamStr(int Index) { return os::argument(Index); }

void Halt(int ExitCode) { os::exitNow(ExitCode); }
