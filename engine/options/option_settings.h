#ifndef ZORVEL_ENGINE_OPTIONS_OPTION_SETTINGS_H
#define ZORVEL_ENGINE_OPTIONS_OPTION_SETTINGS_H

// The one record of every setting of a verification run, with its built-in
// defaults. Both programs fill it through one option table (option_table.h),
// the verifier from its command line and from the option lists of the model
// and of each query, the server from an option line. The fields are in the
// record's fixed order; the learning, statistical and randomized settings are
// sub-records because the checkers that need them are handed the block as a
// whole ("verifier:SMCOPTIONS", "verifier:RANDOPTIONS"). The record owns its
// texts; copies are independent.
//
// A default-made record reads the clock (for `seed`) and the environment
// (`ZORVEL_OLD_SYNTAX`, present or not) when it is made.

#include <cstdint>
#include <string>

/// Settings of strategy learning, from `--learning-method` to `--indifference-scale`.
struct LearningSettings
{
    int32_t learningMethod{4};  ///< -1 external, 0 covariance, 1 splitting, 2 logistic regression, 3 naive, 4 Q, 5 model
    uint64_t learningFilter{0};  ///< 0 local heap, 1 sweep, 2 global heap
    uint64_t goodRuns{200};
    uint64_t totalRuns{500};
    uint64_t runsPerState{100};
    uint64_t evalRuns{100};
    uint64_t maxIterations{30};
    uint64_t resetNoBetter{10};
    uint64_t maxImitation{5};
    uint64_t maxResetLearning{3};
    double randomSearchLimit{0.5};
    double deterministicSearchLimit{0.5};
    uint64_t indifferenceSmoothing{10};
    uint64_t qlearningAlpha{2};
    double splitUpperT{1.75};
    double splitLowerT{0.15};
    double splitKs{0.25};
    double splitFilterRate{0.02};
    double splitFilterVal{0.99};
    double discount{0.99};
    double indifferenceScale{0.005};
};

/// The most bars a histogram of a statistical result may have.
inline constexpr int32_t maxHistogramBars = 100000;

/// Settings of the statistical checkers ("verifier:SMCOPTIONS").
struct StatisticalSettings
{
    bool parametricComparison{true};
    bool coverage{false};  ///< no option sets it
    double lowerDelta{0.01};
    double upperDelta{0.01};
    double discretization{0.01};  ///< time step for hybrid systems
    double alpha{0.05};
    double beta{0.05};
    double epsilon{0.05};
    double u0{0.9};
    double u1{1.1};
    double truncationError{1e-9};  ///< largest error estimate of one integration step
    double truncationTimeError{0.01};
    double histogramBarWidth{0};   ///< 0: automatic
    int32_t histogramBarCount{0};  ///< 0: automatic
    int32_t resolution{4000};      ///< simulation resolution in pixels
    std::string probabilityLog;    ///< statistical log file name
    double samplingTime{0};
    int32_t simulationFormat{0};  ///< 0 standard output, 1 comma-separated files
};

/// Settings of the randomized exploration ("verifier:RANDOPTIONS").
struct RandomizedSettings
{
    int32_t randHeuristic{0};
    uint32_t randDepth{262144};  ///< maximum random walk depth
    int32_t randTimeout{300};    ///< seconds
};

/// The seed of a default record: the calendar time in seconds, truncated to 32 bits.
int32_t defaultSeed();
/// Whether ZORVEL_OLD_SYNTAX is set (any value).
bool oldSyntaxByDefault();

struct OptionSettings
{
    /// 0 difference bound matrices, 1 compact (minimal constraint systems),
    /// 2 bit-state hashing, 3 convex-hull over-approximation.
    int32_t stateRepresentation{1};
    int32_t exploration{0};  ///< 0 exhaustive symbolic, 1 randomized concrete runs
    bool compressDiscrete{true};
    /// 0 breadth first, 1 depth first, 2 random depth first, 3 optimal first,
    /// 4 random optimal depth first, 5 smallest heuristic first (set by the checker).
    uint8_t searchOrder{0};
    uint8_t backwardsOrder{1};  ///< game backward search: 0 breadth first, 1 depth first
    uint8_t gamePriority{0};    ///< 0 to 4
    int8_t strategyGeneration{2};  ///< 0, 1, 2 or -1
    int32_t strategyStore{0};      ///< 0 federations, 1 decision diagrams
    uint32_t strategySizeLimit{16};  ///< megabytes: the largest strategy file loadStrategy reads
    LearningSettings learning;
    StatisticalSettings statistical;
    RandomizedSettings randomized;
    uint8_t traceKind{0};   ///< 0 no trace, 1 some trace, 2 optimal trace
    uint8_t optimality{0};  ///< 0 none, 1 fastest, 2 slowest, 3 shortest
    uint8_t spaceOptimisation{1};  ///< 0 none, 1 conservative, 2 aggressive, 3 extreme
    uint32_t hashTableBits{27};    ///< bit-state table of 2^n bits, n in 5..32
    bool warnings{false};
    bool reuseStatespace{true};
    uint8_t extrapolation{0};  ///< 0 automatic, 1 none, 2 difference, 3 location based, 4 lower/upper
    std::string saveDocument;
    bool modest{false};
    bool noSummary{false};
    int32_t queryIndex{-1};  ///< -1: all queries
    bool symbolicTraces{false};
    bool preStable{false};
    bool traceFiles{false};  ///< traces go to files named by tracePrefix
    std::string tracePrefix;
    bool silenceProgress{true};
    bool summary{false};
    int32_t seed{defaultSeed()};
    bool oldSyntax{oldSyntaxByDefault()};
    std::string modelFile;
    std::string queryFile;
    std::string fmuPath;
    std::string saveTrace;
    bool saveTraceGiven{false};
    bool queryFileGiven{false};
    double testAlpha{0};  ///< 0 disables test mode
};

#endif
