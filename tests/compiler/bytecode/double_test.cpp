/*
 * Emits short programs for the bytecode machine, runs them and compares what they leave behind
 * with a written expectation: the integer and double stacks, or an error with message and
 * position. Instructions that need only the stacks are table rows for runInstructionTable.
 * Programs that touch variables, the context's result or a random generator end in halt and start
 * at the offset emit returned. An error position counts from the start of the program at hand, so
 * a failure after two pushes is at 2.
 */
#include "machine.h"

#include "base/random.h"
#include "system/discrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/symbolic_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace bytecodetest;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// Negation flips just the sign bit of a NaN. The rows for doubleNeg and doubleSignBit depend on
// that bit.
const double negativeNaN = -std::numeric_limits<double>::quiet_NaN();

/// The C library's value, not the compiler's folded one.
double atRunTime(double (*f)(double), double x)
{
    volatile double argument = x;
    return f(argument);
}

/// The platform's NaN of inf - inf (its sign bit differs between machines).
double infinityMinusInfinity()
{
    // Volatile reads leave the subtraction to the processor. x86 answers with the sign bit set and
    // ARM with it clear, so the plain nan constant would not fit everywhere.
    volatile double a = inf;
    return a - a;
}

Outcome doubles(std::vector<double> values) { return stack({}, std::move(values)); }

TEST(DoubleInstructions, ArithmeticWithNaNsInfinitiesAndSignedZeros)
{
    Machine m;
    // The division check uses a tolerance, not equality with zero: 1e-17 is refused and 1e-15
    // accepted. A NaN divisor passes, because comparing with NaN is false. doubleMin keeps the
    // first operand unless the second is strictly smaller, so min(1, NaN) is 1 but min(NaN, 1) is
    // NaN; doubleFMax returns the number even when NaN comes first. doubleILogB pushes its result
    // above the integers already there.
    const std::vector<InstructionCase> cases = {
        {"plus", {dpush(1.5), dpush(2.25), {op::doublePlus}}, doubles({3.75})},
        {"minus", {dpush(1.5), dpush(2.25), {op::doubleMinus}}, doubles({-0.75})},
        {"mul signed zero", {dpush(-0.0), dpush(3), {op::doubleMul}}, doubles({-0.0})},
        {"inf minus inf", {dpush(inf), dpush(inf), {op::doubleMinus}}, doubles({infinityMinusInfinity()})},
        {"div", {dpush(1), dpush(4), {op::doubleDiv}}, doubles({0.25})},
        {"div by tiny", {dpush(1.0), dpush(1e-17), {op::doubleDiv}}, error("Division by zero", 2)},
        {"div by negative zero", {dpush(1.0), dpush(-0.0), {op::doubleDiv}}, error("Division by zero", 2)},
        {"div by 1e-15", {dpush(1.0), dpush(1e-15), {op::doubleDiv}}, doubles({1.0 / 1e-15})},
        {"div by NaN divides", {dpush(1.0), dpush(nan), {op::doubleDiv}}, doubles({nan})},
        {"neg zero", {dpush(0.0), {op::doubleNeg}}, doubles({-0.0})},
        {"neg NaN flips the sign", {dpush(nan), {op::doubleNeg}}, doubles({negativeNaN})},
        {"fabs", {dpush(-0.0), {op::doubleFAbs}}, doubles({0.0})},
        {"fmod by zero", {dpush(1), dpush(0), {op::doubleFMod}}, doubles({std::fmod(1.0, 0.0)})},
        {"fma", {dpush(2), dpush(3), dpush(4), {op::doubleFMA}}, doubles({10})},
        {"fmax ignores NaN", {dpush(nan), dpush(1), {op::doubleFMax}}, doubles({1})},
        {"fmin", {dpush(-0.0), dpush(2), {op::doubleFMin}}, doubles({-0.0})},
        {"fdim", {dpush(1), dpush(3), {op::doubleFDim}}, doubles({0})},
        {"min with NaN second", {dpush(1), dpush(nan), {op::doubleMin}}, doubles({1})},
        {"min with NaN first", {dpush(nan), dpush(1), {op::doubleMin}}, doubles({nan})},
        {"min", {dpush(3), dpush(2), {op::doubleMin}}, doubles({2})},
        {"max", {dpush(3), dpush(2), {op::doubleMax}}, doubles({3})},
        {"max with NaN second", {dpush(1), dpush(nan), {op::doubleMax}}, doubles({1})},
        {"copysign", {dpush(3), dpush(-0.0), {op::doubleCopySign}}, doubles({-3})},
        {"nextafter", {dpush(1), dpush(2), {op::doubleNextAfter}}, doubles({std::nextafter(1.0, 2.0)})},
        {"ldexp", {dpush(1.5), {op::push, {3}}, {op::doubleLDExp}}, doubles({12})},
        {"logb", {dpush(8), {op::doubleLogB}}, doubles({3})},
        {"ilogb to the integer stack", {{op::push, {5}}, dpush(8), {op::doubleILogB}}, stack({5, 3})},
        {"hypot", {dpush(3), dpush(4), {op::doubleHypot}}, doubles({5})},
        {"atan2 ordinate first", {dpush(1), dpush(0), {op::doubleATan2}}, doubles({std::atan2(1.0, 0.0)})},
        {"round halves away", {dpush(-2.5), {op::doubleRound}}, doubles({-3})},
        {"trunc", {dpush(-2.5), {op::doubleTrunc}}, doubles({-2})},
        {"ceil negative zero", {dpush(-0.5), {op::doubleCeil}}, doubles({-0.0})},
        {"floor", {dpush(-0.5), {op::doubleFloor}}, doubles({-1})},
    };
    runInstructionTable(m, emptyEvaluationContext, cases);
}

