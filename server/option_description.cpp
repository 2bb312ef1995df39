// The option description: the options the client's option dialogue offers,
// with their kinds, choices, ranges, built-in defaults and current values.
#include "server/engine_session.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>

namespace {

// One selectable value: the code is what stands for it in the default and value attributes, the
// display text is what accompanies it. Both are pointers to text that must outlive the write,
// which string literals do.
struct Choice
{
    const char* code;
    const char* display;
};

// Shared by the choice options and by the one choice that is a parameter inside a group. The list
// is read during the call and not kept, so a braced list at the call is enough. The texts go into
// single-quoted attributes as they are, so they must hold no apostrophe, ampersand or angle
// bracket.
void writeChoices(std::ostream& out, std::initializer_list<Choice> choices)
{
    for (const Choice& c : choices) {
        out << "<choice name='" << c.code << "' display='" << c.display << "'/>";
    }
}

// Codes are written as numbers, also those kept in one-byte fields.
void writeChoiceOption(std::ostream& out, const char* name, const char* display, int64_t builtIn, int64_t current,
                       std::initializer_list<Choice> choices)
{
    // The opening tag stays open here so that the choices become its children; the closing tag
    // follows them. The current value is written even when no listed choice has that code.
    out << "<option name='" << name << "' type='choice' default='" << builtIn << "' value='" << current
        << "' display='" << display << "'>";
    writeChoices(out, choices);
    out << "</option>";
}

// The bounds are passed as text and only printed: neither number is compared with them here.
// Taking int64_t lets integer settings of different widths share this one function.
void writeInteger(std::ostream& out, const char* name, const char* display, const char* rangeMin, const char* rangeMax,
                  int64_t builtIn, int64_t current)
{
    out << "<parameter name='" << name << "' display='" << display << "' type='integer' rangemin='" << rangeMin
        << "' rangemax='" << rangeMax << "' default='" << builtIn << "' value='" << current << "'/>";
}

// Bounds are text so that 1e-99 appears exactly as typed, while the two values follow the stream's
// number format. With default formatting 0.05 stays 0.05, but 1234567 becomes 1.23457e+06, so a
// caller that has changed the stream's precision changes this output too.
void writeDecimal(std::ostream& out, const char* name, const char* display, const char* rangeMin, const char* rangeMax,
                  double builtIn, double current)
{
    out << "<parameter name='" << name << "' display='" << display << "' type='decimal' rangemin='" << rangeMin
        << "' rangemax='" << rangeMax << "' default='" << builtIn << "' value='" << current
        << "' fracmin='1' fracmax='9'/>";
}

// -1 none, 0 some, 1 shortest, 2 any other optimal trace.
int64_t diagnosticCode(const OptionSettings& record)
{
    // Two fields of the record fold into one code. The trace kind decides first, and the
    // optimality counts only for kinds other than 0 and 1: kind 0 gives -1 whatever the optimality
    // is, while kind 2 gives 1 with optimality 3 and 2 with any other.
    switch (record.traceKind) {
    case 0: return -1;
    case 1: return 0;
    default: return record.optimality == 3 ? 1 : 2;
    }
}

// Here and in the two groups below, d holds the built-in defaults and v the current values, and
// every call must name the same field in both. The learning filter and the learning method also
// live in this record, but they are choices and are written as options of their own by the caller.
void writeLearning(std::ostream& out, const LearningSettings& d, const LearningSettings& v)
{
    out << "<option name='learning' type='parameterset' display='m_option_learning'>";
    writeInteger(out, "--good-runs", "m_option_successful_runs", "1", "1000000", d.goodRuns, v.goodRuns);
    writeInteger(out, "--total-runs", "m_option_max_runs", "1", "1000000", d.totalRuns, v.totalRuns);
    writeInteger(out, "--runs-pr-state", "m_option_good_runs", "1", "1000000", d.runsPerState, v.runsPerState);
    writeInteger(out, "--eval-runs", "m_option_evaluate_runs", "1", "1000000", d.evalRuns, v.evalRuns);
    writeInteger(out, "--max-iterations", "m_option_max_iterations", "1", "1000000", d.maxIterations,
                 v.maxIterations);
    writeInteger(out, "--max-imitation", "m_option_imitation_iterations", "1", "1000000", d.maxImitation,
                 v.maxImitation);
    writeInteger(out, "--reset-no-better", "m_option_reset_no_better", "1", "1000000", d.resetNoBetter,
                 v.resetNoBetter);
    writeInteger(out, "--max-reset-learning", "m_option_max_reset_learning", "1", "1000000", d.maxResetLearning,
                 v.maxResetLearning);
    writeInteger(out, "--qlearning-alpha", "m_option_q_learning_rate", "1", "1000000", d.qlearningAlpha,
                 v.qlearningAlpha);
    // The two ranges meet at 1, so values inside them never put the lower threshold above the
    // upper one.
    writeDecimal(out, "--split-upper-t", "m_option_learning_upper_t", "1", "1000000", d.splitUpperT, v.splitUpperT);
    writeDecimal(out, "--split-lower-t", "m_option_learning_lower_t", "0", "1", d.splitLowerT, v.splitLowerT);
    // A lower bound of 1e-99 keeps zero itself out of the stated range while leaving practically
    // every positive value in; the limits further down start at a plain 0 and so admit it.
    writeDecimal(out, "--split-ks", "m_option_learning_ks_val", "1e-99", "1", d.splitKs, v.splitKs);
    writeDecimal(out, "--split-filter-rate", "m_option_filter_rate", "1e-99", "1", d.splitFilterRate,
                 v.splitFilterRate);
    writeDecimal(out, "--split-filter-val", "m_option_filter_val", "1e-99", "1", d.splitFilterVal, v.splitFilterVal);
    writeDecimal(out, "--discount", "m_option_discount", "1e-99", "1", d.discount, v.discount);
    writeDecimal(out, "--random-search-limit", "m_option_randlim", "0", "1", d.randomSearchLimit,
                 v.randomSearchLimit);
    writeDecimal(out, "--deterministic-search-limit", "m_option_detlim", "0", "1", d.deterministicSearchLimit,
                 v.deterministicSearchLimit);
    writeDecimal(out, "--indifference-scale", "m_option_indefference", "0", "1", d.indifferenceScale,
                 v.indifferenceScale);
    // The upper bound of 2000000000 still fits a signed 32-bit integer, whose largest value is
    // 2147483647.
    writeInteger(out, "--indifference-smoothing", "m_option_indef_smoothing", "1", "2000000000",
                 d.indifferenceSmoothing, v.indifferenceSmoothing);
    out << "</option>";
}

// Same layout as the learning group: one parameter set whose children are written in a fixed order
// between its opening and closing tags.
void writeStatistical(std::ostream& out, const StatisticalSettings& d, const StatisticalSettings& v)
{
    out << "<option name='statistical' type='parameterset' display='m_option_statistical'>";
    writeDecimal(out, "--lower-delta", "m_option_delta_minus", "1e-99", "1", d.lowerDelta, v.lowerDelta);
    writeDecimal(out, "--upper-delta", "m_option_delta_plus", "1e-99", "1", d.upperDelta, v.upperDelta);
    writeDecimal(out, "--alpha", "m_option_alpha", "1e-99", "1", d.alpha, v.alpha);
    writeDecimal(out, "--beta", "m_option_beta", "1e-99", "1", d.beta, v.beta);
    writeDecimal(out, "--epsilon", "m_option_epsilon", "1e-99", "1", d.epsilon, v.epsilon);
    // Unlike the four probabilities-style bounds above, which end at 1, these two reach up to
    // 1e99.
    writeDecimal(out, "--u0", "m_option_u0", "1e-99", "1e99", d.u0, v.u0);
    writeDecimal(out, "--u1", "m_option_u1", "1e-99", "1e99", d.u1, v.u1);
    writeDecimal(out, "--histogram-bar-width", "m_option_bucket_width", "0", "1e9", d.histogramBarWidth,
                 v.histogramBarWidth);
    writeInteger(out, "--histogram-bar-count", "m_option_bucket_count", "0", "2000", d.histogramBarCount,
                 v.histogramBarCount);
    writeInteger(out, "--resolution", "m_option_resolution", "256", "20000", d.resolution, v.resolution);
    // The range starts above zero here, whereas the two truncation errors that follow may be
    // exactly 0.
    writeDecimal(out, "--discretization", "m_option_dt", "1e-10", "1e6", d.discretization, v.discretization);
    writeDecimal(out, "--truncation-error", "m_option_trunc_error", "0", "1e6", d.truncationError,
                 v.truncationError);
    writeDecimal(out, "--truncation-time-error", "m_option_trunc_time_error", "0", "1e6", d.truncationTimeError,
                 v.truncationTimeError);
    out << "</option>";
}

// This group mixes a choice with two integers. The choice has to be a parameter element inside the
// set, so it is written by hand instead of through writeChoiceOption, which would produce an
// option element.
void writeRandomized(std::ostream& out, const RandomizedSettings& d, const RandomizedSettings& v)
{
    out << "<option name='randomized' type='parameterset' display='m_option_randomized_param'>";
    // The heuristic shows the current choice as its default too.
    out << "<parameter name='--rand-heur' type='choice' default='" << v.randHeuristic << "' value='"
        << v.randHeuristic << "' display='m_option_rand_heur'>";
    // These become children of the parameter opened just above, which must therefore be closed
    // before the integers are written.
    writeChoices(out, {{"0", "m_option_RET"},
                       {"1", "m_option_RLC"},
                       {"2", "m_option_RLC_A"},
                       {"3", "m_option_tokenized"},
                       {"4", "m_option_semantic"}});
    out << "</parameter>";
    writeInteger(out, "--rdepth", "m_option_rand_depth", "1", "2000000000", d.randDepth, v.randDepth);
    writeInteger(out, "--rtimeout", "m_option_rand_timeout", "1", "2000000000", d.randTimeout, v.randTimeout);
    out << "</option>";
}

}  // namespace

