#pragma once

#include <string>

// The operating-system services that the application code uses, in its own terms.

// The folder that holds the settings file: $XDG_CONFIG_HOME when set and
// absolute, else $HOME/.config (the account's home folder when HOME is unusable);
// created when missing; no trailing slash (except "/"). Empty when the process
// has no home folder at all: then there is no settings file to read or write.
// Looked for off the user-interface thread, as FileSearch below; EAbort when the
// user cancelled.
std::string SettingsDirectory();

// Looks for Name as given (relative to the current directory), then in each folder
// of the ';'-separated DirList; directories do not count. Returns the name under
// which it was found, or empty text. The looks wait on the disk off the
// user-interface thread, as RunWithProgress runs them; EAbort when the user cancelled.
std::string FileSearch(const std::string& Name, const std::string& DirList);

// The folder part of FileName, made absolute against the working folder and
// without a trailing slash (except "/"); nothing on disk is looked at.
// "music/a.wav" started in /home/u gives "/home/u/music". Empty for empty text.
std::string ExtractFileDir(const std::string& FileName);

// The command-line arguments, as the program received them: the count of those
// before the first empty one, and argument Index (0 is the program itself).
int ParamCount();
std::string ParamStr(int Index);

// Ends the process at once with the given exit code: no window is shown or
// destroyed and nothing more is written.
[[noreturn]] void Halt(int ExitCode);
