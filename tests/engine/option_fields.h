#ifndef ZORVEL_TESTS_ENGINE_OPTION_FIELDS_H
#define ZORVEL_TESTS_ENGINE_OPTION_FIELDS_H

// Every field of an options record as "name" -> printed value, so that a
// test can state exactly which fields an option line changes.

#include "engine/options/option_settings.h"

#include <map>
#include <sstream>
#include <string>

namespace testing_options {

template <class T>
std::string printed(const T& value)
{
    std::ostringstream out;
    if constexpr (sizeof(T) == 1 && !std::is_same_v<T, bool>) {
        out << static_cast<int>(value);
    } else {
        out << std::boolalpha << value;
    }
    return out.str();
}

inline std::map<std::string, std::string> fieldsOf(const OptionSettings& r)
{
    std::map<std::string, std::string> fields;
#define FIELD(name, expression) fields[name] = printed(r.expression)
    FIELD("stateRepresentation", stateRepresentation);
    FIELD("exploration", exploration);
    FIELD("compressDiscrete", compressDiscrete);
    FIELD("searchOrder", searchOrder);
    FIELD("backwardsOrder", backwardsOrder);
    FIELD("gamePriority", gamePriority);
    FIELD("strategyGeneration", strategyGeneration);
    FIELD("strategyStore", strategyStore);
    FIELD("strategySizeLimit", strategySizeLimit);
    FIELD("learningMethod", learning.learningMethod);
    FIELD("learningFilter", learning.learningFilter);
    FIELD("goodRuns", learning.goodRuns);
    FIELD("totalRuns", learning.totalRuns);
    FIELD("runsPerState", learning.runsPerState);
    FIELD("evalRuns", learning.evalRuns);
    FIELD("maxIterations", learning.maxIterations);
    FIELD("resetNoBetter", learning.resetNoBetter);
    FIELD("maxImitation", learning.maxImitation);
    FIELD("maxResetLearning", learning.maxResetLearning);
    FIELD("randomSearchLimit", learning.randomSearchLimit);
    FIELD("deterministicSearchLimit", learning.deterministicSearchLimit);
    FIELD("indifferenceSmoothing", learning.indifferenceSmoothing);
    FIELD("qlearningAlpha", learning.qlearningAlpha);
    FIELD("splitUpperT", learning.splitUpperT);
    FIELD("splitLowerT", learning.splitLowerT);
    FIELD("splitKs", learning.splitKs);
    FIELD("splitFilterRate", learning.splitFilterRate);
    FIELD("splitFilterVal", learning.splitFilterVal);
    FIELD("discount", learning.discount);
    FIELD("indifferenceScale", learning.indifferenceScale);
    FIELD("parametricComparison", statistical.parametricComparison);
    FIELD("coverage", statistical.coverage);
    FIELD("lowerDelta", statistical.lowerDelta);
    FIELD("upperDelta", statistical.upperDelta);
    FIELD("discretization", statistical.discretization);
    FIELD("alpha", statistical.alpha);
    FIELD("beta", statistical.beta);
    FIELD("epsilon", statistical.epsilon);
    FIELD("u0", statistical.u0);
    FIELD("u1", statistical.u1);
    FIELD("truncationError", statistical.truncationError);
    FIELD("truncationTimeError", statistical.truncationTimeError);
    FIELD("histogramBarWidth", statistical.histogramBarWidth);
    FIELD("histogramBarCount", statistical.histogramBarCount);
    FIELD("resolution", statistical.resolution);
    FIELD("probabilityLog", statistical.probabilityLog);
    FIELD("samplingTime", statistical.samplingTime);
    FIELD("simulationFormat", statistical.simulationFormat);
    FIELD("randHeuristic", randomized.randHeuristic);
    FIELD("randDepth", randomized.randDepth);
    FIELD("randTimeout", randomized.randTimeout);
    FIELD("traceKind", traceKind);
    FIELD("optimality", optimality);
    FIELD("spaceOptimisation", spaceOptimisation);
    FIELD("hashTableBits", hashTableBits);
    FIELD("warnings", warnings);
    FIELD("reuseStatespace", reuseStatespace);
    FIELD("extrapolation", extrapolation);
    FIELD("saveDocument", saveDocument);
    FIELD("modest", modest);
    FIELD("noSummary", noSummary);
    FIELD("queryIndex", queryIndex);
    FIELD("symbolicTraces", symbolicTraces);
    FIELD("preStable", preStable);
    FIELD("traceFiles", traceFiles);
    FIELD("tracePrefix", tracePrefix);
    FIELD("silenceProgress", silenceProgress);
    FIELD("summary", summary);
    FIELD("seed", seed);
    FIELD("oldSyntax", oldSyntax);
    FIELD("modelFile", modelFile);
    FIELD("queryFile", queryFile);
    FIELD("fmuPath", fmuPath);
    FIELD("saveTrace", saveTrace);
    FIELD("saveTraceGiven", saveTraceGiven);
    FIELD("queryFileGiven", queryFileGiven);
    FIELD("testAlpha", testAlpha);
#undef FIELD
    return fields;
}

/// "name=value" for every field where `after` differs from `before`.
inline std::map<std::string, std::string> changedFields(const OptionSettings& before, const OptionSettings& after)
{
    std::map<std::string, std::string> changed;
    const auto old = fieldsOf(before);
    for (const auto& [name, value] : fieldsOf(after)) {
        if (old.at(name) != value) {
            changed[name] = value;
        }
    }
    return changed;
}

}  // namespace testing_options

#endif
