# Cross-building for 32-bit Windows with Debian's mingw-w64 (POSIX threads variant, so that
# std::thread and std::mutex work), its windres and windmc, and Wine to run what is built.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# OWUTILS_WINDOWS_ARCH selects the processor: i686 (the product) or x86_64 (the same sources for
# 64-bit Windows, for machines whose kernel cannot run the 32-bit Wine loader).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)
if(NOT OWUTILS_WINDOWS_ARCH)
  set(OWUTILS_WINDOWS_ARCH i686)
endif()
set(OWUTILS_WINDOWS_ARCH ${OWUTILS_WINDOWS_ARCH} CACHE STRING "i686 or x86_64")
# try_compile projects see the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OWUTILS_WINDOWS_ARCH)
set(CMAKE_SYSTEM_PROCESSOR ${OWUTILS_WINDOWS_ARCH})
set(triple ${OWUTILS_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_MC_COMPILER ${triple}-windmc)
set(CMAKE_AR ${triple}-ar)
set(CMAKE_RANLIB ${triple}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under Wine: the 32-bit loader for i686, wine64 for x86_64. A prefix of the
# build tree's own keeps the user's ~/.wine out of it (scripts/test-windows.sh prepares it).
if(OWUTILS_WINDOWS_ARCH STREQUAL "x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
endif()
