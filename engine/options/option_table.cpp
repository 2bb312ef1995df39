/*
 * Declares the options in groups and turns a parsed option map into checked fields of an
 * OptionSettings record. Options bound to a field are written by po::notify; the others stay in
 * the map until applyOptions reads them, so applyOptions has to run after notify. It clamps some
 * bound values, range-checks the rest and leaves the limits on runs and probabilities to
 * checkRunSettings. A refusal is thrown as OptionsException and does not undo fields stored before
 * it. The groups are joined twice: with the hidden one for parsing, without it for display.
 */
#include "engine/options/option_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace po = boost::program_options;

namespace {

// Both widths count characters of the help text: the full line, and the least room kept for the
// description column. Boost asserts that the second is smaller than the first less one, so they
// have to be changed together.
constexpr unsigned lineLength = 80;
constexpr unsigned minDescriptionLength = 40;

po::options_description group(const char* caption)
{
    return po::options_description{caption, lineLength, minDescriptionLength};
}

// An option with a default value is in the map even when nobody typed it, and bool_switch has the
// default false. This test therefore tells something only about options declared without a
// default, and the switches are read from their bound fields instead.
bool given(const po::variables_map& map, const char* name)
{
    return map.count(name) > 0;
}

// The option has to be present and declared with po::value<int>(). For an absent name or another
// declared type, as<int>() throws boost::bad_any_cast, so callers test given first.
int integer(const po::variables_map& map, const char* name)
{
    return map[name].as<int>();
}

/// A count read signed, so that a negative value is refused as written
/// instead of wrapping to a huge unsigned one; stored when at least `least`.
template <class Field>
void readCount(const po::variables_map& map, const char* name, Field& field, int64_t least)
{
    if (!given(map, name)) {
        return;
    }
    const int64_t value = map[name].as<int64_t>();
    // The callers pass a least value of 0 or more, so the cast to unsigned is reached by
    // non-negative values alone. The upper test depends on the field: 4294967296 is refused for
    // the 32-bit rdepth, and 2147483648 for the signed rtimeout. An absent option has already
    // returned with the field untouched.
    if (value < least || static_cast<uint64_t>(value) > std::numeric_limits<Field>::max()) {
        throw invalidOptionValue(std::string{"--"} + name, value);
    }
    field = static_cast<Field>(value);
}

/// The shortest text that reads back as the value: 1e-300, nan, -1, 0.5.
std::string realText(double value)
{
    char text[64];
    // std::to_chars writes no terminating zero, so the string is built from the returned end. The
    // shortest form of a double takes at most 24 characters, which leaves the buffer ample room.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string{text, end};
}

/// "Invalid value <value> used for <what>", the value as realText writes it.
OptionsException invalidValue(const std::string& what, double value)
{
    return OptionsException{"Invalid value " + realText(value) + " used for " + what};
}

/// A probability that a statistical checker works with: strictly between 0
/// and 1, and far enough from 0 that 1 - p is still below 1 (the confidence
/// of a smaller one rounds to 1, and the interval functions find no root).
bool isUsableProbability(double p)
{
    // Near 1 the doubles lie about 1.1e-16 apart, so 1 - 1e-17 rounds to 1 and 1e-17 is refused,
    // while 1e-16 still passes. A NaN fails the first comparison.
    return p > 0.0 && p < 1.0 && 1.0 - p < 1.0;
}

double clampReal(double value, double low, double high)
{
    // std::clamp requires low not to exceed high, which holds for the constant bounds passed in
    // here. Where the upper bound is the largest double, an infinite value becomes that finite
    // one.
    return std::clamp(value, low, high);
}

/// Round to the nearest integer, halves away from zero. Values beyond the
/// 32-bit range stay at its ends, so no outside number can overflow the
/// conversion; a NaN keeps the field as it was.
void roundInto(double value, int32_t& field)
{
    if (std::isnan(value)) {
        return;
    }
    // Rounding comes before the range tests, so they see the number that would be stored: 2.5
    // becomes 3, -2.5 becomes -3, and 1e12 ends at 2147483647.
    const double rounded = std::round(value);
    if (rounded <= std::numeric_limits<int32_t>::min()) {
        field = std::numeric_limits<int32_t>::min();
    } else if (rounded >= std::numeric_limits<int32_t>::max()) {
        field = std::numeric_limits<int32_t>::max();
    } else {
        field = static_cast<int32_t>(rounded);
    }
}

}  // namespace

// The signed parameter keeps a negative number readable in the message, as in "Invalid value -3
// used for hash table size". Values of an unsigned field go through the next function, where the
// upper half of the range would not turn negative.
OptionsException invalidOptionValue(const std::string& what, int64_t value)
{
    return OptionsException{"Invalid value " + std::to_string(value) + " used for " + what};
}

