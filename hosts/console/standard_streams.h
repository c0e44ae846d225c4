// The console program's standard streams, one implementation per system
// (posix_streams.cpp, windows_streams.cpp): standard output as bytes, one
// line on standard error, and the end of the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tagloom {

bool StandardOutputIsTerminal();
// Writes all bytes unchanged (no CR is ever added); false on failure.
bool WriteStandardOutput(const char* data, std::size_t size);
// Closes standard output, so that a failure the system reports only then
// shows; false on failure.
bool CloseStandardOutput();
// The system's text for the reason the last call failed.
std::string LastFailureReason();
// One line on standard error, ended as the system ends lines; failures ignored.
void WriteErrorLine(std::string_view text);

// Ends the process at once with exit code; no clean-up runs.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace tagloom
