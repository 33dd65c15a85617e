# libFuzzer targets, built with clang beside the main (gcc) build: the sources
# under test are compiled with the fuzzer's instrumentation, the libraries they
# need (Qt, FFmpeg, ...) are linked as they are. Each target gets a CTest test
# that runs it for 20 s on a copy of its seed corpus (new inputs go to a work
# folder in the build, never into the seeds in the tree).
#
#   tavlo_add_fuzzer(<name>
#       SOURCES ...            the fuzz driver and the sources under test
#       [DEPENDS ...]          headers and targets the command depends on
#       [INCLUDES ...]         include folders (generator expressions allowed)
#       [LINK ...]             libraries and linker arguments
#       [SANITIZE <list>]      sanitizers beside fuzzer (default address,undefined)
#       [WITH_XLOGR]           the target uses the logging layer
#       [DETECT_LEAKS]         the run reports leaks (off by default: Qt keeps its own)
#       [RUN_ARGS ...]         further libFuzzer arguments of the CTest run
#       [ENV ...])             environment of the CTest run
#
# TAVLO_BUILD_FUZZERS switches every fuzz target off; they are also left out,
# with a note, where clang or its libFuzzer runtime is missing.
#
# WITH_XLOGR: the logging layer is linked as the tree's libxlogr, except in a
# sanitized tree (TAVLO_SANITIZE), whose libxlogr carries gcc's sanitizer
# runtime, which cannot live beside clang's: there its sources are compiled
# into the fuzzer instead.

# The compile steps' dependency files (-MD) name absolute paths.
if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
endif()

function(_tavlo_fuzz_toolchain out)
    if(NOT TAVLO_BUILD_FUZZERS)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    find_program(TAVLO_CLANGXX NAMES clang++ clang++-14)
    if(NOT TAVLO_CLANGXX)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND ${TAVLO_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
        OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${runtime}")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    set(${out} ${TAVLO_CLANGXX} PARENT_SCOPE)
endfunction()

function(tavlo_add_fuzzer name)
    cmake_parse_arguments(A "WITH_XLOGR;DETECT_LEAKS" "" "SOURCES;DEPENDS;INCLUDES;LINK;SANITIZE;RUN_ARGS;ENV" ${ARGN})
    _tavlo_fuzz_toolchain(clangxx)
    if(NOT clangxx)
        if(TAVLO_BUILD_FUZZERS)
            message(STATUS "clang++ or its libFuzzer runtime not found: ${name} is not built")
        endif()
        return()
    endif()
    if(NOT A_SANITIZE)
        set(A_SANITIZE address,undefined)
    endif()
    set(sources ${A_SOURCES})
    set(includes ${A_INCLUDES})
    set(link ${A_LINK})
    set(depends ${A_SOURCES} ${A_DEPENDS})
    if(A_WITH_XLOGR)
        set(xlogr ${CMAKE_SOURCE_DIR}/platform/xlogr)
        set(paths ${CMAKE_SOURCE_DIR}/platform/writablepaths)
        list(APPEND includes ${xlogr} ${paths})
        if(TAVLO_SANITIZE)
            # The log writer places its folder through the writable paths.
            list(APPEND sources ${xlogr}/xlogr.cpp ${xlogr}/logwriter.cpp ${xlogr}/secretmask.cpp
                 ${paths}/writablepaths.cpp)
            list(APPEND depends ${xlogr}/xlogr.cpp ${xlogr}/logwriter.cpp ${xlogr}/secretmask.cpp
                 ${xlogr}/xlogr.h ${xlogr}/logwriter.h ${paths}/writablepaths.cpp ${paths}/writablepaths.h)
        else()
            list(APPEND link $<TARGET_FILE:xlogr> -Wl,-rpath,$<TARGET_FILE_DIR:xlogr>)
            list(APPEND depends xlogr)
        endif()
    endif()

    # One compile per source, through the compiler cache like the rest of
    # the tree (and side by side), then one link.
    set(flags -std=c++17 -g -O1 -fPIC -pthread -fsanitize=fuzzer,${A_SANITIZE} -fno-sanitize-recover=all)
    set(objects)
    set(index 0)
    foreach(src IN LISTS sources)
        get_filename_component(base ${src} NAME_WE)
        set(obj ${CMAKE_BINARY_DIR}/fuzz/${name}/${index}_${base}.o)
        add_custom_command(OUTPUT ${obj}
            COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${clangxx} ${flags}
                "-I$<JOIN:${includes},;-I>"
                -MD -MF ${obj}.d -c ${src} -o ${obj}
            DEPENDS ${src}
            DEPFILE ${obj}.d
            COMMAND_EXPAND_LISTS
            COMMENT "Compiling ${base} for the libFuzzer target ${name} with clang"
            VERBATIM)
        list(APPEND objects ${obj})
        math(EXPR index "${index} + 1")
    endforeach()
    set(fuzzer ${CMAKE_BINARY_DIR}/tests/${name})
    add_custom_command(OUTPUT ${fuzzer}
        COMMAND ${clangxx} ${flags} ${objects} -o ${fuzzer} ${link}
        DEPENDS ${objects} ${depends}
        COMMAND_EXPAND_LISTS
        COMMENT "Linking the libFuzzer target ${name} with clang"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${fuzzer})

    set(work ${CMAKE_BINARY_DIR}/tests/${name}_corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}
        COMMAND ${fuzzer} -max_total_time=20 -timeout=10 -rss_limit_mb=4096 ${A_RUN_ARGS}
                -artifact_prefix=${CMAKE_BINARY_DIR}/tests/ ${work} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set(env ${A_ENV})
    if(NOT A_DETECT_LEAKS)
        list(APPEND env ASAN_OPTIONS=detect_leaks=0)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
    if(env)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    endif()
endfunction()