OptionsException invalidUnsignedOptionValue(const std::string& what, uint64_t value)
{
    return OptionsException{"Invalid value " + std::to_string(value) + " used for " + what};
}

OptionsException invalidRealOptionValue(const std::string& what, double value)
{
    // The longest "%f" text of a double has a sign, 309 digits, a point and 6 decimals, 317
    // characters in all, so it fits with its terminating zero. The fixed format shows 0.7 as
    // 0.700000, unlike realText.
    char text[328];
    std::snprintf(text, sizeof text, "%f", value);
    return OptionsException{"Invalid value " + std::string{text} + " used for " + what};
}

// The returned description points into the record through its switches, so the record has to
// outlive it. The options declared with a plain po::value<int>() write nothing by themselves;
// applyOptions fetches and checks them. An option added here in that style has no effect until it
// is read there.
po::options_description describeGeneralOptions(OptionSettings& record)
{
    po::options_description options = group("General");
    // The help names the size held by the record passed in, which is 27 for a default one. Boost
    // copies the description text, so this local string may end with the function.
    const std::string hashHelp =
        "Set hash table size for bit state hashing to 2**n bits\n(default = " + std::to_string(record.hashTableBits) + ")";
    // clang-format off
    options.add_options()
        ("query-index", po::value<int>(),
         "Index of query to verify. If not specified, all queries are verified.")
        ("hashtable-size,H", po::value<int>(), hashHelp.c_str())
        ("extrapolation,n", po::value<int>(),
         "<0|1|2|3|4>\nSelect extrapolation operator (default 0):\n 0:\tAutomatic,\n 1:\tNo extrapolation (use with care),\n 2:\tDifference extrapolation,\n 3:\tLocation based extrapolation,\n 4:\tLower/upper (LU) extrapolation")
        ("diagnostic,t", po::value<int>(),
         "<0|1|2>\nGenerate diagnostic information on standard output.\n 0:\tSome trace\n 1:\tShortest trace (disables reuse)\n 2:\tFastest trace (disables reuse)")
        ("search-order,o", po::value<int>(),
         "<0|1|2|3|4>\nSelect search order.  Only 0 and 1 for DUEL properties.\n 0:\tBreadth first (short-hand -b)\n 1:\tDepth first (short-hand -d)\n 2:\tRandom depth first\n 3:\tOptimal first (requires -t1 or -t2)\n 4:\tRandom optimal depth first (requires -t1 or -t2)")
        ("exploration", po::value<int>(),
         "<0|1>\nState space exploration (default 0):\n 0:\tExhaustive (based on symbolic techniques),\n 1:\tRandomized heuristics (based on concrete states)")
        ("state-representation", po::value<int>(),
         "<0|1|2|3>\nSymbolic state (zone) representation (default 1):\n 0:\tDifference Bound Matrix (DBM, short-hand -C),\n 1:\tcompact DBM (uses less space but more time than plain DBM),\n 2:\tbit-state hashing under-approximation (short-hand -Z),\n 3:\tconvex-hull over-approximation (short-hand -A).")
        ("discrete-representation", po::value<int>(),
         "<0|1>\nDiscrete state (location and integer) representation:\n 0:\thashmap with compression,\n 1:\thashmap with raw copy")
        ("statespace-consumption,S", po::value<int>(),
         "<0|1|2|3>\nReduce memory space consumption (default 1):\n 0:\tno optimizations,\n 1:\tconservative,\n 2:\taggressive,\n 3:\textreme")
        ("reuse-statespace,T", po::bool_switch(&record.reuseStatespace),
         "Reuse state space when several properties are examined.")
        ("modest,M", po::bool_switch(&record.modest),
         "activate Modest semantics for updates.")
        ("random-semantics", po::value<int>(),
         "<0|1>\n   Semantics for random in ConcSim\n 0: Based on syntactic model structure\n 1: Use probability distributions defined in model");
    // clang-format on
    return options;
}

// Nothing is bound here, hence the unnamed parameter; it keeps the signature equal to that of the
// other groups. The two limits are declared as int64_t because readCount fetches that type, and a
// different one would make its as<int64_t>() throw.
po::options_description describeRandomizedOptions(OptionSettings&)
{
    po::options_description options = group("Randomized Options");
    // clang-format off
    options.add_options()
        ("rand-heur", po::value<int>(),
         "<0|1|2|3|4>\nRandomized heuristic (default 0):\n 0:\trandom enabled transition (RET, targets rare events),\n 1:\trandom least coverage (RLC, targets unexplored edges),\n 2:\trandom least coverage accumulative (RLC-A, w/o coverage reset),\n 3:\ttokenized (experimental),\n 4:\tsemantic (SEM, uses uniform delay distribution for all delays).")
        ("rdepth", po::value<int64_t>(), "maximum random walk depth.")
        ("rtimeout", po::value<int64_t>(), "timeout in seconds (default: 300).");
    // clang-format on
    return options;
}