// Writes the whole description in one pass: the choice options first, then the three parameter
// sets, all inside one server element. It changes neither record and adds no line break or flush,
// so ending the line is left to the caller, who gets the same stream back.
std::ostream& engine_session::writeOptionsInfo(std::ostream& out) const
{
    const OptionSettings& d = defaults;
    const OptionSettings& v = settings;
    out << "<?xml version='1.0' encoding='UTF-8'?><server>";
    writeChoiceOption(out, "--search-order", "m_option_searchOrder", d.searchOrder, v.searchOrder,
                      {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}, {"2", "m_option_randomDepthFirst"}});
    // The exploration shows the current choice as its default too.
    writeChoiceOption(out, "--exploration", "m_option_exploration", v.exploration, v.exploration,
                      {{"0", "m_option_exhaustive"}, {"1", "m_option_randomized"}});
    // The record's number is the code itself here, so renumbering the setting means changing this
    // list as well.
    writeChoiceOption(out, "--statespace-consumption", "m_option_reduction", d.spaceOptimisation, v.spaceOptimisation,
                      {{"0", "m_option_none"},
                       {"1", "m_option_conservative"},
                       {"2", "m_option_aggressive"},
                       {"3", "m_option_extreme"}});
    writeChoiceOption(out, "--state-representation", "m_option_representation", d.stateRepresentation,
                      v.stateRepresentation,
                      {{"0", "m_option_DBM"},
                       {"1", "m_option_compact"},
                       {"2", "m_option_underApproximation"},
                       {"3", "m_option_overApproximation"}});
    // Both records go through diagnosticCode, because no single field holds this setting. Defaults
    // with trace kind 0 and current settings with kind 1 give default='-1' and value='0'.
    writeChoiceOption(out, "--diagnostic", "m_option_trace", diagnosticCode(d), diagnosticCode(v),
                      {{"-1", "m_option_none"},
                       {"0", "m_option_some"},
                       {"1", "m_option_shortest"},
                       {"2", "m_option_fastest"}});
    writeChoiceOption(out, "--backwards-order", "m_option_duel_backwardSearchOrder", d.backwardsOrder,
                      v.backwardsOrder, {{"0", "m_option_breadthFirst"}, {"1", "m_option_depthFirst"}});
    writeChoiceOption(out, "--priority-order", "m_option_duel_searchPriority", d.gamePriority, v.gamePriority,
                      {{"0", "m_option_automatic"},
                       {"1", "m_option_duel_mixed"},
                       {"2", "m_option_duel_forwardFirst"},
                       {"3", "m_option_duel_backwardFirst"},
                       {"4", "m_option_duel_alternate"}});
    // Codes start at -1, so the setting has to reach the writer as a signed number.
    writeChoiceOption(out, "--generate-strategy", "m_option_strategy", d.strategyGeneration, v.strategyGeneration,
                      {{"-1", "m_option_none"},
                       {"0", "m_option_some_strategy"},
                       {"1", "m_option_winning"},
                       {"2", "m_option_all_winning"}});
    writeChoiceOption(out, "--extrapolation", "m_option_extrapolation", d.extrapolation, v.extrapolation,
                      {{"0", "m_option_automatic"},
                       {"1", "m_option_none"},
                       {"2", "m_option_difference"},
                       {"3", "m_option_local"},
                       {"4", "m_option_lowerUpper"}});
    // The code is the table size as a power of two in bits: 2^25 bits are 4 MB and 2^32 bits are
    // 512 MB. The steps are uneven, so 26, 28 and 30 have no entry.
    writeChoiceOption(out, "--hashtable-size", "m_option_hashSize", d.hashTableBits, v.hashTableBits,
                      {{"25", "4MB"}, {"27", "16MB"}, {"29", "64MB"}, {"31", "256MB"}, {"32", "512MB"}});
    // The cast gives the filter's numeric value, which the codes must match. Entries appear in the
    // order listed, 2 before 0 and 1, so a position in the list says nothing about the code.
    writeChoiceOption(out, "--filter", "m_option_learnFilter", static_cast<int64_t>(d.learning.learningFilter),
                      static_cast<int64_t>(v.learning.learningFilter),
                      {{"2", "m_option_globalFilter"}, {"0", "m_option_localFilter"}, {"1", "m_option_sweepFilter"}});
    // Another list starting at -1; codes 0 to 5 follow in order.
    writeChoiceOption(out, "--learning-method", "m_option_learnMethod", d.learning.learningMethod,
                      v.learning.learningMethod,
                      {{"-1", "m_option_externalLearningMethod"},
                       {"0", "m_option_coVarianceLearnMethod"},
                       {"1", "m_option_splittingLearnMethod"},
                       {"2", "m_option_regressionLearnMethod"},
                       {"3", "m_option_naiveLearnMethod"},
                       {"4", "m_option_QLearnMethod"},
                       {"5", "m_option_graphLearnMethod"}});
    // Each group gets the matching part of both records, defaults first. Swapping the two would
    // still compile, but would exchange the default and value attributes.
    writeLearning(out, d.learning, v.learning);
    writeStatistical(out, d.statistical, v.statistical);
    writeRandomized(out, d.randomized, v.randomized);
    // Closes the element opened together with the XML declaration; without it the text would not
    // be well-formed.
    out << "</server>";
    return out;
}
