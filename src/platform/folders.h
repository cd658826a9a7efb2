#pragma once
// Where the program and its data live. Folder texts end in "/".
//
// TOVIK_HOME, when set, stands for both the program folder and the data root: a test points it at
// a folder of its own holding the device library and the data it wants the program to see.

#include <string>

namespace platform {

// Folder of the running executable (/proc/self/exe).
std::string ExecutableFolder();
// TOVIK_HOME when set, else ExecutableFolder().
std::string ProgramFolder();
// TOVIK_HOME when set; else the program folder when it is writable; else
// $XDG_DATA_HOME/TovikBrowser (~/.local/share/TovikBrowser), created when missing.
std::string DataRoot();

// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

}  // namespace platform
