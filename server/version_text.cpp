/*
 * Builds the one-line version text from the product constants, the source revision and the date on
 * which this file was compiled.
 */
#include "server/version_text.h"

#include "base/version.h"

#include <cstring>

#ifndef ZORVEL_REVISION
#define ZORVEL_REVISION "unknown"
#endif

namespace {

// "Mmm dd yyyy" of the compiler's date as "Month yyyy".
std::string buildMonth()
{
    static const char* const names[][2] = {{"Jan", "January"}, {"Feb", "February"}, {"Mar", "March"},
                                           {"Apr", "April"},   {"May", "May"},      {"Jun", "June"},
                                           {"Jul", "July"},    {"Aug", "August"},   {"Sep", "September"},
                                           {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"}};
    const char* date = __DATE__;
    for (const auto& name : names) {
        if (std::strncmp(date, name[0], 3) == 0) {
            // The date's day is padded to two characters, so the year starts at offset 7: "Mar  7
            // yyyy" gives "March yyyy".
            return std::string{name[1]} + " " + (date + 7);
        }
    }
    // An unknown month abbreviation leaves the date as it is.
    return date;
}

}  // namespace

std::string serverVersionText()
{
    return std::string{base::productName} + " " + base::productVersion + " (rev. " + ZORVEL_REVISION + "), " +
           buildMonth() + " -- server.";
}
