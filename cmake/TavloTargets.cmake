# One helper per kind of target, so that each target is one call.
#
#   tavlo_add_shared_library(<name> EXPORT_DEFINE <MACRO> SOURCES ... [LIBS ...] [INCLUDES ...])
#       a deliverable or platform library: hidden visibility, -Bsymbolic, and
#       <MACRO> defined while building it (the export macro switches on it).
#   tavlo_add_static_part(<name> SOURCES ... [LIBS ...] [INCLUDES ...])
#       sources compiled into several deliverables: position-independent, hidden.
#   tavlo_add_program(<name> SOURCES ... [LIBS ...])
#       a program, hidden like the libraries (the host has singletons of its own).
#   tavlo_add_test(<name> SOURCES ... [LIBS ...] [LABELS widget|x11|service] [TIMEOUT s])
#       a Qt Test program registered in CTest; an x11 one's run is a walk run
#       (tavlo_walk_runs, cmake/TavloWalks.cmake), as its other runs are.

set(TAVLO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# Qt's test module compiles the build folder into every test (QT_TESTCASE_BUILDDIR,
# only read by QFINDTESTDATA, which no test uses): left out, so that the test
# objects do not differ between clones of the tree.
get_target_property(_tavlo_qttest_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER _tavlo_qttest_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR")
set_property(TARGET Qt5::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${_tavlo_qttest_defs})
# Runs a test program on an X server of its own: ownxserver.sh PROGRAM [ARGS...]
set(TAVLO_OWN_X_SERVER ${CMAKE_SOURCE_DIR}/tests/support/ownxserver.sh)
# The window managers it starts (TAVLO_TEST_WM), one list for the script and
# the build: TAVLO_WINDOW_MANAGERS, their names in the list's order. A change
# of the list configures the build again.
set(_tavlo_wm_list ${CMAKE_SOURCE_DIR}/tests/support/windowmanagers)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tavlo_wm_list})
file(STRINGS ${_tavlo_wm_list} _tavlo_wm_lines REGEX "^[^# \t]")
set(TAVLO_WINDOW_MANAGERS)
foreach(line IN LISTS _tavlo_wm_lines)
    string(REGEX MATCH "^[^ \t]+" _wm "${line}")
    list(APPEND TAVLO_WINDOW_MANAGERS ${_wm})
endforeach()

function(_tavlo_common target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} PRIVATE ${TAVLO_GENERATED_DIR})
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# The tree's targets that use Qt (the libraries they name) read the common
# precompiled header (_tavlo_pch below); one without Qt has not its headers.
function(_tavlo_product_pch target libs)
    if("${libs}" MATCHES "Qt5::")
        _tavlo_pch(${target} tavlo_product_pch)
    endif()
endfunction()

function(tavlo_add_shared_library name)
    cmake_parse_arguments(A "" "EXPORT_DEFINE" "SOURCES;LIBS;INCLUDES;PUBLIC_INCLUDES" ${ARGN})
    add_library(${name} SHARED ${A_SOURCES})
    _tavlo_common(${name})
    if(A_EXPORT_DEFINE)
        target_compile_definitions(${name} PRIVATE ${A_EXPORT_DEFINE})
    endif()
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    _tavlo_product_pch(${name} "${A_LIBS}")
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDES})
endfunction()

function(tavlo_add_static_part name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES;PUBLIC_INCLUDES" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    _tavlo_common(${name})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
    _tavlo_product_pch(${name} "${A_LIBS}")
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDES})
endfunction()

