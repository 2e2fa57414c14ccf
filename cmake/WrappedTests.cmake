# A test program with an emulator of its own (a wrapper that gives it a private display server)
# would, in a cross build, be started by that wrapper without the target's emulator, and fail
# before any test: such programs are left out of a cross build, and ctest lists each as
# <program>_NOT_BUILT.
function(quorvix_leave_out_wrapped_tests directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
        if(emulator AND NOT emulator STREQUAL "${CMAKE_CROSSCOMPILING_EMULATOR}")
            set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
            message(STATUS "Left out of this cross build (run by ${emulator}): ${target}")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        quorvix_leave_out_wrapped_tests(${subdirectory})
    endforeach()
endfunction()
