// Ctrl+C: the break key of the console and the windowed program on POSIX.
// The handler only raises a flag; whoever writes to the console next ends
// the program, and blocking file calls give up instead of retrying.
#pragma once

namespace tagloom {

// Installs the SIGINT handler without SA_RESTART, so blocking calls return;
// not when SIGINT was ignored at start.
void InstallBreakHandler();
bool BreakRequested();

}  // namespace tagloom