// Refusals carry the position of the instruction that got the bad argument: 1 after one push, 2
// after two. NaN gets through ln, so that check has to ask for "at most zero" and not for "not
// above zero". A limit can belong to the domain: atanh of 1 is infinity, while 1.5 is an error.
TEST(DoubleInstructions, MathematicalFunctionsAndTheirDomainChecks)
{
    Machine m;
    // With a negative base, pow needs an integral exponent: 1/3 and NaN are refused, 3 gives -512.
    // 1e300 counts as integral, since doubles that large are even integers, so -1 raised to it is
    // 1. powInt must cope with INT32_MIN, whose negation does not fit in 32 bits. In the
    // hyperbolic chain sinh 0 is 0, cosh 0 is 1, and tanh of that 1 goes to asinh.
    const std::vector<InstructionCase> cases = {
        {"log is base 10", {dpush(100), {op::doubleLog}}, doubles({2})},
        {"log10", {dpush(100), {op::doubleLog10}}, doubles({2})},
        {"ln of e", {dpush(std::exp(1.0)), {op::doubleLn}}, doubles({1})},
        {"ln of zero", {dpush(0), {op::doubleLn}}, error("Ln of non-positive number", 1)},
        {"log of negative", {dpush(-1), {op::doubleLog}}, error("Log of non-positive number", 1)},
        {"log10 of zero", {dpush(-0.0), {op::doubleLog10}}, error("Log10 of non-positive number", 1)},
        {"log2 of zero", {dpush(0), {op::doubleLog2}}, error("Log2 of non-positive number", 1)},
        {"log2", {dpush(8), {op::doubleLog2}}, doubles({3})},
        {"log1p of -1", {dpush(-1), {op::doubleLog1P}}, error("Log1p of smaller than -1 number", 1)},
        {"ln of NaN passes", {dpush(nan), {op::doubleLn}}, doubles({nan})},
        {"pow negative base fraction", {dpush(-8), dpush(1.0 / 3), {op::doublePow}}, error("Bad values for pow", 2)},
        {"pow negative base NaN", {dpush(-8), dpush(nan), {op::doublePow}}, error("Bad values for pow", 2)},
        {"pow negative base integer", {dpush(-8), dpush(3), {op::doublePow}}, doubles({-512})},
        {"pow huge exponent is integral", {dpush(-1), dpush(1e300), {op::doublePow}}, doubles({1})},
        {"pow", {dpush(2), dpush(0.5), {op::doublePow}}, doubles({std::sqrt(2.0)})},
        {"powInt negative", {dpush(2), {op::push, {-2}}, {op::doublePowInt}}, doubles({0.25})},
        {"powInt least exponent", {dpush(1), {op::push, {INT32_MIN}}, {op::doublePowInt}}, doubles({1})},
        {"powInt zero of NaN", {dpush(nan), {op::push, {0}}, {op::doublePowInt}}, doubles({1})},
        {"powInt odd", {dpush(-3), {op::push, {3}}, {op::doublePowInt}}, doubles({-27})},
        {"sqrt negative", {dpush(-1), {op::doubleSqrt}}, error("Sqrt of negative number", 1)},
        {"sqrt negative zero", {dpush(-0.0), {op::doubleSqrt}}, doubles({-0.0})},
        {"cbrt negative", {dpush(-8), {op::doubleCbrt}}, error("Cbrt of negative number", 1)},
        {"cbrt", {dpush(27), {op::doubleCbrt}}, doubles({atRunTime(std::cbrt, 27.0)})},
        {"asin outside", {dpush(1.5), {op::doubleASin}}, error("ASin of number outside [-1,1]", 1)},
        {"acos outside", {dpush(-1.5), {op::doubleACos}}, error("ACos of number outside [-1,1]", 1)},
        {"acos", {dpush(1), {op::doubleACos}}, doubles({0})},
        {"acosh below one", {dpush(0.5), {op::doubleACosH}}, error("ACosH of number less than 1", 1)},
        {"atanh of one", {dpush(1), {op::doubleATanH}}, doubles({inf})},
        {"atanh outside", {dpush(1.5), {op::doubleATanH}}, error("ATanH of number outside [-1,1]", 1)},
        {"erf of zero", {dpush(0), {op::doubleErf}}, doubles({0})},
        {"erf of a subnormal", {dpush(1e-310), {op::doubleErf}}, error("Erf of a subnormal number", 1)},
        {"exp", {dpush(0), {op::doubleExp}}, doubles({1})},
        {"exp2", {dpush(3), {op::doubleExp2}}, doubles({8})},
        {"expm1", {dpush(0), {op::doubleExpM1}}, doubles({0})},
        {"sin", {dpush(0), {op::doubleSin}}, doubles({0})},
        {"cos", {dpush(0), {op::doubleCos}}, doubles({1})},
        {"tgamma", {dpush(5), {op::doubleTGamma}}, doubles({24})},
        {"lgamma", {dpush(1), {op::doubleLGamma}}, doubles({0})},
        {"sinh cosh tanh asinh", {dpush(0), {op::doubleSinH}, {op::doubleCosH}, {op::doubleTanH}, {op::doubleASinH}},
         doubles({std::asinh(std::tanh(1.0))})},
        {"atan", {dpush(0), {op::doubleATan}}, doubles({0})},
        {"erfc", {dpush(0), {op::doubleErfc}}, doubles({1})},
        {"tan", {dpush(0), {op::doubleTan}}, doubles({0})},
    };
    runInstructionTable(m, emptyEvaluationContext, cases);
}

