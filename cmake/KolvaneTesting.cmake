# kolvane_add_test(<name> SOURCES ... LIBS ... [LABELS gl|gui ...])
# One QtTest executable per area. Tests without a gl/gui label run on Qt's offscreen
# platform, so they pass without any display; the others share one display and run one
# at a time.
function(kolvane_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        KOLVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        KOLVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
        KOLVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(env "QT_QPA_PLATFORM=offscreen")
    if("gl" IN_LIST T_LABELS OR "gui" IN_LIST T_LABELS)
        add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/rerun-on-tracer-fault.sh
            $<TARGET_FILE:${name}>)
        set(env "")
        # The tests on the one display run one at a time: a window of one would cover the
        # other's in a picture of the screen, or take its input focus.
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}"
        ENVIRONMENT "${env};QT_LOGGING_RULES=*.debug=false")
endfunction()

# kolvane_add_private_display_test(<name> SOURCES ... LIBS ...)
# A window test that reads the screen back or moves the real pointer: each run gets a
# virtual display of its own (another test's window would cover it or take the pointer),
# one run at a time so that they do not race for a display number, at device pixel ratios
# 1 and 2 (tests <name>_1x and <name>_2x).
function(kolvane_add_private_display_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    find_program(KOLVANE_XVFB_RUN xvfb-run)
    if(NOT KOLVANE_XVFB_RUN)
        message(STATUS "xvfb-run not found: ${name} is not registered")
        return()
    endif()
    foreach(scale 1 2)
        add_test(NAME ${name}_${scale}x
                 COMMAND ${KOLVANE_XVFB_RUN} -a -s "-screen 0 1280x1024x24 -nolisten tcp"
                         $<TARGET_FILE:${name}>)
        set_tests_properties(${name}_${scale}x PROPERTIES LABELS gl
            RESOURCE_LOCK private_display
            ENVIRONMENT "QT_SCALE_FACTOR=${scale};QT_LOGGING_RULES=*.debug=false")
    endforeach()
endfunction()