// These options take no value, and applyOptions looks just at their presence. A name such as ",b"
// has no long form, so Boost files it in the map under "-b", dash included, and that is the key to
// ask for.
po::options_description describeHiddenOptions(OptionSettings&)
{
    po::options_description options = group("Hidden");
    // clang-format off
    options.add_options()
        ("convex-hull,A", "Use convex-hull approximation.")
        ("disable-memory-reduction,C", "Disable most memory reduction techniques.")
        ("bit-state-hashing,Z", "Use bit-state hashing")
        (",b", "Breadth first search")
        (",d", "Depth first search");
    // clang-format on
    return options;
}

// The real-valued settings are bound to the learning block and clamped later, while the counts are
// read as int64_t so that readCount can refuse a negative one. A bound option without a default
// leaves its field alone when it is not given, so values from an earlier application carry over to
// the next.
po::options_description describeGameOptions(OptionSettings& record)
{
    po::options_description options = group("DuEl");
    LearningSettings& learning = record.learning;
    // clang-format off
    options.add_options()
        ("backwards-order", po::value<int>(),
         "<0|1>\n\t0: Breadth first\n\t1: Depth first (default)")
        ("priority-order", po::value<int>(),
         " <0|1|2|3|4>\n  0: Automatic (default); reachability = -o0O1F3; safety = -o0O0F2\n  1: Mixed search, i.e., one queue\n  2: Forward first\n  3: Backward first\n  4: Alternate forward/backward")
        ("strategy-store", po::value<int>(),
         "<0|1> store (DUEL) strategies using\n   0: federations\n   1: CDDs (default)")
        ("generate-strategy", po::value<int>(),
         "Generate strategies (DUEL)\n1 and 2: no E<> control: or time optimal properties.\n  0: Some strategy\n  1: All winning actions of the current result (the search ends as soon\n\tas the initial state is known to be losing or winning)\n  2: All winning actions of all the states (explore them all)")
        ("max-strategy-size", po::value<int64_t>(),
         "Largest strategy file that loadStrategy reads, in megabytes (default 16).")
        ("learning-method", po::value<int>(),
         "<-1|0|1|2|3|4|5>\nLearning method used for DUEL-SMC (default 4)\n -1: External Learning (experimental)\n  0: Covariance Matrix\n  1: Splitting\n  2: Logistic Regression\n  3: Naive\n  4: Q-learning\n  5: Model-Learning\n")
        ("good-runs", po::value<int64_t>(),
         "Use <number> good runs for each learning (default 200)")
        ("total-runs", po::value<int64_t>(),
         "Number of total runs to attempt for learning (default 500)")
        ("runs-pr-state", po::value<int64_t>(),
         "Number of good runs stored per discrete state")
        ("eval-runs", po::value<int64_t>(),
         "Number of runs used for evaluation of strategies")
        ("max-iterations", po::value<int64_t>(),
         "Maximal total number of iterations in the learning algorithm")
        ("max-imitation", po::value<int64_t>(),
         "Maximal number of iterations to use for imitations")
        ("reset-no-better", po::value<int64_t>(),
         "Number of iterations performed in which the strategy does not improve before resetting")
        ("max-reset-learning", po::value<int64_t>(),
         "The maximum number of resets to do in the learning algorithm")
        ("filter", po::value<int64_t>(),
         "<0|1|2>\n  Filter method used for DUEL-SMC\n      0: Local Heap filtering method\n      1: Sweep filtering method\n      2: Global Heap filtering method\n")
        ("random-search-limit", po::value<double>(&learning.randomSearchLimit),
         "Percentage of runs in a batch before where fully random strategy is used for sampling (only Q and M learning)")
        ("deterministic-search-limit", po::value<double>(&learning.deterministicSearchLimit),
         "Percentage of runs in a batch before pure deterministic strategy is used for sampling (only Q and M learning)")
        ("qlearning-alpha", po::value<int64_t>(),
         "1/n learning-rate for q-learning")
        ("split-upper-t", po::value<double>(&learning.splitUpperT), "Upper limit for t-measure")
        ("split-lower-t", po::value<double>(&learning.splitLowerT), "Lower limit for t-measure")
        ("split-ks", po::value<double>(&learning.splitKs), "Critical value for KS-test")
        ("split-filter-rate", po::value<double>(&learning.splitFilterRate), "Rate of increase for splitting filter")
        ("split-filter-val", po::value<double>(&learning.splitFilterVal), "Critical value for splitting filter")
        ("discount", po::value<double>(&learning.discount),
         "Discount-value used to avoid infinite positive/negative cycles when learning")
        ("indifference-smoothing", po::value<int64_t>(),
         "Number of previous runs to smooth indifference over")
        ("indifference-scale", po::value<double>(&learning.indifferenceScale), "Multiplier of indifference");
    // clang-format on
    return options;
}

