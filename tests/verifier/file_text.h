#ifndef ZORVEL_TESTS_VERIFIER_FILE_TEXT_H
#define ZORVEL_TESTS_VERIFIER_FILE_TEXT_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace verifier_test {

/// The whole content of a file; empty when it cannot be read.
inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace verifier_test

#endif
