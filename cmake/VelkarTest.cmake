# velkar_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...> [MAIN <target>] [COST <n>])
# Builds one GoogleTest binary and registers each of its tests with CTest under the label.
# Tests find the program folder through VELKAR_PROGRAM_DIR and the shipped fixtures
# through VELKAR_SOURCE_DIR. MAIN names an object library holding the binary's own main;
# without it the binary takes GoogleTest's main (unless one of its sources is a TestMain).
#
# Every test binary reuses one of two precompiled headers (GoogleTest and the standard
# library; the same with the Qt widgets for the binaries of the export program, which
# link export_ libraries): their headers are most of a test file's compile time.
# -Winvalid-pch says so at build time should a binary's flags ever stop matching its header.
#
# Tests labelled unit or gui keep a processor each; e2e and ldap tests, which mostly wait
# on the programs and the directory they start, take half of one, so a run with
# `ctest -j<2 x processors>` overlaps twice as many of them.
#
# CTest starts the tests of the highest COST first when it has no times of an earlier run
# (a fresh build folder, as in CI): the end-to-end tests, which take longest, get a cost
# of 50 so that they do not start last and leave processors idle at the end, and a test
# may name a higher one (the fault sweep, which takes longest of all).
include(GoogleTest)

set(VELKAR_TEST_HEADERS
    <gmock/gmock.h> <gtest/gtest.h>
    <algorithm> <filesystem> <fstream> <functional> <map> <memory> <optional> <set> <string> <vector>)
add_library(velkar_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/TestHeaders.cpp)
target_link_libraries(velkar_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(velkar_test_pch PRIVATE ${VELKAR_TEST_HEADERS})
target_compile_options(velkar_test_pch PRIVATE ${VELKAR_TEST_COMPILE_OPTIONS})
add_library(velkar_qt_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/TestHeaders.cpp)
target_link_libraries(velkar_qt_test_pch PRIVATE GTest::gtest GTest::gmock Qt6::Widgets)
target_precompile_headers(velkar_qt_test_pch PRIVATE ${VELKAR_TEST_HEADERS}
    <QAction> <QApplication> <QCheckBox> <QLabel> <QLineEdit> <QPushButton> <QTimer> <QWidget>)
target_compile_options(velkar_qt_test_pch PRIVATE ${VELKAR_TEST_COMPILE_OPTIONS})

function(velkar_add_test name)
    cmake_parse_arguments(T "" "LABEL;MAIN;COST" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_MAIN)
        target_link_libraries(${name} PRIVATE ${T_MAIN})
    elseif(NOT "${T_SOURCES}" MATCHES "TestMain")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    if("${T_LIBS}" MATCHES "(^|;)export_")
        target_precompile_headers(${name} REUSE_FROM velkar_qt_test_pch)
    else()
        target_precompile_headers(${name} REUSE_FROM velkar_test_pch)
    endif()
    target_compile_options(${name} PRIVATE -Winvalid-pch ${VELKAR_TEST_COMPILE_OPTIONS})
    target_compile_definitions(${name} PRIVATE
        VELKAR_PROGRAM_DIR="${VELKAR_PROGRAM_DIR}"
        VELKAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELKAR_SQLITE_ODBC_DRIVER="${VELKAR_SQLITE_ODBC_DRIVER}")
    if(T_LABEL STREQUAL "e2e" OR T_LABEL STREQUAL "ldap")
        set(processors 1)
    else()
        set(processors 2)
    endif()
    if(NOT T_COST)
        if(T_LABEL STREQUAL "e2e")
            set(T_COST 50)
        else()
            set(T_COST 0)
        endif()
    endif()
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} PROCESSORS ${processors} COST ${T_COST} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