// The parser stores the bound values before anything has judged them; checkRunSettings does that
// once the whole line is read. The bar count and the resolution are declared as double although
// their fields are integers: a text such as 10.4 is then accepted and rounded by roundInto.
po::options_description describeStatisticalOptions(OptionSettings& record)
{
    po::options_description options = group("SMC");
    StatisticalSettings& statistical = record.statistical;
    // clang-format off
    options.add_options()
        ("lower-delta,p", po::value<double>(&statistical.lowerDelta), "lower (delta) probabilistic uncertainty.")
        ("upper-delta,P", po::value<double>(&statistical.upperDelta), "upper (delta) probabilistic uncertainty.")
        ("alpha,a", po::value<double>(&statistical.alpha), "probability of false negatives (alpha).")
        ("beta,B", po::value<double>(&statistical.beta), "probability of false positives (beta).")
        ("epsilon,E", po::value<double>(&statistical.epsilon), "probability uncertainty (epsilon).")
        ("u0,i", po::value<double>(&statistical.u0), "threshold u0 for comparing probabilities.")
        ("u1,j", po::value<double>(&statistical.u1), "threshold u1 for comparing probabilities.")
        ("histogram-bar-width,w", po::value<double>(&statistical.histogramBarWidth),
         "width of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-count")
        ("histogram-bar-count", po::value<double>(),
         "number of buckets in histogram (default: 0, automatic). Mutually exclusive with --histogram-bar-width")
        ("parametric-comp,c", po::value<bool>(&statistical.parametricComparison),
         "<0|1>\nactivate (1) or not (0) the SMC parametric comparison.")
        ("smc-coverage,V", "activate SMC coverage.")
        ("resolution,R", po::value<double>(), "simulation resolution (pixels).")
        ("discretization,D", po::value<double>(&statistical.discretization),
         "discretization step size (time) for hybrid systems: the first and smallest integration step, the only "
         "one where a query follows values that read clocks, and the step at which such values are evaluated "
         "along delays (default 0.01).")
        ("truncation-error", po::value<double>(&statistical.truncationError),
         "bound on the error estimate of one integration step (default 1e-9); steps grow from -D while it holds.")
        ("truncation-time-error", po::value<double>(&statistical.truncationTimeError),
         "bound on error estimate for adaptive step-size over time: the bound of a step of length h is at most "
         "this value divided by h (default 0.01; 0 or less keeps every step at -D).")
        ("probability-log,L", po::value<std::string>(), "SMC-Log file.")
        ("sampling-time,F", po::value<double>(&statistical.samplingTime),
         "outputs to a file a sampling of simulations (when simulate is used).")
        ("seed,r", po::value<int32_t>(&record.seed),
         "Set seed for random number generator (default is current time).");
    // clang-format on
    return options;
}

// The prefix is not bound because giving it also turns on trace files and symbolic traces, which
// applyOptions does together. The file name of save-trace is bound, and applyOptions adds just the
// mark that it was given. The simulation format stays in the map as text until it is matched
// there.
po::options_description describeOutputOptions(OptionSettings& record)
{
    po::options_description options = group("Output");
    // clang-format off
    options.add_options()
        ("prefix,f", po::value<std::string>(),
         "Write symbolic traces to files named prefix-n (n the number of the query) rather than to standard output.")
        (",W", "Disable warnings")
        ("post-symbolic,y", "Display traces symbolically (post-stable).")
        ("pre-symbolic,Y", "Display traces symbolically (pre- and post-stable).")
        ("nosummary,q", po::bool_switch(&record.noSummary), "Do not display the option summary.")
        ("save-document,x", po::value<std::string>(&record.saveDocument),
         "Save the (modified) document in XML format, in file 'arg'.\nIf the document has been modified, an associated query file is created.")
        ("save-trace,X", po::value<std::string>(&record.saveTrace),
         "Save each symbolic trace in file 'prefixN.xml', N counting the traces saved from 1 (--prefix takes precedence)")
        ("simulation-format,O", po::value<std::string>(),
         "write the filtered simulation trajectories to:\nstd: \tone trajectory per line into standard output (default)\ncsv: \tone trajectory per file in comma-separated-values format.")
        ("fmu,G", po::value<std::string>(&record.fmuPath),
         "Generate FMU at given location, in its folder named as answered: asks on standard input, one line each, for the FMU name, the input variables, the output variables, then Y/N for exposing the output label and the input label.");
    // clang-format on
    return options;
}

