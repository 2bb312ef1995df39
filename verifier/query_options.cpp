/*
 * Builds one query's options on a copy of the command-line record, each parse overwriting what the
 * pass before it left. The file destinations are restored last, so that no earlier pass decides
 * where files go.
 */
#include "verifier/query_options.h"

#include "engine/options/option_parsing.h"
#include "model/document/query.h"

OptionSettings layerQueryOptions(const OptionSettings& commandLine, const std::vector<QUILL::option_t>& modelOptions,
                                 const std::vector<QUILL::option_t>& queryOptions, int argc,
                                 const char* const* argv)
{
    OptionSettings record = commandLine;
    parseOptionPairs(record, modelOptions);
    parseOptionPairs(record, queryOptions);
    parseCommandLine(record, argc, argv);
    // A model names what to check, not where the verifier writes.
    keepFileDestinations(commandLine, record);
    return record;
}

void keepFileDestinations(const OptionSettings& from, OptionSettings& into)
{
    // A new option that names an output file must be copied here too, or a model could set it.
    into.saveDocument = from.saveDocument;
    into.tracePrefix = from.tracePrefix;
    into.traceFiles = from.traceFiles;
    into.saveTrace = from.saveTrace;
    into.saveTraceGiven = from.saveTraceGiven;
    into.fmuPath = from.fmuPath;
    into.statistical.probabilityLog = from.statistical.probabilityLog;
}
