# Cross-compiling for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu.
# The programs are run under qemu-user (Debian qemu-user-static), with the
# cross sysroot as the root for their dynamic loader and libraries; ctest
# and the test discovery go through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

set(DOZADAV_CROSS_SYSROOT /usr/${triple})
set(CMAKE_FIND_ROOT_PATH ${DOZADAV_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DOZADAV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(DOZADAV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DOZADAV_QEMU_AARCH64} -L ${DOZADAV_CROSS_SYSROOT})
endif()
