# WebAssembly (wasm32-wasi) with Debian's clang-14 and lld-14: the C library from wasi-libc
# (/usr/lib/wasm32-wasi), the C++ library from libc++-14-dev-wasm32 and the compiler's runtime from
# libclang-rt-14-dev-wasm32. No exceptions and no threads exist there. Programs are WASI commands that node
# runs (node:wasi); the browser page's module is a reactor with its own exports (web/CMakeLists.txt).
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})  # Platform/WASI.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_VERSION 1)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(triple wasm32-wasi)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})

# SIMD128: every file is compiled for WebAssembly's 128-bit vectors, and the engine gets its SIMD128 path
# (engine/simd_wasm.cpp; the same bits as the scalar code, as the engine tests show on this build). Every
# browser that has AudioWorklet has them too (Chromium 91, Firefox 89, Safari 16.4); OFF builds a module
# without them, with the scalar code alone.
set(MDCTSCOPE_WASM_SIMD128 ON CACHE BOOL "Compile for WebAssembly SIMD128")
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_C_FLAGS_INIT "")
if(MDCTSCOPE_WASM_SIMD128)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msimd128")
  string(APPEND CMAKE_C_FLAGS_INIT " -msimd128")
endif()
# Debian keeps the sysroot's libraries in the multiarch folders (clang-14 finds them by itself).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,-z,stack-size=1048576")
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test and timing programs run under node's WASI (tests/web/run_wasi.mjs), which lets them see the
# file system as a native program does.
find_program(MDCTSCOPE_NODE node)
if(MDCTSCOPE_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MDCTSCOPE_NODE};--no-warnings;${CMAKE_CURRENT_LIST_DIR}/../tests/web/run_wasi.mjs)
endif()
