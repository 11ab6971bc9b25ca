# Cross-building the Windows program on Debian with mingw-w64 (g++-mingw-w64-x86-64-posix:
# the POSIX thread model, which std::thread and std::jthread need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELK_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELK_MINGW_HOST}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZELK_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under Wine from ctest.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
