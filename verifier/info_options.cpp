/*
 * Answers the options that only print information and finds the program's own directory.
 * handleInfoOptions is the entry point: it adds the library search paths, then scans the command
 * line for the information options. If one is present, its text goes to standard output and the
 * process exits there. Otherwise the untouched arguments go on to parseCommandLine, which fills
 * the caller's option record.
 */
#include "verifier/info_options.h"

#include "base/version.h"
#include "engine/options/option_parsing.h"
#include "verifier/diagnostics.h"

#include <boost/program_options.hpp>
#include <boost/version.hpp>
#include <libxml/xmlversion.h>
#include <linear.h>
#include <xxhash.h>

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace po = boost::program_options;

namespace {

// Cuts after the last slash: "/usr/bin/verifier" has it at index 8, so the result is "verifier". A
// path without a slash comes back whole, and one ending in a slash gives an empty string.
std::string fileNamePart(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::filesystem::path programDirectory(const char* argv0)
{
    // The program may have been found through PATH, leaving argv[0] without
    // a directory.
    std::error_code error;
    // Passing an error code makes a failed read fall through to argv0 instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.has_parent_path())
        return self.parent_path();
    const std::filesystem::path given{argv0 != nullptr ? argv0 : ""};
    // "bin/verifier" yields "bin"; a bare "verifier" or a null argv0 has no parent and yields ".".
    return given.has_parent_path() ? given.parent_path() : std::filesystem::path{"."};
}

void printHelp(std::ostream& out, const std::string& program)
{
    out << "Usage: " << program << " [OPTION]... MODEL QUERY\n"
        << "where MODEL is a model file and QUERY is a query file.\n"
        << "If QUERY is missing it will be guessed.\n";
    printOptionHelp(out);
    out << "\nThe ordering of options is significant.\n"
        << "\nEnvironment variables:\n"
        << "  ZORVEL_DUMP_STATE          output a state satisfying the property.\n"
        << "  ZORVEL_DISABLE_SWEEPLINE   disable sweepline method\n"
        << "  ZORVEL_DISABLE_OPTIMISER   disable peephole optimiser\n"
        << "  ZORVEL_DISABLE_SYMMETRY    disable symmetry reduction\n"
        << "  ZORVEL_COMPILE_ONLY        write compiled model to stdout and stop\n"
        << "  ZORVEL_OLD_SYNTAX          use ZORVEL 3.4 syntax\n"
        << "\nThe value of these variables does not matter. Defining them is\n"
        << "enough to activate the feature in question.\n";
}

void printVersion(std::ostream& out)
{
    // Asked of the linked xxHash at run time, whereas the other library versions below are header
    // macros fixed at compile time. The arithmetic unpacks decimal fields: a BOOST_VERSION of
    // 107400 prints as 1.74.0, and an xxHash number of 802 as 0.8.2.
    const unsigned xxh = XXH_versionNumber();
    out << base::productName << " " << base::productVersion << " -- verifier.\n"
        << "Built " << __DATE__ << " with "
#if defined(__clang__)
        << "clang " << __clang_major__ << "." << __clang_minor__
#elif defined(__GNUC__)
        << "gcc " << __GNUC__ << "." << __GNUC_MINOR__
#else
        << "an unknown compiler"
#endif
#ifdef NDEBUG
        << ", assertions off"
#else
        << ", assertions on"
#endif
#ifdef ZORVEL_DEBUG_BUILD
        << ", debug checks on"
#endif
        << ".\n"
        << "Libraries: Boost " << BOOST_VERSION / 100000 << "." << BOOST_VERSION / 100 % 1000 << "."
        << BOOST_VERSION % 100 << ", libxml2 " << LIBXML_DOTTED_VERSION << ", xxHash " << xxh / 10000 << "."
        << xxh / 100 % 100 << "." << xxh % 100 << ", LIBLINEAR " << LIBLINEAR_VERSION / 100 << "."
        << LIBLINEAR_VERSION % 100 << ", libffi.\n";
}

void handleInfoOptions(OptionSettings& record, std::vector<std::filesystem::path>& libraryPaths, int argc,
                       const char* const* argv)
{
    po::options_description info;
    info.add_options()
        ("help,h", "produce help message")
        ("version,v", "Show version number.")
        ("stdc-version", "display the used Standard C library version information.");

    const std::filesystem::path directory = programDirectory(argc > 0 ? argv[0] : nullptr);
    // Appended after any paths the caller already holds, with "lib" ahead of the program's
    // directory.
    libraryPaths.push_back(directory / "lib");
    libraryPaths.push_back(directory);

    po::variables_map map;
    // Unregistered options must be tolerated here, since this parser knows just three; without
    // that, an ordinary verification option would throw before parseCommandLine saw it.
    po::store(po::command_line_parser{argc, argv}.options(info).allow_unregistered().run(), map);
    // Help is tested first, so it wins when given together with version.
    if (map.count("help")) {
        printHelp(std::cout, fileNamePart(argc > 0 && argv[0] ? argv[0] : "verifier"));
        // The exit status reports whether standardOutputWritten succeeded. std::exit does not
        // unwind the stack, so destructors of locals here and in callers do not run.
        std::exit(standardOutputWritten() ? 0 : 1);
    }
    if (map.count("version")) {
        printVersion(std::cout);
        std::exit(standardOutputWritten() ? 0 : 1);
    }
    if (map.count("stdc-version")) {
        std::cout << "MSVCRT " << 7 << "." << 0 << "\n";
        std::exit(standardOutputWritten() ? 0 : 1);
    }
    parseCommandLine(record, argc, argv);
}
