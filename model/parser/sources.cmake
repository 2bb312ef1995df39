# The grammar and the scanner are generated at build time.
set(ZORVEL_PARSER_GENERATED ${CMAKE_BINARY_DIR}/generated/model/parser)
file(MAKE_DIRECTORY ${ZORVEL_PARSER_GENERATED})

BISON_TARGET(QuillGrammar ${dir}/grammar.y ${ZORVEL_PARSER_GENERATED}/grammar.cpp
    DEFINES_FILE ${ZORVEL_PARSER_GENERATED}/grammar.hpp
    COMPILE_FLAGS "-Wall -Werror")
FLEX_TARGET(QuillScanner ${dir}/scanner.l ${ZORVEL_PARSER_GENERATED}/scanner.cpp)
ADD_FLEX_BISON_DEPENDENCY(QuillScanner QuillGrammar)

# Generated code is not held to the project's warning set.
set_source_files_properties(${BISON_QuillGrammar_OUTPUTS} ${FLEX_QuillScanner_OUTPUTS}
    PROPERTIES COMPILE_OPTIONS "-Wno-sign-compare;-Wno-unused-function;-Wno-unused-but-set-variable")

list(APPEND ZORVEL_EXTRA_SOURCES ${BISON_QuillGrammar_OUTPUTS} ${FLEX_QuillScanner_OUTPUTS})
