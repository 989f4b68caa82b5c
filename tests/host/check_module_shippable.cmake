# Checks that the built module is fit to hand to a user: it carries no debug sections and no symbol
# table, and no byte of it names the source or build folders of the machine that built it.
# cmake -DOBJDUMP=... -DMODULE=... -DSOURCE_DIR=... -DBINARY_DIR=... -P check_module_shippable.cmake
# A module that keeps its debug information by design (the Linux build's, for the debuggers and the
# sanitizers) is checked for the folders only, in a copy stripped and without the build tree's library
# search path, as an install leaves it:
# add -DOBJCOPY=... -DSTRIPPED_COPY=<file in the test's own folder>.
cmake_minimum_required(VERSION 3.20)

set(shipped "${MODULE}")
if(STRIPPED_COPY)
    get_filename_component(scratch "${STRIPPED_COPY}" DIRECTORY)
    file(MAKE_DIRECTORY "${scratch}")
    execute_process(COMMAND ${OBJCOPY} --strip-all ${MODULE} ${STRIPPED_COPY} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJCOPY} could not strip a copy of ${MODULE}")
    endif()
    # The build tree's library search path goes, as an install takes it away.
    file(RPATH_REMOVE FILE "${STRIPPED_COPY}")
    set(shipped "${STRIPPED_COPY}")
else()
    execute_process(COMMAND ${OBJDUMP} -h -t ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${MODULE}")
    endif()
    string(REGEX MATCHALL "[ \t]\\.z?debug_[A-Za-z_]+" debug_sections "${headers}")
    if(debug_sections)
        list(REMOVE_DUPLICATES debug_sections)
        list(JOIN debug_sections "" names)
        message(FATAL_ERROR "${MODULE} carries debug sections:${names}")
    endif()
    if(NOT headers MATCHES "SYMBOL TABLE:[ \t\r\n]+no symbols")
        message(FATAL_ERROR "${MODULE} carries a symbol table")
    endif()
endif()

# Printable runs of bytes, as 'strings' finds them: a path compiled in (such as __FILE__) is one of them.
foreach(folder IN ITEMS "${SOURCE_DIR}" "${BINARY_DIR}")
    string(REGEX REPLACE "([][\\\\.*+?^$()|])" "\\\\\\1" pattern "${folder}")
    file(STRINGS "${shipped}" texts REGEX "${pattern}")
    if(texts)
        list(GET texts 0 text)
        message(FATAL_ERROR "${MODULE} holds the build machine's folder ${folder}, as in \"${text}\"")
    endif()
endforeach()
