# Cross-compiles powconv.exe for 64-bit Windows on Linux with Debian's mingw-w64 (the POSIX-thread
# flavour, g++-mingw-w64-x86-64-posix) and runs what it builds under Wine (wine64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(POWCONV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${POWCONV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POWCONV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${POWCONV_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's tree alone; programs (gzip) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${POWCONV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained program: the compiler's runtime and winpthread linked in, so that it
# imports only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64 keeps its loader out of PATH.
find_program(POWCONV_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(POWCONV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${POWCONV_WINE64})
endif()
