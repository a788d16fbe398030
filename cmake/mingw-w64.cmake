# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread) into programs that need no DLL beside them. Tests run
# under Wine in a prefix of the build folder's own (see the Makefile).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ARKVUE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ARKVUE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ARKVUE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ARKVUE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ARKVUE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# printf and its kin of C99 (%zu and friends), not msvcrt's older ones.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# libgcc, libstdc++ and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run (and their tests are listed) under Wine.
find_program(ARKVUE_WINE64 wine64 HINTS /usr/lib/wine)
if(ARKVUE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all DISPLAY= ${ARKVUE_WINE64})
endif()
