// What each operating system gives both programs: the process set-up, the
// command line, text files and file-name rules. platform/posix/ and
// platform/windows/ each implement these once.
#pragma once

#include <cstdint>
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
