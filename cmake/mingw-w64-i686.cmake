# Cross-compiling 32-bit Windows DLLs (i686) with Debian's mingw-w64, the
# -posix thread variant (the -win32 one has no std::mutex or std::thread);
# programs run under 32-bit wine through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The compiler's default for 32-bit x86 is the x87 unit, which keeps
# intermediate results in 80 bits and so rounds the tilt differently from
# every other target: SSE2 arithmetic rounds each operation to its type, as
# x86-64 and ARM do. (Debian's compiler already realigns the stack where a
# function needs 16 bytes, so callers that keep Windows' 4-byte alignment
# are safe.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The wine prefix lives in the build tree, so that a build never touches the
# user's own wine set-up and a fresh build starts from a fresh prefix; it is
# a 32-bit one, as a 32-bit Windows machine has.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=win32 "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${CMAKE_BINARY_DIR}/wineprefix")
