#include "engine/options/option_parsing.h"
#include "engine/options/option_table.h"
#include "option_fields.h"
#include "process_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_options::changedFields;
using testing_options::fieldsOf;
using Fields = std::map<std::string, std::string>;

/// A default record with a fixed seed, so two records compare field by field.
OptionSettings freshRecord()
{
    OptionSettings record;
    record.seed = 1000;
    return record;
}

/// What an empty option line makes of a default record: the bound switches
/// are off after every parse, whatever the defaults say.
const OptionSettings& parsedBaseline()
{
    static const OptionSettings baseline = [] {
        OptionSettings record = freshRecord();
        parseOptionString(record, "");
        return record;
    }();
    return baseline;
}

Fields changesOf(const std::string& line)
{
    OptionSettings record = freshRecord();
    parseOptionString(record, line);
    return changedFields(parsedBaseline(), record);
}

std::string refusalOf(const std::string& line)
{
    OptionSettings record = freshRecord();
    try {
        parseOptionString(record, line);
    } catch (const OptionsException& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(OptionSettings, DefaultsOfEveryField)
{
    unsetenv("ZORVEL_OLD_SYNTAX");
    Fields fields = fieldsOf(freshRecord());
    const Fields expected{
        {"stateRepresentation", "1"}, {"exploration", "0"}, {"compressDiscrete", "true"}, {"searchOrder", "0"},
        {"backwardsOrder", "1"}, {"gamePriority", "0"}, {"strategyGeneration", "2"}, {"strategyStore", "0"},
        {"strategySizeLimit", "16"},
        {"learningMethod", "4"}, {"learningFilter", "0"}, {"goodRuns", "200"}, {"totalRuns", "500"},
        {"runsPerState", "100"}, {"evalRuns", "100"}, {"maxIterations", "30"}, {"resetNoBetter", "10"},
        {"maxImitation", "5"}, {"maxResetLearning", "3"}, {"randomSearchLimit", "0.5"},
        {"deterministicSearchLimit", "0.5"}, {"indifferenceSmoothing", "10"}, {"qlearningAlpha", "2"},
        {"splitUpperT", "1.75"}, {"splitLowerT", "0.15"}, {"splitKs", "0.25"}, {"splitFilterRate", "0.02"},
        {"splitFilterVal", "0.99"}, {"discount", "0.99"}, {"indifferenceScale", "0.005"},
        {"parametricComparison", "true"}, {"coverage", "false"}, {"lowerDelta", "0.01"}, {"upperDelta", "0.01"},
        {"discretization", "0.01"}, {"alpha", "0.05"}, {"beta", "0.05"}, {"epsilon", "0.05"}, {"u0", "0.9"},
        {"u1", "1.1"}, {"truncationError", "1e-09"}, {"truncationTimeError", "0.01"}, {"histogramBarWidth", "0"},
        {"histogramBarCount", "0"}, {"resolution", "4000"}, {"probabilityLog", ""}, {"samplingTime", "0"},
        {"simulationFormat", "0"}, {"randHeuristic", "0"}, {"randDepth", "262144"}, {"randTimeout", "300"},
        {"traceKind", "0"}, {"optimality", "0"}, {"spaceOptimisation", "1"}, {"hashTableBits", "27"},
        {"warnings", "false"}, {"reuseStatespace", "true"}, {"extrapolation", "0"}, {"saveDocument", ""},
        {"modest", "false"}, {"noSummary", "false"}, {"queryIndex", "-1"}, {"symbolicTraces", "false"},
        {"preStable", "false"}, {"traceFiles", "false"}, {"tracePrefix", ""}, {"silenceProgress", "true"},
        {"summary", "false"}, {"seed", "1000"}, {"oldSyntax", "false"}, {"modelFile", ""}, {"queryFile", ""},
        {"fmuPath", ""}, {"saveTrace", ""}, {"saveTraceGiven", "false"}, {"queryFileGiven", "false"},
        {"testAlpha", "0"},
    };
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(currentOptions().hashTableBits, 27u);
    EXPECT_TRUE(currentOptions().reuseStatespace);
}

TEST(OptionSettings, DefaultSeedIsTheTimeAndOldSyntaxComesFromTheEnvironment)
{
    const int32_t before = defaultSeed();
    const OptionSettings record;
    EXPECT_GE(record.seed, before);
    EXPECT_LE(record.seed, before + 5);

    setenv("ZORVEL_OLD_SYNTAX", "", 1);  // presence counts, not the value
    EXPECT_TRUE(OptionSettings{}.oldSyntax);
    unsetenv("ZORVEL_OLD_SYNTAX");
    EXPECT_FALSE(OptionSettings{}.oldSyntax);
}

TEST(OptionTable, EachOptionChangesExactlyItsFields)
{
    struct Case
    {
        const char* line;
        Fields changes;
    };
    const std::vector<Case> cases{
        {"", {}},
        // Bound switches: on when named, and only then.
        {"-T", {{"reuseStatespace", "true"}}},
        {"--silence-progress", {{"silenceProgress", "true"}}},
        {"-M -q -u", {{"modest", "true"}, {"noSummary", "true"}, {"summary", "true"}}},
        // General.
        {"--query-index 3", {{"queryIndex", "3"}}},
        {"--query-index 0", {{"queryIndex", "0"}}},
        {"-H 5", {{"hashTableBits", "5"}}},
        {"--hashtable-size 32", {{"hashTableBits", "32"}}},
        {"-n 4", {{"extrapolation", "4"}}},
        {"-t0", {{"traceKind", "1"}}},
        {"-t 1", {{"traceKind", "2"}, {"optimality", "3"}}},
        {"--diagnostic=2", {{"traceKind", "2"}, {"optimality", "1"}}},
        {"-t-1", {}},
        {"-o 4", {{"searchOrder", "4"}}},
        {"--exploration 1", {{"exploration", "1"}}},
        {"--state-representation 0", {{"stateRepresentation", "0"}}},
        {"--state-representation 7", {}},
        {"--discrete-representation 1", {{"compressDiscrete", "false"}}},
        {"--discrete-representation 0", {}},
        {"-S 3", {{"spaceOptimisation", "3"}}},
        {"-S0", {{"spaceOptimisation", "0"}}},
        {"--random-semantics 1 --smc-coverage", {}},
        // Randomized.
        {"--rand-heur 4", {{"randHeuristic", "4"}}},
        {"--rdepth 10 --rtimeout 5", {{"randDepth", "10"}, {"randTimeout", "5"}}},
        {"--rdepth 0 --rtimeout 0", {{"randDepth", "0"}, {"randTimeout", "0"}}},
        {"--rdepth 4294967295 --rtimeout 2147483647", {{"randDepth", "4294967295"}, {"randTimeout", "2147483647"}}},
        // Output.
        {"-f out", {{"tracePrefix", "out"}, {"traceFiles", "true"}, {"symbolicTraces", "true"}}},
        {"-W", {}},
        {"-y", {{"symbolicTraces", "true"}}},
        {"-Y", {{"symbolicTraces", "true"}, {"preStable", "true"}}},
        {"-Y -y", {{"symbolicTraces", "true"}, {"preStable", "true"}}},
        {"-x doc.xml", {{"saveDocument", "doc.xml"}}},
        {"-X trace.xml", {{"saveTrace", "trace.xml"}, {"saveTraceGiven", "true"}}},
        {"-O csvfile", {{"simulationFormat", "1"}}},
        {"--simulation-format stdout", {}},
        {"-G fmu-dir", {{"fmuPath", "fmu-dir"}}},
        // Miscellaneous.
        {"--test-alpha 0.5", {{"testAlpha", "0.5"}}},
        {"--test-alpha 0", {}},
        // SMC; the values outside their ranges are refused (below).
        {"-p 0.2 -P 0.3 -a 0.1 -B 0.2 -E 0.3",
         {{"lowerDelta", "0.2"}, {"upperDelta", "0.3"}, {"alpha", "0.1"}, {"beta", "0.2"}, {"epsilon", "0.3"}}},
        {"-p 0 -P 0.5 -a 0.5 -B 0.4 -E 0.999",
         {{"lowerDelta", "0"}, {"upperDelta", "0.5"}, {"alpha", "0.5"}, {"beta", "0.4"}, {"epsilon", "0.999"}}},
        {"-a 1e-15 -E 1e-6", {{"alpha", "1e-15"}, {"epsilon", "1e-06"}}},
        {"-i 0.5 -j 2", {{"u0", "0.5"}, {"u1", "2"}}},
        {"-w 2.5", {{"histogramBarWidth", "2.5"}}},
        {"--histogram-bar-count 2.5", {{"histogramBarCount", "3"}}},
        {"--histogram-bar-count 100000", {{"histogramBarCount", "100000"}}},
        {"-w 0 --histogram-bar-count 0", {}},
        {"-c 0", {{"parametricComparison", "false"}}},
        {"-R 300.5", {{"resolution", "301"}}},
        {"-R 100", {{"resolution", "100"}}},  // the floor looks at the value held before
        {"-D -3", {{"discretization", "0"}}},
        {"--truncation-error 0.5 --truncation-time-error 0.25",
         {{"truncationError", "0.5"}, {"truncationTimeError", "0.25"}}},
        {"-L smc.log", {{"probabilityLog", "smc.log"}}},
        {"-F 2", {{"samplingTime", "2"}}},
        {"-r -5", {{"seed", "-5"}}},
        // DuEl.
        {"--backwards-order 0", {{"backwardsOrder", "0"}}},
        {"--priority-order 4", {{"gamePriority", "4"}}},
        {"--strategy-store 1", {{"strategyStore", "1"}}},
        {"--max-strategy-size 1024", {{"strategySizeLimit", "1024"}}},
        {"--generate-strategy -1", {{"strategyGeneration", "-1"}}},
        {"--learning-method -1", {{"learningMethod", "-1"}}},
        {"--good-runs 7 --total-runs 8 --runs-pr-state 9 --eval-runs 10",
         {{"goodRuns", "7"}, {"totalRuns", "8"}, {"runsPerState", "9"}, {"evalRuns", "10"}}},
        {"--max-iterations 1 --max-imitation 2 --reset-no-better 3 --max-reset-learning 4",
         {{"maxIterations", "1"}, {"maxImitation", "2"}, {"resetNoBetter", "3"}, {"maxResetLearning", "4"}}},
        {"--filter 2", {{"learningFilter", "2"}}},
        {"--good-runs 0 --runs-pr-state 0 --max-iterations 0 --max-imitation 0 --reset-no-better 0 "
         "--max-reset-learning 0 --indifference-smoothing 0",
         {{"goodRuns", "0"}, {"runsPerState", "0"}, {"maxIterations", "0"}, {"maxImitation", "0"},
          {"resetNoBetter", "0"}, {"maxResetLearning", "0"}, {"indifferenceSmoothing", "0"}}},
        {"--total-runs 1 --eval-runs 1", {{"totalRuns", "1"}, {"evalRuns", "1"}}},
        {"--indifference-smoothing 3", {{"indifferenceSmoothing", "3"}}},
        {"--deterministic-search-limit 0.2 --random-search-limit 0.7",
         {{"randomSearchLimit", "0.7"}, {"deterministicSearchLimit", "0.7"}}},
        {"--random-search-limit 3", {{"randomSearchLimit", "1"}, {"deterministicSearchLimit", "1"}}},
        {"--random-search-limit -3", {{"randomSearchLimit", "0"}}},
        {"--deterministic-search-limit 1.5", {{"deterministicSearchLimit", "1"}}},
        {"--qlearning-alpha 0", {{"qlearningAlpha", "1"}}},
        {"--split-upper-t 0.5", {{"splitUpperT", "1"}}},
        {"--split-lower-t 2 --split-ks -1 --split-filter-rate 3 --split-filter-val 2 --discount 7 "
         "--indifference-scale -2",
         {{"splitLowerT", "1"}, {"splitKs", "0"}, {"splitFilterRate", "1"}, {"splitFilterVal", "1"},
          {"discount", "1"}, {"indifferenceScale", "0"}}},
        // Precedence among the options that set one field.
        {"-C -Z -A", {{"stateRepresentation", "0"}}},
        {"-Z -A", {{"stateRepresentation", "2"}}},
        {"-A", {{"stateRepresentation", "3"}}},
        {"-C --state-representation 3", {{"stateRepresentation", "3"}}},
        {"-C --state-representation 9", {}},
        {"-b -d -o 3", {}},
        {"-d -o 3", {{"searchOrder", "1"}}},
        {"-b -o 9", {}},  // the search order is not looked at, so not refused
        {"-o 2 -d", {{"searchOrder", "1"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changesOf(c.line), c.changes) << c.line;
    }
}

TEST(OptionTable, RefusalsNameTheValueAndTheOption)
{
    struct Case
    {
        const char* line;
        const char* message;
    };
    const std::vector<Case> cases{
        {"--query-index -1", "Invalid value -1 used for query-index"},
        {"-H 4", "Invalid value 4 used for hash table size"},
        {"-H 33", "Invalid value 33 used for hash table size"},
        // Named as written, not wrapped to an unsigned value.
        {"-H -1", "Invalid value -1 used for hash table size"},
        {"-H 33", "Invalid value 33 used for hash table size"},
        {"-n 5", "Invalid value 5 used for extrapolation"},
        {"-n -1", "Invalid value -1 used for extrapolation"},
        {"-t 3", "Invalid value 3 used for diagnostic"},
        {"-t-2", "Invalid value -2 used for diagnostic"},
        {"-o 5", "Invalid value 5 used for search order"},
        {"-o-1", "Invalid value -1 used for search order"},
        {"--exploration 2", "Invalid value 2 used for exploration"},
        {"--discrete-representation 2", "Invalid value 2 used for discrete representation"},
        {"-S 4", "Invalid value 4 used for state-space optimization"},
        {"--rand-heur 5", "Invalid value 5 used for randomized heuristic"},
        {"-T -Z", "Cannot optimize time consumption when bit-state hashing is used."},
        {"-T --state-representation 2", "Cannot optimize time consumption when bit-state hashing is used."},
        {"--learning-method 6", "Invalid value 6 used for learning method"},
        {"--learning-method -2", "Invalid value -2 used for learning method"},
        {"--backwards-order 2", "Invalid value 2 used for backward order"},
        {"--generate-strategy 3", "Invalid value 3 used for strategy type"},
        {"--generate-strategy -2", "Invalid value -2 used for strategy type"},
        {"--max-strategy-size 0", "Invalid value 0 used for max-strategy-size"},
        {"--max-strategy-size -1", "Invalid value -1 used for max-strategy-size"},
        {"--max-strategy-size 1048577", "Invalid value 1048577 used for max-strategy-size"},
        {"--priority-order 5", "Invalid value 5 used for DUEL search priority"},
        {"--filter 3", "Invalid value 3 used for --filter"},
        {"--filter -1", "Invalid value -1 used for --filter"},
        // Statistical settings that make a run meaningless or endless.
        {"-E 0", "Invalid value 0 used for --epsilon"},
        {"-E -1", "Invalid value -1 used for --epsilon"},
        {"-E nan", "Invalid value nan used for --epsilon"},
        {"-E 1", "Invalid value 1 used for --epsilon"},
        {"-E 2", "Invalid value 2 used for --epsilon"},
        {"-E inf", "Invalid value inf used for --epsilon"},
        {"-E 1e-300", "Invalid value 1e-300 used for --epsilon"},  // more runs than can be counted
        {"-a 0", "Invalid value 0 used for --alpha"},
        {"-a -1", "Invalid value -1 used for --alpha"},
        {"-a 1", "Invalid value 1 used for --alpha"},
        {"-a 1.5", "Invalid value 1.5 used for --alpha"},
        {"-a nan", "Invalid value nan used for --alpha"},
        {"-a 1e-300", "Invalid value 1e-300 used for --alpha"},  // a confidence of 1 - 1e-300 is 1
        {"-B 0", "Invalid value 0 used for --beta"},
        {"-B -1", "Invalid value -1 used for --beta"},
        {"-B nan", "Invalid value nan used for --beta"},
        {"-a 1 -B 1", "Invalid value 1 used for --alpha"},
        {"-a 0.6 -B 0.4", "Invalid value 0.4 used for --beta: --alpha + --beta must be below 1"},
        {"-p 0 -P 0", "Invalid value 0 used for --lower-delta and --upper-delta: one must be positive"},
        {"-p -0.1", "Invalid value -0.1 used for --lower-delta"},
        {"-P 1", "Invalid value 1 used for --upper-delta"},
        {"-P nan", "Invalid value nan used for --upper-delta"},
        {"-w -1", "Invalid value -1 used for --histogram-bar-width"},
        {"-w inf", "Invalid value inf used for --histogram-bar-width"},
        {"-w nan", "Invalid value nan used for --histogram-bar-width"},
        {"--histogram-bar-count 1e9", "Invalid value 1e+09 used for --histogram-bar-count"},
        {"--histogram-bar-count 100000.5", "Invalid value 100000.5 used for --histogram-bar-count"},
        {"--histogram-bar-count -2.5", "Invalid value -2.5 used for --histogram-bar-count"},
        {"--histogram-bar-count nan", "Invalid value nan used for --histogram-bar-count"},
        // Counts: read signed, so that a negative one is named as written.
        {"--total-runs 0", "Invalid value 0 used for --total-runs"},
        {"--total-runs -5", "Invalid value -5 used for --total-runs"},
        {"--eval-runs 0", "Invalid value 0 used for --eval-runs"},
        {"--eval-runs -1", "Invalid value -1 used for --eval-runs"},
        {"--good-runs -1", "Invalid value -1 used for --good-runs"},
        {"--max-iterations -3", "Invalid value -3 used for --max-iterations"},
        {"--qlearning-alpha -1", "Invalid value -1 used for --qlearning-alpha"},
        {"--rdepth -1", "Invalid value -1 used for --rdepth"},
        {"--rdepth 4294967296", "Invalid value 4294967296 used for --rdepth"},
        {"--rtimeout -1", "Invalid value -1 used for --rtimeout"},
        {"--strategy-store 2", "Invalid value 2 used for --strategy-store"},
        {"--test-alpha 0.6", "Invalid value 0.600000 used for --test-alpha"},
        {"--test-alpha -0.1", "Invalid value -0.100000 used for --test-alpha"},
        // Steps run in a fixed order: the extrapolation comes before the search order.
        {"-o 9 -n 9", "Invalid value 9 used for extrapolation"},
        {"-S 9 -H 2", "Invalid value 2 used for hash table size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusalOf(c.line), c.message) << c.line;
    }
}

TEST(OptionTable, FieldsOfEarlierStepsKeepTheirNewValuesAfterARefusal)
{
    OptionSettings record = freshRecord();
    EXPECT_THROW(parseOptionString(record, "-S 2 -t 1 --exploration 1 -o 9"), OptionsException);
    EXPECT_EQ(record.spaceOptimisation, 2);
    EXPECT_EQ(record.traceKind, 2);
    EXPECT_EQ(record.exploration, 1);
    EXPECT_EQ(record.searchOrder, 0);
}

TEST(OptionTable, ParserErrorsReachTheCallerUnchanged)
{
    namespace po = boost::program_options;
    OptionSettings record = freshRecord();
    EXPECT_THROW(parseOptionString(record, "--bogus"), po::unknown_option);
    EXPECT_THROW(parseOptionString(record, "-o fast"), po::invalid_option_value);
    EXPECT_THROW(parseOptionString(record, "--s 1"), po::ambiguous_option);
    EXPECT_THROW(parseOptionString(record, "-o 1 -o 2"), po::multiple_occurrences);
    EXPECT_THROW(parseOptionString(record, "-o"), po::invalid_command_line_syntax);
    // help, version and stdc-version belong to the help description only.
    EXPECT_THROW(parseOptionString(record, "--help"), po::unknown_option);
}

TEST(OptionTable, LaterApplicationsSeeWhatEarlierOnesLeft)
{
    OptionSettings record = freshRecord();
    parseOptionString(record, "-R 100 -s -t2");
    EXPECT_EQ(record.statistical.resolution, 100);
    EXPECT_TRUE(record.silenceProgress);

    parseOptionString(record, "-t 0");
    EXPECT_EQ(record.statistical.resolution, 256);  // floored now
    EXPECT_FALSE(record.silenceProgress);           // not named this time
    EXPECT_EQ(record.traceKind, 1);
    EXPECT_EQ(record.optimality, 0);  // some trace carries no criterion

    parseOptionString(record, "-t1");
    parseOptionString(record, "-t-1");
    EXPECT_EQ(record.traceKind, 0);
    EXPECT_EQ(record.optimality, 0);
}

TEST(OptionTable, ReuseWithAnOptimalTraceWarnsAndGoesOn)
{
    testing::internal::CaptureStderr();
    OptionSettings record = freshRecord();
    parseOptionString(record, "-t 1 -T");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot reuse state space when trace length optimisation is used.\n");
    EXPECT_TRUE(record.reuseStatespace);
    EXPECT_EQ(record.optimality, 3);

    // Some trace after an optimal one no longer counts as optimisation.
    testing::internal::CaptureStderr();
    parseOptionString(record, "-t 0 -T");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(OptionTable, MalformedTextsAreOptionErrors)
{
    // An option error, so that the server answers it and reads on.
    const auto message = [](auto parse) {
        try {
            OptionSettings record;
            parse(record);
        } catch (const OptionsException& error) {
            return std::string{error.what()};
        }
        return std::string{"no error"};
    };
    EXPECT_EQ(message([](OptionSettings& record) { parseOptionString(record, "-O xml"); }),
              "Could not recognize the output format: xml");
    EXPECT_EQ(message([](OptionSettings& record) { parseOptionPairs(record, {{"--save-document", ""}}); }),
              "--save-document used with invalid argument.");
}

TEST(OptionParsing, OptionLinesSplitLikeACommandLine)
{
    OptionSettings record = freshRecord();
    parseOptionString(record, "-o 1\t-t 0 -f 'my traces' --save-trace \"a b.xml\" -L log\\ file");
    EXPECT_EQ(record.searchOrder, 1);
    EXPECT_EQ(record.traceKind, 1);
    EXPECT_EQ(record.tracePrefix, "my traces");
    EXPECT_EQ(record.saveTrace, "a b.xml");
    EXPECT_EQ(record.statistical.probabilityLog, "log file");
}

TEST(OptionParsing, OptionPairsAreKeyThenValueInListOrder)
{
    OptionSettings record = freshRecord();
    record.modest = true;
    testing::internal::CaptureStderr();  // reuse with an optimal trace warns
    parseOptionPairs(record, {{"--diagnostic", "1"}, {"--search-order", "2"}, {"--reuse-statespace", ""}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(record.traceKind, 2);
    EXPECT_EQ(record.optimality, 3);
    EXPECT_EQ(record.searchOrder, 2);
    EXPECT_TRUE(record.reuseStatespace);
    EXPECT_FALSE(record.modest);  // a switch the pairs do not name goes off

    // The model's pairs, then the query's: a repeated name in one list is the parser's error.
    EXPECT_THROW(parseOptionPairs(record, {{"-o", "1"}, {"-o", "2"}}), boost::program_options::multiple_occurrences);
}

std::vector<const char*> arguments(const std::vector<std::string>& words)
{
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    return argv;
}

void parseWords(OptionSettings& record, const std::vector<std::string>& words)
{
    const std::vector<const char*> argv = arguments(words);
    parseCommandLine(record, static_cast<int>(words.size()), argv.data());
}

TEST(OptionParsing, CommandLineFilesAndTheGuessedQueryFile)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string model;
        std::string query;
        bool given;
    };
    const std::vector<Case> cases{
        {{"/usr/bin/verifier", "-o1", "model.xml"}, "model.xml", "model.q", false},
        {{"verifier", "dir.v2/model.xml"}, "dir.v2/model.xml", "dir.v2/model.q", false},
        {{"verifier", "a.b.c"}, "a.b.c", "a.b.q", false},
        {{"verifier", "-"}, "-", "-", false},
        {{"verifier", "m.xml", "queries.txt"}, "m.xml", "queries.txt", true},
        {{"verifier", "m.xml", "-t0", "-"}, "m.xml", "-", true},
    };
    for (const Case& c : cases) {
        OptionSettings record = freshRecord();
        parseWords(record, c.words);
        EXPECT_EQ(record.modelFile, c.model) << c.words.back();
        EXPECT_EQ(record.queryFile, c.query) << c.words.back();
        EXPECT_EQ(record.queryFileGiven, c.given) << c.words.back();
    }
    OptionSettings record = freshRecord();
    parseWords(record, {"verifier", "-o1", "-t", "0", "model.xml"});
    EXPECT_EQ(record.searchOrder, 1);
    EXPECT_EQ(record.traceKind, 1);
}

TEST(OptionParsing, GuessedQueryFileLooksOnlyAtTheFilesOwnName)
{
    EXPECT_EQ(guessQueryFile("model.xml"), "model.q");
    EXPECT_EQ(guessQueryFile("dir.v2/model"), "");
    EXPECT_EQ(guessQueryFile("dir.v2/sub/m.xta"), "dir.v2/sub/m.q");
    EXPECT_EQ(guessQueryFile("model"), "");
    EXPECT_EQ(guessQueryFile("-"), "-");
}

TEST(OptionParsing, CommandLineWithoutAGuessableQueryFileEnds)
{
    for (const char* model : {"dir.v2/model", "model"}) {
        const auto outcome = testing_process::runInChild([model] {
            OptionSettings record;
            parseWords(record, {"/opt/tools/verifier", model});
        });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "verifier: unrecognized file extension, can't guess the query file\n"
                               "Try `verifier -h' for more information.\n");
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(OptionParsing, WrongNumberOfFilesWaitsForEnterOnlyAtATerminal)
{
    const std::string message = "verifier: invalid number of arguments\nTry `verifier -h' for more information.\n";
    for (const auto& words : {std::vector<std::string>{"verifier"},
                              std::vector<std::string>{"verifier", "a.xml", "b.q", "c.q"}}) {
        const auto script = testing_process::runInChild([&words] {
            OptionSettings record;
            parseWords(record, words);
        });
        EXPECT_EQ(script.status, 1);
        EXPECT_EQ(script.err, message);
        EXPECT_EQ(script.out, "");
    }
    const auto terminal = testing_process::runInChild(
        [] {
            OptionSettings record;
            parseWords(record, {"verifier", "a.xml", "b.q", "c.q"});
        },
        testing_process::Input::Terminal);
    EXPECT_EQ(terminal.status, 1);
    EXPECT_EQ(terminal.err, message);
    EXPECT_EQ(terminal.out, "Press ENTER to exit.\n");
}

TEST(OptionParsing, FilesAreCheckedBeforeTheOptionValues)
{
    const auto outcome = testing_process::runInChild([] {
        OptionSettings record;
        parseWords(record, {"verifier", "-o9"});
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, testing::HasSubstr("invalid number of arguments"));

    OptionSettings record = freshRecord();
    EXPECT_THROW(parseWords(record, {"verifier", "-o9", "m.xml"}), OptionsException);
    EXPECT_EQ(record.modelFile, "m.xml");
}

std::string goldenText(const std::string& name)
{
    std::ifstream in{std::string{ZORVEL_TEST_DATA} + "/" + name};
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string summaryOf(const std::string& line)
{
    OptionSettings record = freshRecord();
    testing::internal::CaptureStderr();
    parseOptionString(record, line);
    testing::internal::GetCapturedStderr();
    std::ostringstream out;
    printOptionSummary(record, out);
    return out.str();
}

TEST(OptionSummary, GoldenTexts)
{
    struct Case
    {
        const char* line;
        const char* file;
    };
    for (Case c : {Case{"-r 42", "summary_plain.txt"},
                   Case{"-T -t1 -o3 -S0 -r 7 --discrete-representation 1 -C", "summary_shortest_dbm.txt"},
                   Case{"-Z -H 13 -t2 -S3 -d -r -5", "summary_bit_state.txt"},
                   Case{"-A -t0 -o4 -S2 -s -r 123", "summary_convex_hull.txt"}}) {
        EXPECT_EQ(summaryOf(c.line), goldenText(c.file)) << c.line;
    }
}

TEST(OptionSummary, TraceNamesAndHashTableSizes)
{
    auto line = [](const OptionSettings& record, const std::string& prefix) {
        std::ostringstream out;
        printOptionSummary(record, out);
        std::istringstream lines{out.str()};
        for (std::string text; std::getline(lines, text);) {
            if (text.rfind(prefix, 0) == 0) {
                return text.substr(prefix.size());
            }
        }
        return std::string{"(no line)"};
    };
    struct Trace
    {
        uint8_t kind;
        uint8_t optimality;
        const char* name;
    };
    for (Trace t : {Trace{0, 0, "no trace"}, Trace{1, 0, "some trace"}, Trace{2, 0, ""}, Trace{2, 1, "fastest trace"},
                    Trace{2, 2, "slowest trace"}, Trace{2, 3, "shortest trace"},
                    // A criterion left over from an earlier optimal request is not shown.
                    Trace{1, 3, "some trace"}, Trace{0, 1, "no trace"}}) {
        OptionSettings record = freshRecord();
        record.traceKind = t.kind;
        record.optimality = t.optimality;
        EXPECT_EQ(line(record, "  Generating "), t.name) << int(t.kind) << int(t.optimality);
    }
    struct Hash
    {
        uint32_t bits;
        const char* size;
    };
    for (Hash h : {Hash{5, "4 bytes"}, Hash{12, "512 bytes"}, Hash{13, "1 KB"}, Hash{22, "512 KB"}, Hash{23, "1 MB"},
                   Hash{27, "16 MB"}, Hash{32, "512 MB"}}) {
        OptionSettings record = freshRecord();
        record.stateRepresentation = 2;
        record.hashTableBits = h.bits;
        EXPECT_EQ(line(record, "  Hash table size for bit state hashing is "), h.size) << h.bits;
    }
    OptionSettings record = freshRecord();
    record.searchOrder = 5;
    EXPECT_EQ(line(record, "  Search order is "), "smallest heur first");
    EXPECT_EQ(line(record, "  Hash table size"), "(no line)");

    // The fault this guards: -t0 after -t2 used to name an empty trace.
    record = freshRecord();
    parseOptionString(record, "-t2");
    parseOptionString(record, "-t0");
    EXPECT_EQ(line(record, "  Generating "), "some trace");
}

TEST(OptionHelp, GoldenText)
{
    std::ostringstream first;
    printOptionHelp(first);
    EXPECT_EQ(first.str(), goldenText("help.txt"));
    // Built once over a default record: what the current record holds does not show.
    currentOptions().hashTableBits = 9;
    std::ostringstream second;
    printOptionHelp(second);
    currentOptions().hashTableBits = 27;
    EXPECT_EQ(second.str(), first.str());
}

TEST(OptionHelp, HiddenOptionsAreParsedButNeverShown)
{
    std::ostringstream help;
    printOptionHelp(help);
    for (const char* hidden : {"--convex-hull", "--disable-memory-reduction", "--bit-state-hashing", "  -b ", "  -d "}) {
        EXPECT_EQ(help.str().find(hidden), std::string::npos) << hidden;
    }
    OptionSettings record = freshRecord();
    boost::program_options::options_description all = describeAllOptions(record);
    for (const char* name : {"convex-hull", "disable-memory-reduction", "bit-state-hashing", "-b", "-d"}) {
        EXPECT_NE(all.find_nothrow(name, false), nullptr) << name;
    }
    EXPECT_EQ(all.find_nothrow("help", false), nullptr);
}

}  // namespace
