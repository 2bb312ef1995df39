#ifndef ZORVEL_TESTS_ENGINE_TEXT_MODELS_H
#define ZORVEL_TESTS_ENGINE_TEXT_MODELS_H

// Small textual models that several engine tests check, each through its own
// front (the filters of one query kind, the whole model checker).

namespace enginetest::models {

// b outranks a, and the clocks stay out of the guards: the higher channel
// always wins, so P's a loop (each step within a time unit, by the
// invariants) is always preempted and b is taken.
inline const char* const preemptedLoop = "clock x;\n"
                                         "chan a, b;\n"
                                         "chan priority a < b;\n"
                                         "process P() {\n"
                                         "  state p0 { x <= 1 }, pa { x <= 1 }, p1;\n"
                                         "  init p0;\n"
                                         "  trans p0 -> pa { sync a!; assign x = 0; }, pa -> p0 { assign x = 0; },\n"
                                         "        p0 -> p1 { sync b!; };\n"
                                         "}\n"
                                         "process Q() {\n"
                                         "  state q0, q1;\n"
                                         "  init q0;\n"
                                         "  trans q0 -> q0 { sync a?; }, q0 -> q1 { sync b?; };\n"
                                         "}\n"
                                         "system P, Q;\n";

}  // namespace enginetest::models

#endif
