/*
 * Fills the checker plug-in table with the factory functions of the statistical checkers and with
 * two test functions, and registers the MITL nodes. The entries are plain assignments, so a later
 * call overwrites an earlier one.
 */
#include "smc/statistical_checkers.h"

#include "engine/checker/checker_plugins.h"
#include "smc/mitl_monitor.h"
#include "smc/proba_checker.h"
#include "smc/proba_compare_checker.h"
#include "smc/proba_e_checker.h"
#include "smc/proba_mitl.h"
#include "smc/proba_simulator.h"
#include "smc/rand_simulator.h"
#include "smc/statistics.h"

void registerStatisticalCheckers(bool quiet)
{
    setQuietConsole(quiet);
    CheckerPlugins& plugins = checkerPlugins();
    plugins.probability = &ProbaChecker::create;
    plugins.comparison = &ProbaCompareChecker::create;
    plugins.mitl = &ProbaMitl::create;
    plugins.randomized = &RandSimulator::create;
    registerMitlNodes();
    plugins.expectation = &ProbaEChecker::create;
    plugins.simulation = &ProbaSimulator::create;
    // Packs the two loose counts into BinomialCounts, trials first; both are uint64_t, so a swap
    // would still compile.
    plugins.binomialTestPValue = [](uint64_t trials, uint64_t successes, double probability) {
        return binomialTestPValue(BinomialCounts{trials, successes}, probability);
    };
    plugins.studentTTest = &studentTTest;
}
