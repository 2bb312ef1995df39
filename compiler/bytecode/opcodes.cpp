/*
 * Maps opcode numbers to the names that listings and error messages print. The lookup is a plain
 * index into a constant table, so the order of the table is the whole mapping and has to follow
 * the enumerators.
 */
#include "compiler/bytecode/opcodes.h"

#include <cassert>

namespace op {

namespace {

// Entry i names opcode i, without the trailing underscore of enumerators such as and_. A new
// opcode needs its name at the matching index: too few names would compile and leave empty views
// at the end.
constexpr std::array<std::string_view, count> names = {
    "push", "load", "loadN", "loadL", "lid", "plus", "minus", "mult", "div", "mod",
    "band", "bor", "bxor", "blsh", "brsh", "and", "xor", "lt", "le", "eq",
    "min", "max", "store", "storeN", "storeI", "storeIPop", "assignN", "increment", "compareN", "uminus",
    "not", "copy", "pop", "swap", "clockLoad", "clockStore", "clockLoadN", "clockStoreN", "clockCopy", "clockCopyN",
    "cexpr", "cdexpr", "cexpri", "cdexpri", "array", "jmp", "jmpz", "halt", "call", "ecall",
    "return", "assert", "doublePush", "doubleStore", "doublePlus", "doubleMinus", "doubleMul", "doubleDiv",
    "doubleNeg", "doubleLoad",
    "int2Double", "doubleRet", "rational2Double", "abs", "doubleFAbs", "doubleFMod", "doubleFMA", "doubleFMax",
    "doubleFMin", "doubleFDim",
    "doubleExp", "doubleExp2", "doubleExpM1", "doubleLn", "doubleLog", "doubleLog10", "doubleLog2", "doubleLog1P",
    "doublePow", "doublePowInt",
    "doubleSqrt", "doubleCbrt", "doubleHypot", "doubleSin", "doubleCos", "doubleTan", "doubleASin", "doubleACos",
    "doubleATan", "doubleATan2",
    "doubleSinH", "doubleCosH", "doubleTanH", "doubleASinH", "doubleACosH", "doubleATanH", "doubleErf", "doubleErfc",
    "doubleTGamma", "doubleLGamma",
    "doubleCeil", "doubleFloor", "doubleTrunc", "doubleRound", "double2Int", "doubleLDExp", "doubleILogB",
    "doubleLogB", "doubleNextAfter", "doubleCopySign",
    "doubleClassify", "doubleIsFinite", "doubleIsInf", "doubleIsNaN", "doubleIsNormal", "doubleSignBit",
    "doubleIsUnordered", "doubleRandom", "doubleRandomArcsine", "doubleRandomBeta",
    "doubleRandomGamma", "doubleRandomNormal", "doubleRandomPoisson", "doubleRandomTri", "doubleRandomWeibull",
    "spawn", "exit", "NumOf", "DynamicEval", "DynProcessIndex",
    "doubleEQ", "doubleLT", "doubleLE", "doubleMin", "doubleMax", "doubleLoadN", "doubleStoreN", "doubleAssignN",
    "nop",
};

// Anchors at 52, 125, 130 and 138: a name missing or doubled before one of them shifts it and
// stops the build. The order between anchors is not checked here.
static_assert(names[doublePush] == "doublePush" && names[spawn] == "spawn" && names[doubleEQ] == "doubleEQ" &&
              names[nop] == "nop");

}  // namespace

std::string_view name(int32_t opcode)
{
    // The assert vanishes in NDEBUG builds, so callers must pass a valid opcode; the listing gets
    // its own from opcodeAt, which throws on others.
    assert(opcode >= 0 && opcode < count);
    return names[static_cast<std::size_t>(opcode)];
}

}  // namespace op
