// Server front end. For now it answers only the information options.
#include "base/version.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::cout << "Usage: server\n  -h [ --help ]         produce help message\n"
                         "  -v [ --version ]      Show version number.\n";
            return 0;
        }
        if (!std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--version")) {
            std::cout << base::productName << " " << base::productVersion << " -- server." << std::endl;
            return 0;
        }
    }
    std::cerr << "server: the request loop is not available yet; try --help" << std::endl;
    return 1;
}