// The switches are written at each notify, named or not. silenceProgress starts as true in a new
// record, but a parse without -s sets it to false, so the built-in default lasts only until the
// first parse.
po::options_description describeMiscOptions(OptionSettings& record)
{
    po::options_description options = group("Miscellaneous");
    // clang-format off
    options.add_options()
        ("silence-progress,s", po::bool_switch(&record.silenceProgress), "Do not display the progress indicator.")
        ("summary,u", po::bool_switch(&record.summary),
         "Show verification summary after each query (incorrect for liveness properties).")
        ("test-alpha", po::value<double>(&record.testAlpha),
         "test mode: check the results against expectation with this level of significance. Only the queries with EXPECT comment or field are executed. Values: [0.0,0.5], where 0 (default) disables testing.");
    // clang-format on
    return options;
}

// Each add copies the group it is given, so the temporary descriptions may go away; the pointers
// to the record inside them stay in use. The hidden group is included so that its short-hands
// parse, whereas help, version and stdc-version are declared in the display description alone.
po::options_description describeAllOptions(OptionSettings& record)
{
    po::options_description options = group("All");
    options.add(describeGeneralOptions(record))
        .add(describeRandomizedOptions(record))
        .add(describeStatisticalOptions(record))
        .add(describeGameOptions(record))
        .add(describeOutputOptions(record))
        .add(describeMiscOptions(record))
        .add(describeHiddenOptions(record));
    return options;
}

// The hidden group is left out, so its short-hands do not get entries of their own in the printed
// help. Printing writes nothing to the record; its content shows through in the default that the
// hash table help quotes.
po::options_description describeDisplayOptions(OptionSettings& record)
{
    po::options_description options = group("Display");
    // clang-format off
    options.add_options()
        ("help,h", "produce help message")
        ("version,v", "Show version number.")
        ("stdc-version", "display the used Standard C library version information.");
    // clang-format on
    options.add(describeGeneralOptions(record))
        .add(describeRandomizedOptions(record))
        .add(describeOutputOptions(record))
        .add(describeMiscOptions(record))
        .add(describeStatisticalOptions(record))
        .add(describeGameOptions(record));
    return options;
}

namespace {

/// The statistical, learning and randomized settings that would make a run
/// meaningless or endless: refused as they are read, never clamped.
void checkRunSettings(const po::variables_map& map, OptionSettings& record)
{
    // The probabilities, deltas, histogram width and sampling time are checked in the record
    // itself, not in the map. A bad value that was already there is thus refused even when the
    // present options do not mention it.
    StatisticalSettings& statistical = record.statistical;
    // The option name travels with its value so that the message can tell which of the two was
    // refused.
    for (const auto& [name, value] : {std::pair{"--alpha", statistical.alpha}, std::pair{"--beta", statistical.beta}}) {
        if (!isUsableProbability(value)) {
            throw invalidValue(name, value);
        }
    }
    // Beyond this sum the two thresholds of a hypothesis test swap places.
    if (!(statistical.alpha + statistical.beta < 1.0)) {
        throw OptionsException{"Invalid value " + realText(statistical.beta) +
                               " used for --beta: --alpha + --beta must be below 1"};
    }
    // The range is written as a negated condition because a NaN makes every comparison false;
    // asking whether the value lies outside would let it through. The other real-valued checks
    // here are built the same way.
    if (!(statistical.epsilon > 0.0 && statistical.epsilon < 1.0)) {
        throw invalidValue("--epsilon", statistical.epsilon);
    }
    // A run count of 2^63 or more is never reached.
    const double plannedRuns = std::log(2.0 / statistical.alpha) / (2.0 * statistical.epsilon * statistical.epsilon);
    // With alpha and epsilon at 0.05 this is ln(40) / 0.005, about 738 runs. An epsilon of 1e-10
    // gives about 1.8e20 and is refused, and one so small that its square becomes 0 gives
    // infinity, which fails the same test. The limit sits slightly below 2^63, about 9.22e18.
    if (!(plannedRuns < 9.2e18)) {
        throw invalidValue("--epsilon", statistical.epsilon);
    }
    for (const auto& [name, value] :
         {std::pair{"--lower-delta", statistical.lowerDelta}, std::pair{"--upper-delta", statistical.upperDelta}}) {
        // Zero is allowed for one side, which makes the region one-sided; the next check refuses
        // it for both.
        if (!(value >= 0.0 && value < 1.0)) {
            throw invalidValue(name, value);
        }
    }
    // Without an indifference region a hypothesis test never decides.
    if (statistical.lowerDelta == 0.0 && statistical.upperDelta == 0.0) {
        throw OptionsException{"Invalid value 0 used for --lower-delta and --upper-delta: one must be positive"};
    }
    if (!(statistical.histogramBarWidth >= 0.0 && std::isfinite(statistical.histogramBarWidth))) {
        throw invalidValue("--histogram-bar-width", statistical.histogramBarWidth);
    }
    // 0 writes no sampling; any other value must move the sampling time on
    // at every time a run reaches (each time bound is at least 1).
    const double sampling = statistical.samplingTime;
    // Adding to 1 tests the step at the precision of a double: 1e-15 still changes the sum, but
    // 1e-16 is rounded away and refused. A NaN differs from 0 and fails the comparisons, so it is
    // refused too.
    if (sampling != 0.0 && !(sampling > 0.0 && std::isfinite(sampling) && 1.0 + sampling > 1.0)) {
        throw invalidValue("--sampling-time", sampling);
    }

    LearningSettings& learning = record.learning;
    readCount(map, "good-runs", learning.goodRuns, 0);
    // The total and the evaluation runs need at least 1, while the other counts accept 0. Since
    // readCount stores as it goes, a refusal further down leaves the earlier counts changed.
    readCount(map, "total-runs", learning.totalRuns, 1);
    readCount(map, "runs-pr-state", learning.runsPerState, 0);
    readCount(map, "eval-runs", learning.evalRuns, 1);
    readCount(map, "max-iterations", learning.maxIterations, 0);
    readCount(map, "max-imitation", learning.maxImitation, 0);
    readCount(map, "reset-no-better", learning.resetNoBetter, 0);
    readCount(map, "max-reset-learning", learning.maxResetLearning, 0);
    readCount(map, "indifference-smoothing", learning.indifferenceSmoothing, 0);

    // A time-out of 0 ends the search after its first run; a depth of 0 keeps
    // every run at the first depth bound, 1.
    readCount(map, "rdepth", record.randomized.randDepth, 0);
    readCount(map, "rtimeout", record.randomized.randTimeout, 0);
}

}  // namespace

