#ifndef ZORVEL_COMPILER_BYTECODE_OPCODES_H
#define ZORVEL_COMPILER_BYTECODE_OPCODES_H

// The instruction set of the byte-code machine: 139 opcodes, numbered 0 to
// 138, each with a fixed number of argument words that follow the opcode word.
// The numbers are part of the code format (listings print them, compiled code
// stores them), so they never change. The argument-count table has 160
// entries; those past the last opcode are 0.
//
// The enumerators carry the listing names, with a trailing underscore where
// the name is a C++ keyword or a standard macro (and_, xor_, not_, return_,
// assert_).

#include <array>
#include <cstdint>
#include <string_view>

namespace op {

enum Opcode : int16_t {
    push = 0,
    load = 1,
    loadN = 2,
    loadL = 3,
    lid = 4,
    plus = 5,
    minus = 6,
    mult = 7,
    div = 8,
    mod = 9,
    band = 10,
    bor = 11,
    bxor = 12,
    blsh = 13,
    brsh = 14,
    and_ = 15,
    xor_ = 16,
    lt = 17,
    le = 18,
    eq = 19,
    min = 20,
    max = 21,
    store = 22,
    storeN = 23,
    storeI = 24,
    storeIPop = 25,
    assignN = 26,
    increment = 27,
    compareN = 28,
    uminus = 29,
    not_ = 30,
    copy = 31,
    pop = 32,
    swap = 33,
    clockLoad = 34,
    clockStore = 35,
    clockLoadN = 36,
    clockStoreN = 37,
    clockCopy = 38,
    clockCopyN = 39,
    cexpr = 40,
    cdexpr = 41,
    cexpri = 42,
    cdexpri = 43,
    array = 44,
    jmp = 45,
    jmpz = 46,
    halt = 47,
    call = 48,
    ecall = 49,
    return_ = 50,
    assert_ = 51,
    doublePush = 52,
    doubleStore = 53,
    doublePlus = 54,
    doubleMinus = 55,
    doubleMul = 56,
    doubleDiv = 57,
    doubleNeg = 58,
    doubleLoad = 59,
    int2Double = 60,
    doubleRet = 61,
    rational2Double = 62,
    abs = 63,
    doubleFAbs = 64,
    doubleFMod = 65,
    doubleFMA = 66,
    doubleFMax = 67,
    doubleFMin = 68,
    doubleFDim = 69,
    doubleExp = 70,
    doubleExp2 = 71,
    doubleExpM1 = 72,
    doubleLn = 73,
    doubleLog = 74,
    doubleLog10 = 75,
    doubleLog2 = 76,
    doubleLog1P = 77,
    doublePow = 78,
    doublePowInt = 79,
    doubleSqrt = 80,
    doubleCbrt = 81,
    doubleHypot = 82,
    doubleSin = 83,
    doubleCos = 84,
    doubleTan = 85,
    doubleASin = 86,
    doubleACos = 87,
    doubleATan = 88,
    doubleATan2 = 89,
    doubleSinH = 90,
    doubleCosH = 91,
    doubleTanH = 92,
    doubleASinH = 93,
    doubleACosH = 94,
    doubleATanH = 95,
    doubleErf = 96,
    doubleErfc = 97,
    doubleTGamma = 98,
    doubleLGamma = 99,
    doubleCeil = 100,
    doubleFloor = 101,
    doubleTrunc = 102,
    doubleRound = 103,
    double2Int = 104,
    doubleLDExp = 105,
    doubleILogB = 106,
    doubleLogB = 107,
    doubleNextAfter = 108,
    doubleCopySign = 109,
    doubleClassify = 110,
    doubleIsFinite = 111,
    doubleIsInf = 112,
    doubleIsNaN = 113,
    doubleIsNormal = 114,
    doubleSignBit = 115,
    doubleIsUnordered = 116,
    doubleRandom = 117,
    doubleRandomArcsine = 118,
    doubleRandomBeta = 119,
    doubleRandomGamma = 120,
    doubleRandomNormal = 121,
    doubleRandomPoisson = 122,
    doubleRandomTri = 123,
    doubleRandomWeibull = 124,
    spawn = 125,
    exit = 126,
    NumOf = 127,
    DynamicEval = 128,
    DynProcessIndex = 129,
    doubleEQ = 130,
    doubleLT = 131,
    doubleLE = 132,
    doubleMin = 133,
    doubleMax = 134,
    doubleLoadN = 135,
    doubleStoreN = 136,
    doubleAssignN = 137,
    nop = 138,
};

/// Number of opcodes; valid opcodes are 0 to count - 1.
inline constexpr int32_t count = 139;
/// The highest valid opcode.
inline constexpr int32_t last = count - 1;
/// Entries of the argument-count table.
inline constexpr int32_t tableSize = 160;

/// Argument words per opcode; indices 139 to 159 are 0.
inline constexpr std::array<uint8_t, tableSize> argumentCounts = [] {
    std::array<uint8_t, tableSize> counts{};
    counts[push] = 1;
    counts[loadN] = 1;
    counts[loadL] = 1;
    counts[lid] = 1;
    counts[storeN] = 1;
    counts[storeI] = 2;
    counts[storeIPop] = 2;
    counts[assignN] = 1;
    counts[compareN] = 1;
    counts[clockLoadN] = 1;
    counts[clockStoreN] = 1;
    counts[clockCopyN] = 1;
    counts[cexpr] = 1;
    counts[cdexpr] = 1;
    counts[cexpri] = 3;
    counts[cdexpri] = 4;
    counts[array] = 3;
    counts[jmp] = 1;
    counts[jmpz] = 1;
    counts[doublePush] = 2;
    counts[doubleLoadN] = 1;
    counts[doubleStoreN] = 1;
    counts[doubleAssignN] = 1;
    return counts;
}();

/// The listing name of an opcode in 0 to 138.
std::string_view name(int32_t opcode);

}  // namespace op

#endif