TEST(DoubleInstructions, ClassificationComparisonAndConversion)
{
    Machine m;
    // The class codes are plain numbers, since the FP_ macros differ between C libraries;
    // infinity's 1280 is 1024 + 256. double2Int cuts toward zero, and NaN or a value out of range
    // becomes INT32_MIN, which takes a check because the bare C++ conversion is undefined there.
    // 2147483647.5 still truncates to INT32_MAX, so the upper limit to test against is 2147483648.
    const std::vector<InstructionCase> cases = {
        {"isnan above the integers", {{op::push, {7}}, dpush(nan), {op::doubleIsNaN}}, stack({7, 1})},
        {"classify NaN", {dpush(nan), {op::doubleClassify}}, stack({256})},
        {"classify infinity", {dpush(-inf), {op::doubleClassify}}, stack({1280})},
        {"classify normal", {dpush(1), {op::doubleClassify}}, stack({1024})},
        {"classify negative zero", {dpush(-0.0), {op::doubleClassify}}, stack({16384})},
        {"classify subnormal", {dpush(1e-310), {op::doubleClassify}}, stack({17408})},
        {"signbit negative zero", {dpush(-0.0), {op::doubleSignBit}}, stack({1})},
        {"signbit negative NaN", {dpush(negativeNaN), {op::doubleSignBit}}, stack({1})},
        {"isfinite", {dpush(inf), {op::doubleIsFinite}}, stack({0})},
        {"isinf", {dpush(-inf), {op::doubleIsInf}}, stack({1})},
        {"isnormal smallest", {dpush(2.2250738585072014e-308), {op::doubleIsNormal}}, stack({1})},
        {"isnormal subnormal", {dpush(1e-310), {op::doubleIsNormal}}, stack({0})},
        {"isunordered", {dpush(1), dpush(nan), {op::doubleIsUnordered}}, stack({1})},
        {"eq NaN", {dpush(nan), dpush(nan), {op::doubleEQ}}, stack({0})},
        {"eq zeros", {dpush(0.0), dpush(-0.0), {op::doubleEQ}}, stack({1})},
        {"lt", {dpush(1), dpush(2), {op::doubleLT}}, stack({1})},
        {"le NaN", {dpush(nan), dpush(2), {op::doubleLE}}, stack({0})},
        {"int2Double", {{op::push, {-3}}, {op::int2Double}}, doubles({-3})},
        {"rational2Double", {{op::push, {7}}, {op::push, {2}}, {op::rational2Double}}, doubles({3.5})},
        {"rational2Double keeps what is below", {{op::push, {9}}, {op::push, {1}}, {op::push, {4}},
                                                 {op::rational2Double}},
         stack({9}, {0.25})},
        {"rational2Double by zero", {{op::push, {1}}, {op::push, {0}}, {op::rational2Double}},
         error("Division by zero", 2)},
        {"double2Int", {dpush(3.9), {op::double2Int}}, stack({3})},
        {"double2Int negative", {dpush(-3.9), {op::double2Int}}, stack({-3})},
        {"double2Int too large", {dpush(1e10), {op::double2Int}}, stack({INT32_MIN})},
        {"double2Int NaN", {dpush(nan), {op::double2Int}}, stack({INT32_MIN})},
        {"double2Int just inside", {dpush(2147483647.5), {op::double2Int}}, stack({INT32_MAX})},
    };
    runInstructionTable(m, emptyEvaluationContext, cases);

    // doubleRet hands its value to the context instead of leaving it on a stack, so this program
    // gets a context of its own to read from.
    EvaluationContext context;
    const int32_t ret = m.emit({dpush(2.5), {op::doubleRet}, {op::halt}});
    m.program->run(context, ret);
    EXPECT_EQ(context.getDoubleResult(), 2.5);
}

