# Cross-compiles for 64-bit Windows with Debian's mingw-w64 tool chain (g++-mingw-w64-x86-64).
# The posix thread model of the compiler is used: it gives the C++ standard library its full threading
# support, and since every program is linked statically (top CMakeLists.txt) its pthread emulation ends up
# inside the .exe, which then needs nothing but the DLLs that every Windows installation has.
# Wine, when installed, is the emulator through which ctest runs the Windows test programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MDCTSCOPE_WINE wine)
if(MDCTSCOPE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MDCTSCOPE_WINE})
endif()
