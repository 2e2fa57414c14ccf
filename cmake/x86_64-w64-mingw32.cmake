# Windows x86-64 with Debian's MinGW-w64 cross compiler (the posix thread model), the Windows
# libraries that scripts/windows/build-toolchain.sh builds from Debian's sources into a prefix
# kept outside the tree, and Wine to run what is built, so ctest and gtest_discover_tests run
# the test programs as on Windows.
#
# The prefix is QUORVIX_WINDOWS_PREFIX (a cache variable or the environment), else the one the
# script has built for its present inputs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVIX_WINDOWS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVIX_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVIX_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVIX_WINDOWS_TRIPLET}-windres)

if(NOT QUORVIX_WINDOWS_PREFIX)
    if(DEFINED ENV{QUORVIX_WINDOWS_PREFIX})
        set(QUORVIX_WINDOWS_PREFIX $ENV{QUORVIX_WINDOWS_PREFIX})
    else()
        execute_process(
            COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/build-toolchain.sh --print-prefix
            OUTPUT_VARIABLE QUORVIX_WINDOWS_PREFIX
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE quorvix_prefix_result)
        if(NOT quorvix_prefix_result EQUAL 0)
            message(FATAL_ERROR "The Windows toolchain is not built: run `make windows-toolchain` "
                                "or set QUORVIX_WINDOWS_PREFIX.")
        endif()
    endif()
    set(QUORVIX_WINDOWS_PREFIX ${QUORVIX_WINDOWS_PREFIX} CACHE PATH "The Windows toolchain prefix")
endif()
# try_compile reads this file again in a project of its own, without the cache: the
# environment carries the prefix there.
set(ENV{QUORVIX_WINDOWS_PREFIX} ${QUORVIX_WINDOWS_PREFIX})

# Libraries, headers and packages from the prefix and MinGW's own folder alone; programs
# (moc, rcc, pkg-config) from this machine.
set(CMAKE_FIND_ROOT_PATH ${QUORVIX_WINDOWS_PREFIX} /usr/${QUORVIX_WINDOWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    ${QUORVIX_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${QUORVIX_WINDOWS_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators (moc, rcc, uic) are this machine's: the Windows ones run only under Wine.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# Each build tree gets a Wine prefix of its own, made on the first run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh
                                  ${QUORVIX_WINDOWS_PREFIX} ${CMAKE_BINARY_DIR}/wine)
# gtest_discover_tests gives a program 5 s, less than making a Wine prefix takes, so it is made
# now, when the build is configured (about 10 s, once). The toolchain's own libraries are built
# without one: they run nothing.
get_property(quorvix_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT quorvix_in_try_compile AND NOT QUORVIX_WINDOWS_NO_WINE)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} RESULT_VARIABLE quorvix_wine_result)
    if(NOT quorvix_wine_result EQUAL 0)
        message(FATAL_ERROR "Wine could not make its prefix in ${CMAKE_BINARY_DIR}/wine")
    endif()
endif()
