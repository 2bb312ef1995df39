#ifndef ZORVEL_VERIFIER_QUERY_OPTIONS_H
#define ZORVEL_VERIFIER_QUERY_OPTIONS_H

// The options one query runs with: the command-line record, then the model's
// options, then the query's own, then the command line once more. Each pass
// sets what its input names and turns off every switch its input does not
// name, so a valued option from the command line always wins, one not given
// there comes from the query, else the model, else the default, and a switch
// is on only when the command line names it.
//
// Where files are written is never taken from the model: every file
// destination of the query's record is the command line's.

#include "engine/options/option_settings.h"

#include <string>
#include <vector>

namespace QUILL {
struct option_t;
}

OptionSettings layerQueryOptions(const OptionSettings& commandLine, const std::vector<QUILL::option_t>& modelOptions,
                                 const std::vector<QUILL::option_t>& queryOptions, int argc,
                                 const char* const* argv);

/// Copies the file destinations (document, trace files, XML traces, FMU
/// folder, statistical log) of `from` into `into`.
void keepFileDestinations(const OptionSettings& from, OptionSettings& into);

#endif
