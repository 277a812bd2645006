# velkar_add_com_server(<name> SOURCES <files...> [LIBS <targets...>] [OUTPUT_DIR <dir>])
# Builds an in-process COM server: a shared library loaded by the COM runtime with
# dlopen, compiled with hidden visibility so that only its entry points
# (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer) are
# exported; the static libraries it carries stay hidden inside it.
function(velkar_add_com_server name)
    cmake_parse_arguments(S "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${S_SOURCES})
    target_link_libraries(${name} PRIVATE ${S_LIBS} velkar_com)
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        PREFIX "")
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    if(S_OUTPUT_DIR)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${S_OUTPUT_DIR})
    endif()
endfunction()
