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

# 64-bit file offsets and inode numbers, as Debian builds its own armhf packages.
# Without them readdir() fails with EOVERFLOW on file systems that hand out
# 64-bit directory cookies or inode numbers (ext4 does to qemu-arm, XFS and
# btrfs do to a 32-bit kernel too), and stat() does on files past 2 GiB.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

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
# emulator needs no -L prefix. The settings go through env so that they reach
# both the emulator and the programs a test starts from inside it:
# - QEMU_CPU: a Cortex-A7 (the Raspberry Pi 2's core) without NEON. Mesa's
#   llvmpipe generates NEON code at run time that comes out wrong under
#   qemu-arm (linear or non-power-of-two texture sampling fills a quad with one
#   colour); without NEON it renders what it renders on the host, and about ten
#   times faster than softpipe.
# - GALLIUM_DRIVER, LIBGL_ALWAYS_SOFTWARE: Mesa's software renderer even where
#   the machine has a GPU.
# - CODESCREEN_EMULATOR: the command that tests put before the built program
#   when they start it, since the host cannot run an ARM binary by itself.
# Both from Debian's folders (qemu-user, coreutils), as tests/support/programs.txt
# has them: a local copy elsewhere on PATH does not stand in.
find_program(CODESCREEN_QEMU_ARM qemu-arm PATHS /usr/bin /bin NO_DEFAULT_PATH REQUIRED)
find_program(CODESCREEN_ENV env PATHS /usr/bin /bin NO_DEFAULT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CODESCREEN_ENV}
    QEMU_CPU=cortex-a7,neon=off
    GALLIUM_DRIVER=llvmpipe
    LIBGL_ALWAYS_SOFTWARE=1
    CODESCREEN_EMULATOR=${CODESCREEN_QEMU_ARM}
    ${CODESCREEN_QEMU_ARM})
