#ifndef ZORVEL_SERVER_VERSION_TEXT_H
#define ZORVEL_SERVER_VERSION_TEXT_H

#include <string>

/// One line: the product, its version, the source revision and the month of
/// the build, ending in " -- server.".
std::string serverVersionText();

#endif
