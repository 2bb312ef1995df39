/*
 * Turns command lines, option strings and key/value pairs into settings of an options record, and
 * prints such a record as a summary. The command line is parsed directly, because its file names
 * have to be collected too; the other two forms become word lists for parseTokens. Both paths
 * store, notify and then call applyOptions, in that order. The current options and the two
 * environment switches are set up during static initialisation and shared by the whole process.
 */
#include "engine/options/option_parsing.h"

#include "engine/options/option_table.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace po = boost::program_options;

namespace {

// Presence alone counts: a variable set to 0 or to an empty text still gives true here.
const bool disableSweepline = std::getenv("ZORVEL_DISABLE_SWEEPLINE") != nullptr;
const bool disableSymmetry = std::getenv("ZORVEL_DISABLE_SYMMETRY") != nullptr;

// Built during static initialisation, like the environment switches.
[[maybe_unused]] OptionSettings& startUpOptions = currentOptions();

// The description holds pointers into the record, and notify writes the bound fields through them.
// applyOptions clamps and checks those fields, so it has to come last.
void parseTokens(OptionSettings& record, const std::vector<std::string>& tokens)
{
    const po::options_description description = describeAllOptions(record);
    po::variables_map map;
    po::store(po::command_line_parser{tokens}.options(description).run(), map);
    po::notify(map);
    applyOptions(map, record);
}

std::string fileNamePart(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void refuseFiles(const std::string& program, const char* problem, bool prompt)
{
    std::cerr << program << problem << "Try `" << program << " -h' for more information." << std::endl;
    // Scripts and CI runs have no one to press a key: only a terminal waits.
    if (prompt && isatty(STDIN_FILENO)) {
        std::cout << "Press ENTER to exit." << std::endl;
        std::getchar();
    }
    std::exit(1);
}

const char* traceName(const OptionSettings& record)
{
    // An optimal trace is named by its criterion; the others by their kind
    // alone, so a criterion left from an earlier optimal request is not shown.
    static const char* const names[] = {"no trace",      "some trace",    "",
                                        "fastest trace", "slowest trace", "shortest trace"};
    if (record.traceKind < 2) {
        return names[record.traceKind];
    }
    // The criterion is shifted by 2 into the shared name table: optimality 1 gives index 3,
    // "fastest trace", and 3 gives index 5, "shortest trace". An optimal trace without a criterion
    // lands on the empty name at index 2, and a criterion above 3 fails the size test.
    const unsigned index = 2u + record.optimality;
    return index < std::size(names) ? names[index] : "";
}

const char* searchOrderName(uint8_t order)
{
    static const char* const names[] = {"breadth first", "depth first",
                                        "random depth first", "optimal first",
                                        "random optimal depth first", "smallest heur first"};
    return order < std::size(names) ? names[order] : "";
}

const char* representationName(int32_t representation)
{
    static const char* const names[] = {"difference bound matrices", "minimal constraint systems",
                                        "bit state hashing", "convex hull approximation"};
    return representation >= 0 && representation < 4 ? names[representation] : "";
}

}  // namespace

OptionSettings& currentOptions()
{
    static OptionSettings record;
    return record;
}

bool sweeplineDisabledByEnvironment()
{
    return disableSweepline;
}

bool symmetryDisabledByEnvironment()
{
    return disableSymmetry;
}

std::string guessQueryFile(const std::string& modelFile)
{
    if (modelFile == "-") {
        return modelFile;
    }
    // Only the file's own name counts: a dot in a directory is no extension.
    const std::string::size_type slash = modelFile.find_last_of('/');
    // For "models/a.b.xml" the last dot is cut and the result is "models/a.b.q". In "dir.d/model"
    // the dot at 3 lies before the slash at 5, so no name is guessed.
    const std::string::size_type dot = modelFile.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return modelFile.substr(0, dot) + ".q";
}

void parseCommandLine(OptionSettings& record, int argc, const char* const* argv)
{
    const std::string program = argc > 0 && argv[0] ? fileNamePart(argv[0]) : std::string{};
    const po::options_description description = describeAllOptions(record);
    // The parsed options are kept in a variable because the map drops words that belong to no
    // option; collect_unrecognized recovers the file names from here.
    const po::parsed_options parsed = po::command_line_parser{argc, argv}.options(description).run();
    po::variables_map map;
    po::store(parsed, map);
    po::notify(map);

    const std::vector<std::string> files = po::collect_unrecognized(parsed.options, po::include_positional);
    if (files.size() == 1) {
        record.modelFile = files[0];
        record.queryFile = guessQueryFile(files[0]);
        if (record.queryFile.empty()) {
            refuseFiles(program, ": unrecognized file extension, can't guess the query file\n", false);
        }
    } else if (files.size() == 2) {
        record.modelFile = files[0];
        record.queryFile = files[1];
        record.queryFileGiven = true;
    } else {
        refuseFiles(program, ": invalid number of arguments\n", true);
    }
    // The file names are settled first, so a wrong number of files ends the process before
    // applyOptions can refuse a value.
    applyOptions(map, record);
}

void parseOptionString(OptionSettings& record, const std::string& text)
{
    parseTokens(record, po::split_unix(text, " \t", "'\"", "\\"));
}

void parseOptionPairs(OptionSettings& record, const std::vector<QUILL::option_t>& pairs)
{
    std::vector<std::string> tokens;
    tokens.reserve(2 * pairs.size());
    for (const QUILL::option_t& pair : pairs) {
        // The key is passed on as it stands, so it has to bring its own dashes: "--alpha" followed
        // by "0.1" parses as on a command line.
        tokens.push_back(pair.key);
        tokens.push_back(pair.value);
    }
    parseTokens(record, tokens);
}

std::ostream& printOptionSummary(const OptionSettings& record, std::ostream& out)
{
    static const char* const spaceNames[] = {"no", "conservative", "aggressive"};
    out << "Options for the verification:\n";
    out << "  Generating " << traceName(record) << "\n";
    out << "  Search order is " << searchOrderName(record.searchOrder) << "\n";
    out << "  Using " << (record.spaceOptimisation < 3 ? spaceNames[record.spaceOptimisation] : "extreme")
        << " space optimisation\n";
    if (record.reuseStatespace) {
        out << "  Using reuse optimisation\n";
    }
    out << "  Seed is " << record.seed << "\n";
    if (record.stateRepresentation == 2) {
        const uint32_t bits = record.hashTableBits;
        out << "  Hash table size for bit state hashing is ";
        // The table has 2^n bits, which is 2^(n-3) bytes: 12 prints 512 bytes, 13 prints 1 KB, 22
        // prints 512 KB and the default 27 prints 16 MB. The bounds on the shift counts keep a
        // record with an odd size from shifting by a negative or too large amount.
        if (bits <= 12) {
            out << (uint64_t{1} << (bits < 3 ? 0 : bits - 3)) << " bytes\n";
        } else if (bits <= 22) {
            out << (uint64_t{1} << (bits - 13)) << " KB\n";
        } else {
            out << (uint64_t{1} << (bits - 23 > 40 ? 40 : bits - 23)) << " MB\n";
        }
    }
    out << "  State space representation uses " << representationName(record.stateRepresentation);
    if (record.stateRepresentation > 0) {
        out << " with future testing";
    }
    out << "\n";
    out << "  Using " << (record.compressDiscrete ? "HashMap + Compress integers" : "HashMap + Copy integers")
        << " for discrete state storage\n";
    return out;
}

void printOptionHelp(std::ostream& out)
{
    // The description refers to the record its values are bound to, so both
    // live as long as the process.
    static OptionSettings defaults;
    static const po::options_description help = describeDisplayOptions(defaults);
    out << help;
}
