// Server front end: a request loop on standard input and output serving one
// graphical client.
#include "compiler/compiled_model_dump.h"
#include "games/duel_state_set.h"
#include "server/server_entry.h"
#include "server/version_text.h"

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
            std::cout << serverVersionText() << std::endl;
            return 0;
        }
    }
    // The compiled-model dump would corrupt the protocol stream.
    compiled_model_dump::ignoreSwitch();
    duel::quietConsole = true;
    return runServer(argc, argv);
}
