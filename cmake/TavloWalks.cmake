# Every run of a test program on an X server of its own (tavlo_add_test
# registers an x11 test's own run through it), each under a window manager
# of the own X server's list (TAVLO_WINDOW_MANAGERS), at a scale, with the
# thread pools of another machine:
#
#   tavlo_walk_runs(<target> [OWN] [RUN <name>] [MANAGERS <wm>...] [SCALE <factor>]
#                   [POOL <threads>] [ENV <var=value>...] [ROWS <row>...]
#                   [TIMEOUT <s>] [LABELS <label>...] [SCRIPT <runner>])
#
# registers, for each manager (openbox unless named; "none" for an X server
# without one), the test <target>_<run>, where run is RUN with the manager's
# name put for each @wm@ in it (RUN is @wm@ unless given). OWN registers the
# target's own run instead, the test <target> under one manager, which starts
# the program where it is built (its folder is its own). SCALE runs it at
# that QT_SCALE_FACTOR on a 4K screen; POOL sizes Qt's global thread pool as
# a machine of that many cores does (TAVLO_TEST_POOL_THREADS); ENV adds to
# the environment (a later TAVLO_TEST_WM there names the manager instead);
# ROWS are the test functions (and data rows) run, all of them unless named.
# TIMEOUT is 120 s unless given, LABELS x11 and service unless given.
# SCRIPT starts the session instead of the own X server (ownxserver.sh):
# twoscreens.sh, or a Wayland session's compositor with its X server; it
# takes the program and its arguments as ownxserver.sh does.
#
# Each run but the own starts the program from a folder named by the run
# (tests/runs/<test>): whatever a program keeps beside itself (the host's
# settings, the launcher's Config.ini) is the run's own there. The folder
# holds a hard link to the program, made again at each build of it, not a
# copy of it.
function(tavlo_walk_runs target)
    cmake_parse_arguments(W "OWN" "RUN;SCALE;POOL;TIMEOUT;SCRIPT" "MANAGERS;ENV;ROWS;LABELS" ${ARGN})
    list(LENGTH W_MANAGERS managers)
    if(W_OWN AND (W_RUN OR managers GREATER 1))
        message(FATAL_ERROR "tavlo_walk_runs(${target} OWN): the target's own run is one, under one manager, "
            "named by the target, in the target's folder")
    endif()
    if(NOT W_SCRIPT)
        set(W_SCRIPT ${TAVLO_OWN_X_SERVER})
    endif()
    if(NOT W_RUN)
        set(W_RUN "@wm@")
    endif()
    if(NOT W_MANAGERS)
        set(W_MANAGERS openbox)
    endif()
    if(NOT W_TIMEOUT)
        set(W_TIMEOUT 120)
    endif()
    if(NOT W_LABELS)
        set(W_LABELS x11 service)
    endif()
    foreach(wm IN LISTS W_MANAGERS)
        string(REPLACE "@wm@" "${wm}" run "${W_RUN}")
        if(W_OWN)
            set(test ${target})
            set(program $<TARGET_FILE:${target}>)
        else()
            set(test ${target}_${run})
            set(dir ${CMAKE_BINARY_DIR}/tests/runs/${test})
            set(program ${dir}/$<TARGET_FILE_NAME:${target}>)
            add_custom_command(TARGET ${target} POST_BUILD
                COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                COMMAND ${CMAKE_COMMAND} -E rm -f ${program}
                COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:${target}> ${program})
        endif()
        add_test(NAME ${test} COMMAND bash ${W_SCRIPT} ${program} ${W_ROWS})
        set(env "TAVLO_ASSERT_OFF_GUI=1")
        if(NOT wm STREQUAL "none")
            list(APPEND env "TAVLO_TEST_WM=${wm}")
        endif()
        if(W_SCALE)
            list(APPEND env "QT_SCALE_FACTOR=${W_SCALE}" "TAVLO_TEST_SCREEN=3840x2160x24")
            # Qt rounds a scale that is not whole unless told otherwise.
            if(NOT W_SCALE MATCHES "^[0-9]+$")
                list(APPEND env "QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough")
            endif()
        endif()
        if(W_POOL)
            list(APPEND env "TAVLO_TEST_POOL_THREADS=${W_POOL}")
        endif()
        list(APPEND env ${W_ENV})
        set_tests_properties(${test} PROPERTIES LABELS "${W_LABELS}" ENVIRONMENT "${env}")
        tavlo_test_time(${test} ${W_TIMEOUT})
    endforeach()
endfunction()
