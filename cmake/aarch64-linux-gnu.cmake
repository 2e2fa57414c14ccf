# arm64 (64-bit ARM) with Debian's cross compiler, run under qemu-aarch64.
set(QUORVIX_CROSS_TRIPLET aarch64-linux-gnu)
set(QUORVIX_CROSS_PROCESSOR aarch64)
set(QUORVIX_CROSS_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
