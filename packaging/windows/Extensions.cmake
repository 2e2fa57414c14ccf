# Writes OUTPUT, an NSIS include that defines QUORVIX_EXTENSIONS(macro): the macro called once
# for each extension the program opens, text files' .txt first and then each pattern of the
# table of formats in FORMATS, in its order.
file(READ ${FORMATS} table)
# The patterns column: the string literals made of "*.ext" words alone.
string(REGEX MATCHALL "\"\\*\\.[A-Za-z0-9]+( \\*\\.[A-Za-z0-9]+)*\"" columns "${table}")
# One for each row, or a row's patterns were written some other way and would be left out.
string(REGEX MATCHALL "\n[ \t]*ROW\\(" rows "${table}")
list(LENGTH rows row_count)
list(LENGTH columns column_count)
if(row_count EQUAL 0 OR NOT row_count EQUAL column_count)
    message(FATAL_ERROR "${FORMATS}: ${row_count} formats but ${column_count} lists of file "
                        "patterns, each one string of \"*.ext\" words")
endif()
set(extensions .txt)
foreach(column IN LISTS columns)
    string(REGEX MATCHALL "\\.[A-Za-z0-9]+" found "${column}")
    string(TOLOWER "${found}" found)
    list(APPEND extensions ${found})
endforeach()
list(REMOVE_DUPLICATES extensions)
set(text "; Made from src/documents/Formats.h when the build runs.\n")
string(APPEND text "!macro QUORVIX_EXTENSIONS macro\n")
foreach(extension IN LISTS extensions)
    string(APPEND text "    !insertmacro `\${macro}` ${extension}\n")
endforeach()
string(APPEND text "!macroend\n")
file(WRITE ${OUTPUT} "${text}")
