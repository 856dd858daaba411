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
