# Cross-builds the Windows programs with Debian's mingw-w64 for x86_64:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The POSIX thread model gives std::mutex; like the C++ runtime and libgcc,
# its library is linked in statically, so the programs need no DLL beyond
# Windows' own (KERNEL32 and the system's msvcrt; the windowed program also
# USER32 and GDI32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAGLOOM_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAGLOOM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAGLOOM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAGLOOM_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAGLOOM_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
