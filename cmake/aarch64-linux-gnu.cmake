# Cross-building for 64-bit ARM Linux phones on a Debian amd64 machine with Debian's cross
# compilers (crossbuild-essential-arm64) against Debian's :arm64 packages, unpacked into a
# folder of the project (build-arm64-sysroot/, made by scripts/install-deps-arm64.sh) rather than
# installed: installed side by side, Multi-Arch would hold every shared library at one version
# for both architectures and so upgrade the machine's own. The tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

get_filename_component(_tilvana_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(TILVANA_ARM64_SYSROOT "${_tilvana_root}/build-arm64-sysroot" CACHE PATH "The :arm64 packages, unpacked")
set(CMAKE_SYSROOT "${TILVANA_ARM64_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# qemu-aarch64 loads the programs' libraries, C library and loader included, from the same
# folder they were linked against (-L): the system's cross glibc would not match them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L "${TILVANA_ARM64_SYSROOT}")

# With ccache as the compiler launcher and a base_dir that holds the sysroot, ccache hands the
# compiler relative paths, so CMake's check of the compiler reads the sysroot's include folders
# as relative ones, does not count them among the compiler's own and passes them back with
# -isystem, ahead of the C++ library's: then <cstdlib> and friends find the wrong headers. The
# checks at configure time run without ccache (the build itself still uses it).
set(ENV{CCACHE_DISABLE} 1)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TILVANA_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${TILVANA_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${TILVANA_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's build tools (moc, rcc) run on this machine: the amd64 ones of the same Qt.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
