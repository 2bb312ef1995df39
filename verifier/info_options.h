#ifndef ZORVEL_VERIFIER_INFO_OPTIONS_H
#define ZORVEL_VERIFIER_INFO_OPTIONS_H

// The verifier's first pass over its command line: help, version and the C
// library version are answered at once (status 0) before anything is read;
// otherwise the whole command line is parsed into the options record. The
// program's own directory (then its "lib" subdirectory in front of it) is
// where external libraries of XML models are searched last.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

struct OptionSettings;

/// Answers -h, -v and --stdc-version (exiting with 0), else fills `record`
/// with parseCommandLine. Appends the program's "lib" directory and the
/// program's directory to `libraryPaths`.
void handleInfoOptions(OptionSettings& record, std::vector<std::filesystem::path>& libraryPaths, int argc,
                       const char* const* argv);

/// The help text of -h, for the program named `program`.
void printHelp(std::ostream& out, const std::string& program);

/// The version text of -v: version, build, feature switches and libraries.
void printVersion(std::ostream& out);

/// The directory the running program was started from.
std::filesystem::path programDirectory(const char* argv0);

#endif
