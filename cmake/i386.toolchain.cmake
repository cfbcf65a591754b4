# The i386 build on an x86-64 Debian machine: the multilib compilers with
# -m32, the i386 libraries of multiarch (libc6:i386, libssl-dev:i386,
# libgtest-dev:i386), and qemu-i386 to run the programs (tests and test
# discovery), since the kernel here need not run 32-bit programs itself.
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
find_program(TVX_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TVX_QEMU_I386})
# The target's dynamic loader under the emulator: it lists the libraries a
# module needs (ldd would run the loader natively).
set(TVX_TARGET_LOADER ${TVX_QEMU_I386} /lib/ld-linux.so.2)
# pkg-config (FindOpenSSL asks it) answers for the i386 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
