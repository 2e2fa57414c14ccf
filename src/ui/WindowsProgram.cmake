# The program on Windows: a windowed program (it attaches to the console of the program that
# starts it only for --count, --help and --version), its icon and version in its resources, and
# what it needs beside it in the build folder to run there: the DLLs of the toolchain, Qt's
# plugins and Qt's Russian texts.
set_target_properties(quorvix PROPERTIES WIN32_EXECUTABLE ON)

# The icon in the sizes Explorer and the task bar ask for; the largest kept as PNG, as ICO
# files hold it.
find_program(ICOTOOL icotool REQUIRED)
set(ico ${CMAKE_CURRENT_BINARY_DIR}/quorvix.ico)
set(ico_small ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-16x16.png
              ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-24x24.png
              ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-32x32.png
              ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-48x48.png
              ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-64x64.png
              ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-128x128.png)
set(ico_large ${CMAKE_CURRENT_BINARY_DIR}/pictures/quorvix-256x256.png)
add_custom_command(OUTPUT ${ico}
    COMMAND ${ICOTOOL} --create --output=${ico} ${ico_small} --raw=${ico_large}
    DEPENDS ${ico_small} ${ico_large}
    VERBATIM)

set(QUORVIX_ICO ${ico})
configure_file(quorvix.rc.in ${CMAKE_CURRENT_BINARY_DIR}/quorvix.rc @ONLY)
target_sources(quorvix PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quorvix.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/quorvix.rc PROPERTIES
    OBJECT_DEPENDS ${ico})

# Beside the program: the toolchain's DLLs (Qt, the readers' libraries, the compiler's
# runtime), the platforms (the desktop's, and the offscreen one that needs no display), the
# style, and qt.conf, which tells Qt to look for them there rather than in the toolchain.
file(GLOB toolchain_dlls ${QUORVIX_WINDOWS_PREFIX}/bin/*.dll)
list(FILTER toolchain_dlls EXCLUDE REGEX "/Qt6Test\\.dll$")
set(qt_plugins ${QUORVIX_WINDOWS_PREFIX}/plugins)
set(deployed ${PROJECT_BINARY_DIR})
add_custom_command(TARGET quorvix POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${toolchain_dlls} ${deployed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${deployed}/platforms ${deployed}/styles
            ${deployed}/translations
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_plugins}/platforms/qwindows.dll
            ${qt_plugins}/platforms/qoffscreen.dll ${deployed}/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_plugins}/styles/qwindowsvistastyle.dll
            ${deployed}/styles
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/qt.conf ${deployed}
    VERBATIM)

# Qt's own texts (its dialogs and context menus) in Russian: the .qm files are the same on
# every system, so this machine's are taken.
find_file(QT_RUSSIAN_TEXTS qtbase_ru.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(QT_RUSSIAN_TEXTS)
    get_filename_component(qt_texts ${QT_RUSSIAN_TEXTS} DIRECTORY)
    add_custom_command(TARGET quorvix POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_texts}/qt_ru.qm ${qt_texts}/qtbase_ru.qm
                ${deployed}/translations
        VERBATIM)
else()
    message(WARNING "qt6-translations-l10n is missing: Qt's own texts will be in English")
endif()
