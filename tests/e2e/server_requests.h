#ifndef ZORVEL_TESTS_E2E_SERVER_REQUESTS_H
#define ZORVEL_TESTS_E2E_SERVER_REQUESTS_H

// Request lines of the server's JSON protocol.

#include <string>

namespace e2e {

/// One request line: {"cmd":command,"args":args}, args already JSON.
inline std::string request(const std::string& command, const std::string& args = "\"\"")
{
    return "{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
}

/// A JSON string holding the text: quotes and backslashes escaped, line ends as \n.
inline std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        } else if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace e2e

#endif
