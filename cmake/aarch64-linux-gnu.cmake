# Cross-compiles for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 with a 64-bit system, other arm64 boards)
# with Debian's cross tool chain (g++-aarch64-linux-gnu). The target's C and C++ libraries come from that
# tool chain's tree, /usr/aarch64-linux-gnu; the arm64 SDL2 development package, when installed through
# multi-arch (libsdl2-dev:arm64), from /usr/lib/aarch64-linux-gnu.
# qemu-user, when installed, is the emulator through which ctest runs the test programs on this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${AARCH64_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${AARCH64_TRIPLE})

# Libraries and headers from the cross tree and the multi-arch directories only (/ with the library
# architecture above gives /usr/lib/aarch64-linux-gnu, never the host's x86_64 directory); build tools
# from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${AARCH64_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MDCTSCOPE_QEMU_AARCH64 qemu-aarch64)
if(MDCTSCOPE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MDCTSCOPE_QEMU_AARCH64} -L /usr/${AARCH64_TRIPLE})
endif()
