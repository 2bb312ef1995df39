#ifndef ZORVEL_COMPILER_COMPILED_MODEL_DUMP_H
#define ZORVEL_COMPILER_COMPILED_MODEL_DUMP_H

// The compiled-model dump behind ZORVEL_COMPILE_ONLY: the variable layout,
// the byte code, the processes, locations, edges and expression fragments of
// the first compilation, printed as colon-separated lines, after which the
// program ends with status 0. While the dump is active the compiler parts add
// their lines to process-wide buffers as they compile (one compilation at a
// time; nothing here locks).
//
// The server keeps its protocol stream clean: it calls ignoreSwitch at
// start-up, and the switch then has no effect in that process.

#include <cstdint>
#include <iosfwd>
#include <string>

class IntervalList;
class Program;
class System;

namespace compiled_model_dump {

/// Whether the compiler collects dump lines: ZORVEL_COMPILE_ONLY is set and
/// not ignored, or collection was switched on by setCollecting.
bool active();
/// Whether compile prints the dump and ends the process: the switch is set
/// and not ignored (setCollecting only collects).
bool exitAfterPrinting();
/// ZORVEL_COMPILE_ONLY has no effect in this process.
void ignoreSwitch();
/// Collects (and prints) the dump without ending the process; for tests.
void setCollecting(bool collecting);

/// Empties the buffers; each compilation starts with none.
void clear();
void addInitialLocation(int32_t layoutIndex);
void addLocationLine(int32_t layoutIndex, int32_t process, int32_t invariantAddress);
void addEdgeLine(int32_t process, int32_t source, int32_t target, int32_t guard, int32_t sync, int32_t update);
/// An expression fragment with the variables it reads and writes, listed by id.
void addExpressionLine(int32_t address, const IntervalList& reads, const IntervalList& writes, const std::string& text);

/// The whole dump: layout, instructions, processes, locations, edges, expressions.
void print(std::ostream& out, const System& system, const Program& program);

}  // namespace compiled_model_dump

#endif
