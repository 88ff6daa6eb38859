# Cross-compiles for 64-bit big-endian Linux (s390x) with Debian's
# g++-s390x-linux-gnu; programs built for it run under qemu's user-mode
# emulator, which loads the target's C and C++ runtime from the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)

# Debian has no cross package of zlib, and its s390x package cannot be
# installed beside the cross toolchain; scripts/test.sh unpacks it into a
# sysroot of its own, given here as KELVANE_S390X_SYSROOT. zlib is linked
# statically, so that programs under the emulator need no libz.so from there.
if(KELVANE_S390X_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KELVANE_S390X_SYSROOT}")
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
