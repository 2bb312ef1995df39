#ifndef ZORVEL_ENGINE_OPTIONS_OPTION_PARSING_H
#define ZORVEL_ENGINE_OPTIONS_OPTION_PARSING_H

// The three ways option text reaches an options record: the verifier's
// command line, the server's option line and the option pairs stored in
// models and queries. Each parses with the parsing description over the
// record (so the bound switches are rewritten: false unless named), stores,
// notifies and then runs `applyOptions`. Boost program_options errors (an
// unknown option, a malformed value, an ambiguous abbreviation, a repeated
// option) reach the caller unchanged; the record may already hold what the
// parser stored before the error. Refused values are OptionsException.
//
// Also here: the option summary, the help text, the process-wide current
// options record and the environment switches read once at start-up.

#include "engine/options/option_settings.h"
#include "model/document/query.h"

#include <iosfwd>
#include <string>
#include <vector>

/// The verifier's command line: options, then one or two file names. One
/// name is the model, and the query file is guessed from the model file's
/// own name: everything from its last "." replaced by ".q" ("-" stays "-").
/// Two names are model and query file (queryFileGiven). A model file name
/// without "." and any other number of names end the process with status 1
/// after a message on standard error; the second waits for one character
/// ("Press ENTER to exit.") only when standard input is a terminal.
void parseCommandLine(OptionSettings& record, int argc, const char* const* argv);

/// The server's option line, split like a Unix command line (blanks and
/// tabs, quotes ' and ", escape \).
void parseOptionString(OptionSettings& record, const std::string& text);

/// Option pairs of a model or query: each contributes its key and then its
/// value as two words, in list order.
void parseOptionPairs(OptionSettings& record, const std::vector<QUILL::option_t>& pairs);

/// Writes the option summary, "Options for the verification:" and one line
/// per setting.
std::ostream& printOptionSummary(const OptionSettings& record, std::ostream& out);

/// Writes the help description (built once, over a default record) in the
/// layout of Boost program_options.
void printOptionHelp(std::ostream& out);

/// The query file guessed for a model file name, or empty when the file
/// name has no ".".
std::string guessQueryFile(const std::string& modelFile);

/// The process-wide current options record, built with the defaults at
/// start-up. The model checker copies the options of the query it prepares
/// into it; the server starts its options from it.
OptionSettings& currentOptions();

/// ZORVEL_DISABLE_SWEEPLINE and ZORVEL_DISABLE_SYMMETRY, present or not,
/// read once before main.
bool sweeplineDisabledByEnvironment();
bool symmetryDisabledByEnvironment();

#endif
