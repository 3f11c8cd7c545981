# Cross-build for 32-bit ARM (armhf, the Raspberry Pi OS userland) with Debian's
# cross compilers and the :armhf libraries installed side by side with the native
# ones (multiarch). Test programs run through qemu-arm.
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CODESCREEN_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${CODESCREEN_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CODESCREEN_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CODESCREEN_ARMHF_TRIPLET})

# Multiarch keeps the armhf libraries under /usr/lib/arm-linux-gnueabihf and the
# headers under /usr/include, so the search roots are the cross sysroot and the
# host's /usr. Libraries are only looked for in arch-specific folders there
# (CMAKE_LIBRARY_ARCHITECTURE), never in the host's x86_64 ones; tools such as
# pkg-config and Xvfb are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${CODESCREEN_ARMHF_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config must read only the armhf .pc files (and the arch-independent ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CODESCREEN_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs (and gtest_discover_tests at build time) run under the user-mode
# emulator. libc6:armhf puts the armhf loader at /lib/ld-linux-armhf.so.3, so the
# emulator needs no -L prefix. The -E settings reach the emulated program only:
# - Mesa's llvmpipe generates ARM code at run time, and under qemu-arm its
#   texture sampling comes out wrong (a textured quad fills with one colour);
#   softpipe interprets instead and renders the same pixels as on the host.
# - Tests that start the built program must run it through CODESCREEN_EMULATOR,
#   since the host cannot execute an ARM binary by itself.
find_program(CODESCREEN_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CODESCREEN_QEMU_ARM}
    -E GALLIUM_DRIVER=softpipe
    -E LIBGL_ALWAYS_SOFTWARE=1
    -E CODESCREEN_EMULATOR=${CODESCREEN_QEMU_ARM})