TEST(DoubleInstructions, DoubleVariables)
{
    Machine m;
    // The N instructions address consecutive ids from a base, so the three variables are made back
    // to back: D, D + 1 and D + 2.
    auto d0 = m.system->makeFPVariable("d0", 0, false);
    auto d1 = m.system->makeFPVariable("d1", 0, false);
    auto d2 = m.system->makeFPVariable("d2", 0, false);
    DiscreteState state{*m.system};
    EvaluationContext context{&state, nullptr};
    auto value = [&](const std::shared_ptr<Variable>& v) { return v->getDoubleValue(context); };
    const int32_t D = d0->getId();
    // doubleStoreN writes the doubles in push order, 1.5 to D and 3.5 to D + 2. The base stays on
    // the integer stack, as the next expectation shows.
    const int32_t store = m.emit({{op::push, {D}}, dpush(1.5), dpush(2.5), dpush(3.5), {op::doubleStoreN, {3}},
                                  {op::halt}});
    EXPECT_EQ(m.run(context, store), stack({D}));
    EXPECT_EQ(value(d2), 3.5);
    const int32_t load = m.emit({{op::push, {D}}, {op::doubleLoadN, {3}}, {op::halt}});
    // The load consumes the base. The extra argument of run equals the number of doubles left: 3
    // here, 1 for the single load below.
    EXPECT_EQ(m.run(context, load, 3), doubles({1.5, 2.5, 3.5}));
    // The target base is pushed first, then the source base. The ranges overlap at d1, which held
    // 2.5 until now; a copy in the manner of memmove would leave d2 at 2.5.
    const int32_t assign = m.emit({{op::push, {D + 1}}, {op::push, {D}}, {op::doubleAssignN, {2}}, {op::halt}});
    EXPECT_EQ(m.run(context, assign), stack({D + 1}));
    EXPECT_EQ(value(d1), 1.5);
    EXPECT_EQ(value(d2), 1.5);  // copied in increasing order: d2 took d1 after d1 took d0
    const int32_t one = m.emit({{op::push, {D}}, dpush(-0.0), {op::doubleStore}, {op::push, {D}}, {op::doubleLoad},
                                {op::halt}});
    EXPECT_EQ(m.run(context, one, 1), stack({D}, {-0.0}));
}