function(tavlo_add_program name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    _tavlo_common(${name})
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    _tavlo_product_pch(${name} "${A_LIBS}")
    target_include_directories(${name} PRIVATE ${A_INCLUDES})
endfunction()

# Test programs carry no debugging information (the tree's -g1): a test
# source compiles a tenth faster and links smaller; a failing check names its
# file and line on its own. They are not optimised (-O0): a test source
# compiles in half the time it takes at the tree's -O2 (and in three quarters
# of the time at -O1), and a test's time is spent waiting and in the libraries
# it checks, which keep -O2. A sanitized tree keeps its own flags for its
# reports.
function(_tavlo_test_flags target)
    if(NOT TAVLO_SANITIZE)
        target_compile_options(${target} PRIVATE -g0 -O0)
    endif()
endfunction()

# The Qt headers most sources include are compiled once into a precompiled
# header (cmake/precompiled.h) that every source of the tree's libraries and
# programs reads, and once more with the tests' flags (and Qt Test's signal
# spy) for every test source: a test source compiles in a little more than
# half the time, a batch of the libraries' sources in three quarters. Each
# is compiled with its targets' flags and Qt's include folders but without
# the modules' definitions (QT_WIDGETS_LIB ...), which none of its headers
# reads, so that it serves targets of every set of modules; GCC checks that
# it fits each source (-Winvalid-pch warns where it would not, and the build
# is warning-free).
option(TAVLO_PCH "Compile the common Qt headers once (cmake/precompiled.h)" ON)
# _tavlo_pch(<target> <donor>): the target's sources read the donor's header;
# the donor (tavlo_product_pch or tavlo_test_pch) is made at its first use.
function(_tavlo_pch target donor)
    if(NOT TAVLO_PCH OR target STREQUAL donor)
        return()
    endif()
    if(NOT TARGET ${donor})
        add_library(${donor} OBJECT ${CMAKE_SOURCE_DIR}/cmake/precompiled.cpp)
        set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
        foreach(module IN ITEMS Core Gui Widgets Test)
            target_include_directories(${donor} SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt5::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        endforeach()
        # QtCore's own (QT_NO_DEBUG, -fPIC), which every target has.
        target_compile_definitions(${donor} PRIVATE $<TARGET_PROPERTY:Qt5::Core,INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(${donor} PRIVATE $<TARGET_PROPERTY:Qt5::Core,INTERFACE_COMPILE_OPTIONS>)
        target_precompile_headers(${donor} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/precompiled.h>")
        if(donor STREQUAL tavlo_test_pch)
            _tavlo_test_flags(${donor})
            target_precompile_headers(${donor} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<QtTest/QSignalSpy$<ANGLE-R>>")
        else()
            _tavlo_common(${donor})
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# Labels: "widget" runs with QT_QPA_PLATFORM=offscreen, "x11" on an Xvfb of
# its own (tests/support/ownxserver.sh), "service" starts cloudsim itself.
function(tavlo_add_test name)
    cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;INCLUDES;LABELS;ENV;ARGS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${name} PRIVATE ${TAVLO_GENERATED_DIR} ${CMAKE_SOURCE_DIR}/tests/support ${A_INCLUDES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
    _tavlo_test_flags(${name})
    _tavlo_pch(${name} tavlo_test_pch)
    # Tests are compiled source by source: Qt Test's checks name their file
    # (__FILE__), which in a unity source is the absolute path of the clone,
    # so no other clone would share their compiled objects; most tests have
    # one source anyway.
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
    # No path of the build or the source tree is compiled into a test: they
    # find them at run time (tests/support/testpaths.h), so that clones of the
    # tree at other paths share the compiler cache.
    # A blocking call (an SDK request, a token lease, a large decode) made on
    # a GUI thread aborts the test (guithreadcheck.h). A test of the SDK layer
    # itself that calls it from its main thread, with no window, may turn it
    # off with ENV TAVLO_ASSERT_OFF_GUI=0 (the later value wins).
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    if("x11" IN_LIST A_LABELS)
        # Tests on X grab the screen and place windows: each runs on an X
        # server of its own, so that they run side by side (with no window
        # manager unless its ENV names one).
        tavlo_walk_runs(${name} OWN MANAGERS none ROWS ${A_ARGS} ENV ${A_ENV}
            LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
        return()
    endif()
    add_test(NAME ${name} COMMAND ${name} ${A_ARGS})
    set(env "QT_QPA_PLATFORM=offscreen" "TAVLO_ASSERT_OFF_GUI=1" ${A_ENV})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" ENVIRONMENT "${env}")
    tavlo_test_time(${name} ${A_TIMEOUT})
endfunction()

# tavlo_test_time(<test> <seconds>): the test's time-out, for a test added
# with add_test as well as with tavlo_add_test.
function(tavlo_test_time name seconds)
    # The window manager a run names (the later value wins) is one the own
    # X server knows: a name it does not know would fail the run only once
    # it ran.
    get_test_property(${name} ENVIRONMENT _env)
    set(_wm)
    foreach(item IN LISTS _env)
        if(item MATCHES "^TAVLO_TEST_WM=(.*)$")
            set(_wm "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(_wm AND NOT _wm IN_LIST TAVLO_WINDOW_MANAGERS)
        message(FATAL_ERROR "${name} runs under the window manager \"${_wm}\", which "
            "tests/support/windowmanagers does not list (${TAVLO_WINDOW_MANAGERS})")
    endif()
    # A sanitized tree runs two to three times as slow (every program a test
    # starts included): its tests get three times the time.
    if(TAVLO_SANITIZE)
        math(EXPR seconds "${seconds} * 3")
    endif()
    # Qt Test ends a test function after 5 minutes of its own: a longer test
    # gets its function's limit from its time-out (a tenth short of it, so
    # that the function's stack is still written out), unless it sets one.
    get_test_property(${name} ENVIRONMENT env)
    if(seconds GREATER 300 AND NOT "${env}" MATCHES "QTEST_FUNCTION_TIMEOUT=")
        math(EXPR functionMs "${seconds} * 900")
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${functionMs}")
    endif()
    # The long tests (a larger time-out) start first in a run without
    # CTest's measured times (a fresh build folder), so that none of them
    # starts last and keeps the run waiting.
    set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds} COST ${seconds})
endfunction()
