#ifndef ZORVEL_TESTS_MODEL_PARSER_XML_TEST_DATA_H
#define ZORVEL_TESTS_MODEL_PARSER_XML_TEST_DATA_H

// The XML model files of the reader's tests.

#include <fstream>
#include <sstream>
#include <string>

namespace zorvel_test {

inline const std::string xmlDataDir = std::string{ZORVEL_SOURCE_DIR} + "/tests/model/parser/data/xml/";

inline std::string fileText(const std::string& path)
{
    std::ifstream in{path};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zorvel_test

#endif
