#ifndef ZORVEL_SMC_STATISTICAL_CHECKERS_H
#define ZORVEL_SMC_STATISTICAL_CHECKERS_H

// Makes the statistical checkers known to the model checker (its checker
// plug-in table). Each program calls it once at start-up; `quietConsole` is
// set by a program whose standard output carries a protocol.

void registerStatisticalCheckers(bool quietConsole);

#endif
