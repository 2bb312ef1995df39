// Command-line verifier. For now it answers only the information options.
#include "base/version.h"

#include <cstring>
#include <iostream>

namespace {

void printHelp(std::ostream& os)
{
    os << "Usage: verifier [OPTION]... MODEL QUERY\n"
          "  -h [ --help ]         produce help message\n"
          "  -v [ --version ]      Show version number.\n";
}

}  // namespace

int main(int argc, char** argv)
{
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help"))
            help = true;
        else if (!std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--version"))
            version = true;
    }
    if (help) {
        printHelp(std::cout);
        return 0;
    }
    if (version) {
        std::cout << base::productName << " " << base::productVersion << " -- verifier." << std::endl;
        return 0;
    }
    std::cerr << "verifier: model checking is not available yet; try --help" << std::endl;
    return 1;
}