// Expects a map that has been stored and notified over the same record. The order of the steps
// matters in places: bound fields are clamped before they are compared, and combinations are
// tested after their parts are set. The first refused value ends the function by an exception, so
// a caller that needs the old settings has to keep a copy.
void applyOptions(const po::variables_map& map, OptionSettings& record)
{
    StatisticalSettings& statistical = record.statistical;
    LearningSettings& learning = record.learning;
    constexpr double largest = std::numeric_limits<double>::max();

    // Clamps on the fields the parser wrote.
    statistical.discretization = clampReal(statistical.discretization, 0.0, largest);
    // The floor looks at the value held before this application; a
    // resolution given now is stored below without it.
    if (statistical.resolution >= 0 && statistical.resolution <= 255) {
        statistical.resolution = 256;
    }
    // This limit has to be clamped first because the next one is measured against it. The result
    // keeps 0 <= random <= deterministic <= 1: limits of 0.7 and 0.5 become 0.7 and 0.7, and a
    // deterministic limit of 1.5 becomes 1.
    learning.randomSearchLimit = clampReal(learning.randomSearchLimit, 0.0, 1.0);
    learning.deterministicSearchLimit = learning.randomSearchLimit > learning.deterministicSearchLimit
                                            ? learning.randomSearchLimit
                                            : std::min(learning.deterministicSearchLimit, 1.0);
    readCount(map, "qlearning-alpha", learning.qlearningAlpha, 0);
    // The learning rate is 1/n, which has no value for 0, so 0 is taken as 1, the full rate.
    // Negative numbers were refused by readCount.
    if (learning.qlearningAlpha == 0) {
        learning.qlearningAlpha = 1;
    }
    // The two limits share the bound 1, the upper one from above and the lower one from below, so
    // clamping keeps them from crossing without comparing them.
    learning.splitUpperT = clampReal(learning.splitUpperT, 1.0, largest);
    learning.splitLowerT = clampReal(learning.splitLowerT, 0.0, 1.0);
    learning.splitKs = clampReal(learning.splitKs, 0.0, 1.0);
    learning.splitFilterRate = clampReal(learning.splitFilterRate, 0.0, 1.0);
    learning.splitFilterVal = clampReal(learning.splitFilterVal, 0.0, 1.0);
    learning.discount = clampReal(learning.discount, 0.0, 1.0);
    learning.indifferenceScale = clampReal(learning.indifferenceScale, 0.0, 1.0);

    if (given(map, "query-index")) {
        const int index = integer(map, "query-index");
        // The default -1 stands for all queries and cannot be asked for by number; leaving the
        // option out is the way to get it.
        if (index < 0) {
            throw invalidOptionValue("query-index", index);
        }
        record.queryIndex = index;
    }
    if (given(map, "hashtable-size")) {
        // Read signed, so that a negative value is named as it was written.
        const int bits = integer(map, "hashtable-size");
        if (bits < 5 || bits > 32) {
            throw invalidOptionValue("hash table size", bits);
        }
        record.hashTableBits = static_cast<uint32_t>(bits);
    }
    // The record may come in with a size that no option on this line has set, so the field is
    // checked even when the option is absent.
    if (record.hashTableBits < 5 || record.hashTableBits > 32) {
        throw invalidUnsignedOptionValue("hash table size", record.hashTableBits);
    }
    if (given(map, "statespace-consumption")) {
        const int level = integer(map, "statespace-consumption");
        // The range is tested on the int before the cast, since a value such as 256 would become 0
        // in the 8-bit field and look valid. The other options stored in narrow fields follow the
        // same order.
        if (level < 0 || level > 3) {
            throw invalidOptionValue("state-space optimization", level);
        }
        record.spaceOptimisation = static_cast<uint8_t>(level);
    }
    if (given(map, "save-trace")) {
        // The parser has already stored the name. This mark is set here but not cleared, so it
        // survives later applications that do not name the option.
        record.saveTraceGiven = true;
    }
    if (given(map, "prefix")) {
        record.tracePrefix = map["prefix"].as<std::string>();
        // A prefix alone is enough to get symbolic traces in files; neither post-symbolic nor
        // pre-symbolic has to be given with it.
        record.traceFiles = true;
        record.symbolicTraces = true;
    }
    if (given(map, "diagnostic")) {
        // Asking for some trace or none also forgets an earlier optimality
        // criterion, which only an optimal trace has.
        switch (const int diagnostic = integer(map, "diagnostic")) {
        // The help lists 0 to 2, but -1 is accepted as well and switches traces off, which lets a
        // later option line undo an earlier request.
        case -1:
            record.traceKind = 0;
            record.optimality = 0;
            break;
        case 0:
            record.traceKind = 1;
            record.optimality = 0;
            break;
        case 1:
            // The option and the field number the criteria differently: 1 asks for the shortest
            // trace, stored as optimality 3, and 2 asks for the fastest, stored as 1.
            record.traceKind = 2;
            record.optimality = 3;
            break;
        case 2:
            record.traceKind = 2;
            record.optimality = 1;
            break;
        default: throw invalidOptionValue("diagnostic", diagnostic);
        }
    }
    if (given(map, "resolution")) {
        roundInto(map["resolution"].as<double>(), statistical.resolution);
    }
    if (given(map, "histogram-bar-count")) {
        const double count = map["histogram-bar-count"].as<double>();
        // The limit is applied to the rounded count, the one that is stored: 100000.4 passes as
        // 100000, while 100000.5 rounds to 100001 and is refused. A NaN is refused here, so
        // roundInto does not get to ignore it.
        if (!(count >= 0.0 && std::round(count) <= maxHistogramBars)) {
            throw invalidValue("--histogram-bar-count", count);
        }
        roundInto(count, statistical.histogramBarCount);
    }

    // The first option found decides, with the long one ahead of the short-hands and then -C, -Z
    // and -A in that order. An unknown number still takes this branch, so "--state-representation
    // 7 -A" leaves the representation as it was.
    if (given(map, "state-representation")) {
        // Unknown representations are ignored, not refused.
        const int representation = integer(map, "state-representation");
        if (representation >= 0 && representation <= 3) {
            record.stateRepresentation = representation;
        }
    } else if (given(map, "disable-memory-reduction")) {
        record.stateRepresentation = 0;
    } else if (given(map, "bit-state-hashing")) {
        record.stateRepresentation = 2;
    } else if (given(map, "convex-hull")) {
        record.stateRepresentation = 3;
    }
    if (given(map, "exploration")) {
        const int exploration = integer(map, "exploration");
        if (exploration < 0 || exploration > 1) {
            throw invalidOptionValue("exploration", exploration);
        }
        record.exploration = exploration;
    }
    if (given(map, "rand-heur")) {
        const int heuristic = integer(map, "rand-heur");
        if (heuristic < 0 || heuristic > 4) {
            throw invalidOptionValue("randomized heuristic", heuristic);
        }
        record.randomized.randHeuristic = heuristic;
    }
    if (given(map, "discrete-representation")) {
        const int representation = integer(map, "discrete-representation");
        if (representation < 0 || representation > 1) {
            throw invalidOptionValue("discrete representation", representation);
        }
        // The numbering runs against the flag: 0 asks for compression and 1 for the raw copy.
        record.compressDiscrete = representation == 0;
    }
    if (given(map, "extrapolation")) {
        const int extrapolation = integer(map, "extrapolation");
        if (extrapolation < 0 || extrapolation > 4) {
            throw invalidOptionValue("extrapolation", extrapolation);
        }
        record.extrapolation = static_cast<uint8_t>(extrapolation);
    }
    // This has to wait until the representation is settled. With the switch rewritten by the
    // parser, -Z alone passes although the built-in default of reuse is true; -Z with -T is
    // refused, and so is -T over a record that already uses representation 2.
    if (record.reuseStatespace && record.stateRepresentation == 2) {
        throw OptionsException{"Cannot optimize time consumption when bit-state hashing is used."};
    }

    // Here the short-hands win over the long option, the reverse of the representation above: "-d
    // -o 2" searches depth first. A search-order number hidden behind a short-hand is not
    // range-checked either, as its branch is not reached.
    if (given(map, "-b")) {
        record.searchOrder = 0;
    } else if (given(map, "-d")) {
        record.searchOrder = 1;
    } else if (given(map, "search-order")) {
        const int order = integer(map, "search-order");
        if (order < 0 || order > 4) {
            throw invalidOptionValue("search order", order);
        }
        record.searchOrder = static_cast<uint8_t>(order);
    }
    if (given(map, "probability-log")) {
        statistical.probabilityLog = map["probability-log"].as<std::string>();
    }
    if (given(map, "learning-method")) {
        const int method = integer(map, "learning-method");
        if (method < -1 || method > 5) {
            throw invalidOptionValue("learning method", method);
        }
        learning.learningMethod = method;
    }
    if (given(map, "post-symbolic")) {
        record.symbolicTraces = true;
        record.preStable = false;
    }
    // Coming after post-symbolic, this block has the last word when both are given, and the traces
    // are then pre-stable.
    if (given(map, "pre-symbolic")) {
        record.symbolicTraces = true;
        record.preStable = true;
    }
    if (given(map, "backwards-order")) {
        const int order = integer(map, "backwards-order");
        if (order < 0 || order > 1) {
            throw invalidOptionValue("backward order", order);
        }
        record.backwardsOrder = static_cast<uint8_t>(order);
    }
    if (given(map, "generate-strategy")) {
        const int kind = integer(map, "generate-strategy");
        // Besides the three kinds in the help, -1 is let through; the field is signed to hold it.
        if (kind < -1 || kind > 2) {
            throw invalidOptionValue("strategy type", kind);
        }
        record.strategyGeneration = static_cast<int8_t>(kind);
    }
    if (given(map, "max-strategy-size")) {
        const int64_t megabytes = map["max-strategy-size"].as<int64_t>();
        // The upper limit of 1048576 megabytes is 2^40 bytes. It fits the 32-bit field with room
        // to spare, but a conversion to bytes needs 64 bits.
        if (megabytes < 1 || megabytes > 1048576) {
            throw invalidOptionValue("max-strategy-size", megabytes);
        }
        record.strategySizeLimit = static_cast<uint32_t>(megabytes);
    }
    if (given(map, "priority-order")) {
        const int priority = integer(map, "priority-order");
        if (priority < 0 || priority > 4) {
            throw invalidOptionValue("DUEL search priority", priority);
        }
        record.gamePriority = static_cast<uint8_t>(priority);
    }
    readCount(map, "filter", learning.learningFilter, 0);
    // readCount knows only a lower limit, so the upper one is tested here, after the field has
    // been written. The test reads the field and therefore also covers a value kept from before.
    if (learning.learningFilter > 2) {
        throw invalidUnsignedOptionValue("--filter", learning.learningFilter);
    }
    // A refusal in here skips the settings below, while those above are already stored.
    checkRunSettings(map, record);

    if (given(map, "simulation-format")) {
        const std::string& format = map["simulation-format"].as<std::string>();
        // rfind with position 0 matches at the start alone, so this asks whether the text begins
        // with "std". Longer texts such as "csv-files" are accepted by their first three letters,
        // and an empty text is refused.
        if (format.rfind("std", 0) == 0) {
            statistical.simulationFormat = 0;
        } else if (format.rfind("csv", 0) == 0) {
            statistical.simulationFormat = 1;
        } else {
            throw OptionsException{"Could not recognize the output format: " + format};
        }
    }
    if (given(map, "strategy-store")) {
        const int store = integer(map, "strategy-store");
        if (store < 0 || store > 1) {
            throw invalidOptionValue("--strategy-store", store);
        }
        record.strategyStore = store;
    }
    if (given(map, "-W")) {
        record.warnings = false;
    }
    // The document name was bound and stored by the parser, so the field already holds what was
    // given. An empty field without the option is the normal state and means that no document is
    // saved.
    if (given(map, "save-document") && record.saveDocument.empty()) {
        throw OptionsException{"--save-document used with invalid argument."};
    }
    // This combination gives a message and no exception, and neither setting is changed here. The
    // criterion may also come from an earlier application, since a line without the diagnostic
    // option keeps it.
    if (record.optimality != 0 && record.reuseStatespace) {
        std::cerr << "Cannot reuse state space when trace length optimisation is used." << std::endl;
    }
    // Both ends are allowed, with 0 turning the test mode off. The negated form refuses a NaN as
    // well, and 0.7 is reported as 0.700000.
    if (!(record.testAlpha >= 0.0 && record.testAlpha <= 0.5)) {
        throw invalidRealOptionValue("--test-alpha", record.testAlpha);
    }
}