TEST(DoubleInstructions, AssignNCopiesTheDoubleFieldsOfARecordAsDoubles)
{
    // Two records { int a; double b; } side by side: a0 b0 a1 b1.
    Machine m;
    auto a0 = m.system->makeStateVariable("a0", -5, 5, 0, false);
    auto b0 = m.system->makeFPVariable("b0", 0, false);
    auto a1 = m.system->makeStateVariable("a1", -5, 5, 0, false);
    auto b1 = m.system->makeFPVariable("b1", 0, false);
    // The programs reach the second record as R0 + 2, which holds only if the ids are consecutive,
    // so the test stops here otherwise.
    ASSERT_EQ(b1->getId(), a0->getId() + 3);
    DiscreteState state{*m.system};
    EvaluationContext context{&state, nullptr};
    a1->setValue(context, -3);
    b1->setDoubleValue(context, 6.75);
    const int32_t R0 = a0->getId();
    // Each field is copied by its own kind, so 6.75 arrives whole; treated as an integer it would
    // lose the .75.
    const int32_t assign = m.emit({{op::push, {R0}}, {op::push, {R0 + 2}}, {op::assignN, {2}}, {op::halt}});
    EXPECT_EQ(m.run(context, assign), stack({R0}));
    EXPECT_EQ(a0->getValue(context), -3);
    EXPECT_EQ(b0->getDoubleValue(context), 6.75);
    // Equal integer parts do not make the records equal.
    const int32_t compare = m.emit({{op::push, {R0}}, {op::push, {R0 + 2}}, {op::compareN, {2}}, {op::halt}});
    EXPECT_EQ(m.run(context, compare), stack({1}));
    // 6.5 and 6.75 share the integer part 6, so comparing truncated values would still answer 1.
    b0->setDoubleValue(context, 6.5);
    EXPECT_EQ(m.run(context, compare), stack({0}));
    // The integer field keeps its range check.
    a1->setValue(context, 4);
    // These two form a target of the same shape, an int followed by a double. The 4 now in a1 fits
    // its own range of -5 to 5 but not the 0 to 3 of narrow.
    auto narrow = m.system->makeStateVariable("n", 0, 3, 0, false);
    auto wide = m.system->makeFPVariable("w", 0, false);
    (void)wide;
    const int32_t refused = m.emit({{op::push, {narrow->getId()}}, {op::push, {R0 + 2}}, {op::assignN, {2}},
                                    {op::halt}});
    EXPECT_EQ(m.run(context, refused), error("Assignment of value '4' to variable 'n' is out of range", 2));
}

