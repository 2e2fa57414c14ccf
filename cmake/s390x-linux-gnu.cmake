# s390x (IBM Z, big-endian) with Debian's cross compiler, run under qemu-s390x.
set(QUORVIX_CROSS_TRIPLET s390x-linux-gnu)
set(QUORVIX_CROSS_PROCESSOR s390x)
set(QUORVIX_CROSS_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
