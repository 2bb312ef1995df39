// The option description the client's option dialogue is built from.
#include "server/engine_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string description(const engine_session& session)
{
    std::ostringstream out;
    session.writeOptionsInfo(out);
    return out.str();
}

// Binary mode keeps the bytes as stored, so line ends are compared untranslated. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace

TEST(OptionDescription, BuiltInDefaults)
{
    engine_session session;
    const std::string expected = readFile(ZORVEL_TEST_DATA "/options_info.xml");
    // Stops the test when the data file is missing or empty, before the comparison could report a
    // misleading difference.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(description(session), expected);
}

TEST(OptionDescription, CurrentValues)
{
    struct Case
    {
        const char* line;
        const char* part;  ///< a piece of the description
    };
    // Each case sets one option and looks for its default and value side by side, so an option
    // left unchanged would miss the text. Doubles are expected in short form: 123456789 appears as
    // 1.23457e+08, with six significant digits.
    const Case cases[] = {
        {"-o 1", "<option name='--search-order' type='choice' default='0' value='1' display="},
        {"-t 0", "<option name='--diagnostic' type='choice' default='-1' value='0' display="},
        {"-t 1", "<option name='--diagnostic' type='choice' default='-1' value='1' display="},
        {"-t 2", "<option name='--diagnostic' type='choice' default='-1' value='2' display="},
        // The exploration and the randomized heuristic show the current value as the default.
        {"--exploration 1", "<option name='--exploration' type='choice' default='1' value='1' display="},
        {"--rand-heur 3", "<parameter name='--rand-heur' type='choice' default='3' value='3' display="},
        {"--state-representation 0",
         "<option name='--state-representation' type='choice' default='1' value='0' display="},
        {"-H 31", "<option name='--hashtable-size' type='choice' default='27' value='31' display="},
        {"--filter 2", "<option name='--filter' type='choice' default='0' value='2' display="},
        {"--generate-strategy=-1", "<option name='--generate-strategy' type='choice' default='2' value='-1' display="},
        {"--split-lower-t 0.5", "default='0.15' value='0.5' fracmin='1' fracmax='9'/>"},
        {"--discretization 0.0001", "rangemin='1e-10' rangemax='1e6' default='0.01' value='0.0001' fracmin="},
        {"--u1 123456789", "default='1.1' value='1.23457e+08' fracmin="},
        {"--good-runs 7", "rangemax='1000000' default='200' value='7'/>"},
        {"--rdepth 12", "default='262144' value='12'/>"},
        {"--resolution 300", "default='4000' value='300'/>"},
    };
    // One session serves the whole table, so the options of one case are still in place when the
    // next calls reset_options.
    engine_session session;
    for (const Case& c : cases) {
        session.reset_options(c.line);
        const std::string text = description(session);
        // Searching for a piece keeps a case independent of the other options in the description;
        // the option line and the full text are printed on failure.
        EXPECT_NE(text.find(c.part), std::string::npos) << c.line << "\n" << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}