TEST(RandomInstructions, DrawsFollowTheProgramsOwnGenerator)
{
    // Seeds go out in order of construction, so restarting at 1000 makes the two generators below
    // twins of the machines' own, first with first and second with second. Another generator built
    // in between would shift the pairing.
    base::setNextSeed(1000);
    Machine first;
    Machine second;
    base::setNextSeed(1000);
    base::RandomGenerator sameAsFirst;
    base::RandomGenerator sameAsSecond;
    const std::vector<Insn> draw = {dpush(10), {op::doubleRandom}, {op::halt}};
    const int32_t a = first.emit(draw);
    const int32_t b = second.emit(draw);
    // The machines draw in turn. If they shared one generator, each would drift from its twin. The
    // flag given to runOnce differs between them and must not alter the numbers.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(first.runOnce(emptyEvaluationContext, a, false, 1), doubles({sameAsFirst.uniformBelow(10)}));
        EXPECT_EQ(second.runOnce(emptyEvaluationContext, b, true, 1), doubles({sameAsSecond.uniformBelow(10)}));
    }
    // These programs continue first's sequence after its three uniform draws, so the twin has to
    // make its calls in the same order, one for each run.
    const int32_t normal = first.emit({dpush(1), dpush(2), {op::doubleRandomNormal}, {op::halt}});
    EXPECT_EQ(first.runOnce(emptyEvaluationContext, normal, false, 1), doubles({sameAsFirst.normal(1, 2)}));
    const int32_t tri = first.emit({dpush(0), dpush(1), dpush(4), {op::doubleRandomTri}, {op::halt}});
    EXPECT_EQ(first.runOnce(emptyEvaluationContext, tri, false, 1), doubles({sameAsFirst.triangular(0, 1, 4)}));
    const int32_t poisson = first.emit({dpush(3), {op::doubleRandomPoisson}, {op::halt}});
    EXPECT_EQ(first.runOnce(emptyEvaluationContext, poisson, false, 1), doubles({sameAsFirst.poisson(3)}));
}

TEST(RandomInstructions, RefusedArgumentsAndSymbolicStates)
{
    Machine m;
    const std::vector<InstructionCase> cases = {
        {"zero", {dpush(0.0), {op::doubleRandom}}, error("Argument should not be zero", 1)},
        {"negative zero", {dpush(-0.0), {op::doubleRandom}}, error("Argument should not be zero", 1)},
        {"infinite", {dpush(inf), {op::doubleRandom}}, error("Argument should not be infinite", 1)},
        // The generator's own refusals keep the instruction's position.
        {"arcsine unordered", {dpush(1), dpush(0), {op::doubleRandomArcsine}}, error("", 2)},
        {"negative limit", {dpush(-1), {op::doubleRandom}}, error("", 1)},
        {"NaN limit", {dpush(nan), {op::doubleRandom}}, error("", 1)},
    };
    // The rows are run here and not by runInstructionTable, because an expectation may leave its
    // message open: then only the failure, the position and the presence of some message are
    // checked.
    for (const InstructionCase& c : cases) {
        std::vector<Insn> code = c.code;
        code.push_back({op::halt});
        Outcome o = m.run(emptyEvaluationContext, m.emit(code));
        if (c.expected.message.empty()) {
            EXPECT_TRUE(o.failed) << c.name;
            EXPECT_EQ(o.position, c.expected.position) << c.name;
            EXPECT_FALSE(o.message.empty()) << c.name;
        } else {
            EXPECT_EQ(o, c.expected) << c.name;
        }
    }

    SymbolicState* state = m.system->allocateState();
    SymbolicEvalContext symbolic{state};
    // The argument 0.0 would be refused too, so the message expected below shows that the symbolic
    // check comes before the one on the argument.
    const int32_t draw = m.emit({dpush(0.0), {op::doubleRandom}, {op::halt}});
    EXPECT_EQ(m.run(symbolic, draw), error("Cannot call random() when doing symbolic model checking", 1));
    // No smart pointer holds this state, so it is released by hand once the run that uses it is
    // over.
    state->release();
}

}  // namespace
