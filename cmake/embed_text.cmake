# Turns a text file into a C++ source that defines it as a string, at build time:
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<name> -P embed_text.cmake
#
# defines `extern const char* const <ns>::<name>` as the file's text after its first line, which is
# the file's own header comment and no part of the text.
file(READ ${INPUT} content)
string(FIND "${content}" "\n" header_end)
math(EXPR text_start "${header_end} + 1")
string(SUBSTRING "${content}" ${text_start} -1 text)
string(FIND "${text}" ")embedded\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the text )embedded\" that ends the embedding's raw string")
endif()
file(WRITE ${OUTPUT}.part "// Made by cmake/embed_text.cmake from ${INPUT}; edit that file instead.\n"
  "namespace ${NAMESPACE} {\nextern const char* const ${NAME};\n"
  "const char* const ${NAME} = R\"embedded(${text})embedded\";\n}\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
