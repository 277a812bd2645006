# cmake -DINPUT=<text file> -DOUTPUT=<cpp file> -DFUNCTION=<name> -P EmbedText.cmake
# Writes a C++ source whose function demo::<name>() returns the text of the input file.
file(READ ${INPUT} text)
if(text MATCHES "\\)embedded\"")
    message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )embedded\"")
endif()
set(content "// Generated from ${INPUT}; edit that file instead.\nnamespace demo {\nconst char* ${FUNCTION}()\n{\n    return R\"embedded(${text})embedded\";\n}\n} // namespace demo\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
    file(WRITE ${OUTPUT} "${content}")
endif()
