// The console program's two thin platform ends (posix_end.cpp and
// windows_end.cpp): standard output as bytes, and the break keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tagloom {

class StdoutConsole;

// Ctrl+C (and Ctrl+Break on Windows) end the program with exit code 255 after
// standard output has been flushed. On POSIX the signal only raises a flag
// that the console reads at its next write (blocking reads give up at once);
// Windows calls its handler on a thread of its own, which ends the program
// through console.EndOnBreak() wherever the run stands.
void InstallBreakKeys(StdoutConsole& console);
bool BreakKeyPressed();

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
