# velkar_add_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest binary and registers each of its tests with CTest under the label.
# Tests find the program folder through VELKAR_PROGRAM_DIR and the shipped fixtures
# through VELKAR_SOURCE_DIR.
include(GoogleTest)
function(velkar_add_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(NOT "${T_SOURCES}" MATCHES "TestMain")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
        VELKAR_PROGRAM_DIR="${VELKAR_PROGRAM_DIR}"
        VELKAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELKAR_SQLITE_ODBC_DRIVER="${VELKAR_SQLITE_ODBC_DRIVER}")
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()
