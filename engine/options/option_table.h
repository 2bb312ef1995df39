#ifndef ZORVEL_ENGINE_OPTIONS_OPTION_TABLE_H
#define ZORVEL_ENGINE_OPTIONS_OPTION_TABLE_H

// The option table shared by both programs, over Boost program_options. Each
// group is one options description (line length 80, minimum description
// length 40) built over a record: options "stored at once" are bound to the
// record's fields, so the parser writes them when it notifies the map. The
// bound switches (reuse-statespace, modest, nosummary, silence-progress,
// summary) are written on EVERY parse: true when given, false when not,
// whatever the record held. Every other option is read by `applyOptions` and
// changes the record only when given.
//
// A description refers to the record it was built over; the record must
// outlive it and every variables map stored from it.

#include "base/exceptions.h"
#include "engine/options/option_settings.h"

#include <boost/program_options.hpp>

#include <cstdint>
#include <string>

boost::program_options::options_description describeGeneralOptions(OptionSettings& record);
boost::program_options::options_description describeRandomizedOptions(OptionSettings& record);
boost::program_options::options_description describeHiddenOptions(OptionSettings& record);
boost::program_options::options_description describeGameOptions(OptionSettings& record);
boost::program_options::options_description describeStatisticalOptions(OptionSettings& record);
boost::program_options::options_description describeOutputOptions(OptionSettings& record);
boost::program_options::options_description describeMiscOptions(OptionSettings& record);

/// The parsing description "All": General, Randomized Options, SMC, DuEl,
/// Output, Miscellaneous, Hidden. It holds no help, version or stdc-version.
boost::program_options::options_description describeAllOptions(OptionSettings& record);
/// The help description "Display": help, version and stdc-version, then
/// General, Randomized Options, Output, Miscellaneous, SMC and DuEl.
boost::program_options::options_description describeDisplayOptions(OptionSettings& record);

/// Completes the record from a map that was stored from the parsing
/// description over the same record and notified (so the bound fields hold
/// their new values): clamps, checks, precedence and derived fields.
/// Refusals throw OptionsException; fields set by earlier steps keep their
/// new values. An unknown simulation format, and save-document without a
/// file name, write a line on standard error and end the process with 1.
void applyOptions(const boost::program_options::variables_map& map, OptionSettings& record);

/// "Invalid value <value> used for <what>", the refusal of one option value.
OptionsException invalidOptionValue(const std::string& what, int64_t value);
/// The same with the value written as an unsigned number.
OptionsException invalidUnsignedOptionValue(const std::string& what, uint64_t value);
/// The same with the value written as C's "%f" writes it.
OptionsException invalidRealOptionValue(const std::string& what, double value);

#endif
