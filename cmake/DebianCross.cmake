# Shared by the per-architecture toolchain files: Debian's cross compiler for
# QUORVIX_CROSS_TRIPLET, the target's libraries from its multiarch folders
# (libgtest-dev:arm64 and the like, installed beside this machine's own), and qemu-user to run
# what is built, so ctest runs the tests as on the real machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QUORVIX_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${QUORVIX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVIX_CROSS_TRIPLET}-g++)
# Packages are found in /usr/lib/<triplet>/cmake, never in this machine's own folder.
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVIX_CROSS_TRIPLET})

# The target's libc6 is installed through multiarch, its loader at the usual place under /:
# qemu reads the target's files from there. Naming the root keeps an /etc/qemu-binfmt prefix,
# if the machine has one, out of the way.
find_program(QUORVIX_QEMU qemu-${QUORVIX_CROSS_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIX_QEMU} -L /)

# Qt's code generators (moc, rcc, uic) are this machine's: the target's cannot run here.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# pkg-config looks in the target's multiarch folder only, so a library found through it (the
# document readers' Poppler, libgsf, libzip) is the target's, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/${QUORVIX_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
