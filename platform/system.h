// What each operating system gives both programs: the process set-up, the
// command line, text files and file-name rules. platform/posix/ and
// platform/windows/ each implement these once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/services.h"

namespace tagloom {

// Called once, first thing, before any file is opened: a failing device, a
// closed pipe or a file-size limit makes the call fail, and the program
// reports it, instead of ending the process (POSIX's SIGPIPE and SIGXFSZ) or
// asking the user to abort, retry or fail (Windows). On POSIX a closed
// standard stream is opened on /dev/null.
void PrepareProcess();

// Ctrl+C (and Ctrl+Break on Windows) end the program with exit code 255. On
// POSIX the signal only raises the flag that BreakKeyPressed reports, which
// the console looks at when it writes and the run setup's sources at every
// read (blocking calls give up at once); endProgram is not called. Windows
// calls its handler on a thread of its own, which calls endProgram wherever
// the run stands; endProgram must not return.
void InstallBreakKeys(std::function<void()> endProgram);
bool BreakKeyPressed();

// The program's command line without its own name, for SplitParameters.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// What makes an open file the file it is, whatever name reached it: device
// and inode on POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileServices& SystemFiles();
PathRules& SystemPathRules();

}  // namespace tagloom
