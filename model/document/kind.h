/*
 * Numbers the kinds of expression and type nodes and gives each number an operand count and a
 * printing precedence. Two builder functions fill arrays indexed by kind value; these become
 * compile-time constants, which get_arity and has_precedence read after a bounds check. The range
 * predicates, the loops in the builders and the built-in name table all depend on the order of the
 * enumerators. A new kind therefore has to land in the right range and be counted in kind_count. A
 * kind that no builder line touches has arity 0 and no precedence.
 */
#ifndef ZORVEL_MODEL_DOCUMENT_KIND_H
#define ZORVEL_MODEL_DOCUMENT_KIND_H

#include <array>
#include <cstdint>
#include <string_view>

namespace QUILL {

/// Labels every node of expressions and types. The values are fixed: other
/// layers test ranges of them (assignments, built-ins, ATL, type kinds).
enum kind_t : int32_t {
    // Operators
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    XOR = 12,
    POWER = 13,
    MIN = 14,
    MAX = 15,
    // Takes one operand, unlike its neighbours, so make_arities corrects it after the loop over
    // the operators.
    RATE = 16,
    FRACTION = 17,
    FREEZE = 18,
    LT = 19,
    LE = 20,
    EQ = 21,
    NEQ = 22,
    GE = 23,
    GT = 24,
    NOT = 25,
    FORALL = 26,
    EXISTS = 27,
    SUM = 28,

    // Built-in functions; the name of kind k is builtin_names[k - ABS]
    ABS = 29,
    // First kind that is_fp_builtin accepts; ABS is the one built-in it leaves out.
    FABS = 30,
    FMOD = 31,
    FMA = 32,
    FMAX = 33,
    FMIN = 34,
    FDIM = 35,
    EXP = 36,
    EXP2 = 37,
    EXPM1 = 38,
    LN = 39,
    LOG = 40,
    LOG10 = 41,
    LOG2 = 42,
    LOG1P = 43,
    POW = 44,
    SQRT = 45,
    CBRT = 46,
    HYPOT = 47,
    SIN = 48,
    COS = 49,
    TAN = 50,
    ASIN = 51,
    ACOS = 52,
    ATAN = 53,
    ATAN2 = 54,
    SINH = 55,
    COSH = 56,
    TANH = 57,
    ASINH = 58,
    ACOSH = 59,
    ATANH = 60,
    ERF = 61,
    ERFC = 62,
    TGAMMA = 63,
    LGAMMA = 64,
    CEIL = 65,
    FLOOR = 66,
    TRUNC = 67,
    ROUND = 68,
    FINT = 69,
    LDEXP = 70,
    ILOGB = 71,
    LOGB = 72,
    NEXTAFTER = 73,
    COPYSIGN = 74,
    FPCLASSIFY = 75,
    ISFINITE = 76,
    ISINF = 77,
    ISNAN = 78,
    ISNORMAL = 79,
    SIGNBIT = 80,
    ISUNORDERED = 81,
    // Start of the range tested by is_random_builtin, which runs to the last built-in.
    RANDOM = 82,
    RANDOM_ARCSINE = 83,
    RANDOM_BETA = 84,
    RANDOM_GAMMA = 85,
    RANDOM_NORMAL = 86,
    RANDOM_POISSON = 87,
    RANDOM_TRI = 88,
    RANDOM_WEIBULL = 89,

    // Assignments; sub 0 is the target
    ASSIGN = 90,
    ASS_PLUS = 91,
    ASS_MINUS = 92,
    ASS_DIV = 93,
    ASS_MOD = 94,
    ASS_MULT = 95,
    ASS_AND = 96,
    ASS_OR = 97,
    ASS_XOR = 98,
    ASS_LSHIFT = 99,
    ASS_RSHIFT = 100,

    // ATL formulas: the coalition's agents first, then the path operands
    ATL_UNTIL = 101,
    ATL_DUAL_UNTIL = 102,
    ATL_EVENTUALLY = 103,
    ATL_DUAL_EVENTUALLY = 104,
    ATL_ALWAYS = 105,
    ATL_DUAL_ALWAYS = 106,
    ATL_NEXT = 107,
    ATL_DUAL_NEXT = 108,

    // Query forms
    EF = 109,
    EG = 110,
    AF = 111,
    AG = 112,
    LEADS_TO = 113,
    A_UNTIL = 114,
    A_WEAK_UNTIL = 115,
    A_BUCHI = 116,
    SMC_RESERVED = 117,
    PROBA_HYPOTHESIS_BOX = 118,
    PROBA_HYPOTHESIS_DIAMOND = 119,
    PROBA_ESTIMATE_BOX = 120,
    PROBA_ESTIMATE_DIAMOND = 121,
    PROBA_COMPARE = 122,
    PROBA_EXPECTED = 123,
    SIMULATE = 124,
    SIMULATE_REACH = 125,
    BOX = 126,
    DIAMOND = 127,
    CONTROL = 128,
    PO_CONTROL = 129,
    EF_CONTROL = 130,
    CONTROL_T2 = 131,
    CONTROL_T1 = 132,
    CONTROL_T0 = 133,
    CONTROL_BOUNDED = 134,
    MIN_EXP = 135,
    MAX_EXP = 136,
    SAVE_STRATEGY = 137,
    LOAD_STRATEGY = 138,
    SUP = 139,
    INF = 140,
    BOUNDS = 141,
    SCENARIO = 142,
    SCENARIO_OBSERVER = 143,

    // Leaves and terms
    VALUE = 144,
    IDENTIFIER = 145,
    CONSTANT = 146,
    ARRAY = 147,
    POST_INCREMENT = 148,
    PRE_INCREMENT = 149,
    POST_DECREMENT = 150,
    PRE_DECREMENT = 151,
    UNARY_MINUS = 152,
    LIST = 153,
    DOT = 154,
    INLINE_IF = 155,
    COMMA = 156,
    SYNC = 157,
    DEADLOCK = 158,
    FUNCALL = 159,
    FUNCALL_EXT = 160,

    // Types
    UNKNOWN = 161,
    VOID_TYPE = 162,
    CLOCK = 163,
    INT = 164,
    DOUBLE = 165,
    STRING = 166,
    BOOL = 167,
    SCALAR = 168,
    LOCATION = 169,
    LOCATION_EXPR = 170,
    CHANNEL = 171,
    COST = 172,
    INVARIANT = 173,
    RATE_INVARIANT = 174,
    GUARD = 175,
    DIFF = 176,
    CONSTRAINT = 177,
    FORMULA = 178,
    BRANCHPOINT = 179,
    RESERVED_PREFIX = 180,
    INSTANCE_LINE = 181,
    MESSAGE = 182,
    CONDITION = 183,
    UPDATE = 184,
    RANGE = 185,
    LABEL = 186,
    RECORD = 187,
    REF = 188,
    URGENT = 189,
    COMMITTED = 190,
    BROADCAST = 191,
    HYBRID = 192,
    TYPEDEF = 193,
    PROCESS = 194,
    PROCESS_SET = 195,
    INSTANCE = 196,
    META = 197,
    FUNCTION = 198,
    FUNCTION_EXTERNAL = 199,
    // Upper end of is_type_kind; a type kind added after it would not be recognised as one.
    LSC_INSTANCE = 200,

    // MITL formulas
    MITL_FORMULA = 201,
    MITL_RELEASE = 202,
    MITL_UNTIL = 203,
    MITL_CONJ = 204,
    MITL_DISJ = 205,
    MITL_NEXT = 206,
    MITL_ATOM = 207,
    MITL_EXISTS_DYNAMIC = 208,
    MITL_FORALL_DYNAMIC = 209,

    // Dynamic processes
    SPAWN = 210,
    EXIT = 211,
    NUMOF = 212,
    FORALL_DYNAMIC = 213,
    EXISTS_DYNAMIC = 214,
    // Upper end of is_dynamic_kind; the four kinds after it are outside that range.
    SUM_DYNAMIC = 215,
    FOREACH_DYNAMIC = 216,
    DYNAMIC_DOT = 217,
    PROCESS_VAR = 218,
    // Holds the highest value, so kind_count must stay one above it.
    DYNAMIC_SUM_TYPE = 219,
};

/// Number of kinds (values 0 to kind_count - 1).
inline constexpr int32_t kind_count = 220;

/// Arity marker of kinds whose number of sub-expressions is stored in the node.
inline constexpr int32_t stored_arity = -1;

/// Names of the built-in functions ABS ... RANDOM_WEIBULL, in kind order.
inline constexpr std::array<std::string_view, 61> builtin_names{
    "abs",        "fabs",           "fmod",        "fma",          "fmax",          "fmin",
    "fdim",       "exp",            "exp2",        "expm1",        "ln",            "log",
    "log10",      "log2",           "log1p",       "pow",          "sqrt",          "cbrt",
    "hypot",      "sin",            "cos",         "tan",          "asin",          "acos",
    "atan",       "atan2",          "sinh",        "cosh",         "tanh",          "asinh",
    "acosh",      "atanh",          "erf",         "erfc",         "tgamma",        "lgamma",
    "ceil",       "floor",          "trunc",       "round",        "fint",          "ldexp",
    "ilogb",      "logb",           "nextafter",   "copysign",     "fpclassify",    "isfinite",
    "isinf",      "isnan",          "isnormal",    "signbit",      "isunordered",   "random",
    "random_arcsine", "random_beta", "random_gamma", "random_normal", "random_poisson", "random_tri",
    "random_weibull"};

// These tests include both ends and take a plain integer, so a value outside the enumeration gives
// false instead of needing a cast first.
constexpr bool is_builtin(int32_t kind) { return kind >= ABS && kind <= RANDOM_WEIBULL; }
constexpr bool is_fp_builtin(int32_t kind) { return kind >= FABS && kind <= RANDOM_WEIBULL; }
constexpr bool is_random_builtin(int32_t kind) { return kind >= RANDOM && kind <= RANDOM_WEIBULL; }
constexpr bool is_assignment(int32_t kind) { return kind >= ASSIGN && kind <= ASS_RSHIFT; }
constexpr bool is_atl(int32_t kind) { return kind >= ATL_UNTIL && kind <= ATL_DUAL_NEXT; }
constexpr bool is_type_kind(int32_t kind) { return kind >= UNKNOWN && kind <= LSC_INSTANCE; }
constexpr bool is_dynamic_kind(int32_t kind) { return kind >= SPAWN && kind <= SUM_DYNAMIC; }

/// Number of arguments of a built-in function kind (1, 2 or 3).
constexpr int32_t get_builtin_arity(kind_t kind)
{
    // Lists only the kinds with two or three arguments, and the rest fall to 1. Nothing checks
    // that the kind is a built-in: PLUS would also give 1 here, while get_arity gives its real 2.
    switch (kind) {
    case FMA:
    case RANDOM_TRI: return 3;
    case FMOD:
    case FMAX:
    case FMIN:
    case FDIM:
    case POW:
    case HYPOT:
    case ATAN2:
    case LDEXP:
    case NEXTAFTER:
    case COPYSIGN:
    case RANDOM_ARCSINE:
    case RANDOM_BETA:
    case RANDOM_GAMMA:
    case RANDOM_NORMAL:
    case RANDOM_WEIBULL: return 2;
    default: return 1;
    }
}

/// Name of a built-in function kind; requires is_builtin(kind).
constexpr std::string_view get_builtin_name(kind_t kind) { return builtin_names[kind - ABS]; }

namespace detail {
// Lowest int8_t value, kept apart from -1, which is a real table entry. The largest precedence in
// use is 120, and int8_t ends at 127.
constexpr int8_t no_precedence = -128;

// Fills whole ranges first and single exceptions afterwards, so a later line overrides an earlier
// one. Kinds that are not mentioned keep the 0 from the initialiser.
constexpr std::array<int8_t, kind_count> make_arities()
{
    std::array<int8_t, kind_count> a{};
    // Also writes 2 for RATE and NOT; the two lines after the loop lower them to 1 and would be
    // undone if moved above it.
    for (int32_t k = PLUS; k <= SUM; ++k)
        a[k] = 2;
    a[RATE] = 1;
    a[NOT] = 1;
    // Derived from the switch so that the two cannot disagree: POW gets 2, SIN gets 1 and FMA gets
    // 3.
    for (int32_t k = ABS; k <= RANDOM_WEIBULL; ++k)
        a[k] = static_cast<int8_t>(get_builtin_arity(static_cast<kind_t>(k)));
    for (int32_t k = ASSIGN; k <= ASS_RSHIFT; ++k)
        a[k] = 2;
    // The number of agents in a coalition varies, so no fixed count fits and the node has to hold
    // its own.
    for (int32_t k = ATL_UNTIL; k <= ATL_DUAL_NEXT; ++k)
        a[k] = stored_arity;
    a[EF] = a[EG] = a[AF] = a[AG] = 1;
    a[LEADS_TO] = a[A_UNTIL] = a[A_WEAK_UNTIL] = a[A_BUCHI] = 2;
    a[SMC_RESERVED] = 1;
    a[PROBA_HYPOTHESIS_BOX] = a[PROBA_HYPOTHESIS_DIAMOND] = 5;
    a[PROBA_ESTIMATE_BOX] = a[PROBA_ESTIMATE_DIAMOND] = 5;
    a[PROBA_COMPARE] = 8;
    a[PROBA_EXPECTED] = 5;
    a[SIMULATE] = a[SIMULATE_REACH] = stored_arity;
    a[BOX] = a[DIAMOND] = 0;
    a[CONTROL] = 1;
    a[PO_CONTROL] = 2;
    a[EF_CONTROL] = 1;
    a[CONTROL_T2] = 3;
    a[CONTROL_T1] = 2;
    a[CONTROL_T0] = 1;
    a[CONTROL_BOUNDED] = 3;
    a[MIN_EXP] = a[MAX_EXP] = 7;
    a[SAVE_STRATEGY] = 2;
    a[LOAD_STRATEGY] = 3;
    a[SUP] = a[INF] = a[BOUNDS] = 2;
    a[SCENARIO] = 1;
    a[SCENARIO_OBSERVER] = 2;
    a[VALUE] = a[IDENTIFIER] = a[CONSTANT] = 0;
    a[ARRAY] = 2;
    a[POST_INCREMENT] = a[PRE_INCREMENT] = a[POST_DECREMENT] = a[PRE_DECREMENT] = a[UNARY_MINUS] = 1;
    a[LIST] = stored_arity;
    a[DOT] = 1;
    a[INLINE_IF] = 3;
    a[COMMA] = 2;
    a[SYNC] = 1;
    a[DEADLOCK] = 0;
    a[FUNCALL] = a[FUNCALL_EXT] = stored_arity;
    // type kinds 161-200 have no sub-expressions (zero-initialised)
    a[MITL_FORMULA] = 1;
    a[MITL_RELEASE] = a[MITL_UNTIL] = 4;
    a[MITL_CONJ] = a[MITL_DISJ] = 2;
    a[MITL_NEXT] = a[MITL_ATOM] = 1;
    a[MITL_EXISTS_DYNAMIC] = a[MITL_FORALL_DYNAMIC] = 3;
    a[SPAWN] = stored_arity;
    a[EXIT] = 0;
    a[NUMOF] = 1;
    a[FORALL_DYNAMIC] = a[EXISTS_DYNAMIC] = a[SUM_DYNAMIC] = a[FOREACH_DYNAMIC] = 3;
    a[DYNAMIC_DOT] = 2;
    a[PROCESS_VAR] = a[DYNAMIC_SUM_TYPE] = 0;
    return a;
}

// Builds the printing precedences, where a larger number binds tighter. Kinds left out keep the
// marker that makes get_precedence throw.
constexpr std::array<int8_t, kind_count> make_precedences()
{
    std::array<int8_t, kind_count> p{};
    // Zero could not mark a missing entry, because SYNC has precedence 0.
    p.fill(no_precedence);
    // Sums at 70 sit below products at 80, so a product inside a sum needs no parentheses, while a
    // sum inside a product does.
    p[PLUS] = p[MINUS] = 70;
    p[MULT] = p[DIV] = p[MOD] = 80;
    // The bitwise operators rank and, xor, or (37, 35, 30) and lie below equality at 40, as in C:
    // a & b == c groups as a & (b == c).
    p[BIT_AND] = 37;
    p[BIT_OR] = 30;
    p[BIT_XOR] = 35;
    p[BIT_LSHIFT] = p[BIT_RSHIFT] = 60;
    // The logical operators rank and, or, xor (25, 22, 20), all below the bitwise ones.
    p[AND] = 25;
    p[OR] = 22;
    p[XOR] = 20;
    p[POWER] = 85;
    p[MIN] = p[MAX] = 55;
    p[RATE] = 100;
    p[FRACTION] = 14;
    p[LT] = p[LE] = p[GE] = p[GT] = 50;
    p[EQ] = p[NEQ] = 40;
    p[NOT] = 90;
    // Lower than assignment at 10 and the conditional at 15, so a quantifier's body can hold
    // either without parentheses.
    p[FORALL] = p[EXISTS] = p[SUM] = 8;
    // The same level as FUNCALL, since a built-in is also written as a call.
    for (int32_t k = ABS; k <= RANDOM_WEIBULL; ++k)
        p[k] = 110;
    for (int32_t k = ASSIGN; k <= ASS_RSHIFT; ++k)
        p[k] = 10;
    p[ATL_UNTIL] = p[ATL_DUAL_UNTIL] = 7;
    // Starts after the two until forms, which were given 7 just above; beginning at ATL_UNTIL
    // would overwrite them with 6.
    for (int32_t k = ATL_EVENTUALLY; k <= ATL_DUAL_NEXT; ++k)
        p[k] = 6;
    p[EF] = p[EG] = p[AF] = p[AG] = 6;
    p[LEADS_TO] = 5;
    p[A_UNTIL] = p[A_WEAK_UNTIL] = p[A_BUCHI] = 7;
    // Covers kinds 118 to 121 and stops before PROBA_COMPARE, which has -1 instead.
    for (int32_t k = PROBA_HYPOTHESIS_BOX; k <= PROBA_ESTIMATE_DIAMOND; ++k)
        p[k] = 3;
    p[PROBA_COMPARE] = -1;
    p[PROBA_EXPECTED] = 3;
    p[SIMULATE] = 50;
    p[SIMULATE_REACH] = -1;
    p[BOX] = p[DIAMOND] = -1;
    // Covers kinds 128 to 141, so the strategy kinds, SUP, INF and BOUNDS share the level of the
    // control queries.
    for (int32_t k = CONTROL; k <= BOUNDS; ++k)
        p[k] = 3;
    p[SCENARIO] = p[SCENARIO_OBSERVER] = 5;
    p[VALUE] = p[IDENTIFIER] = p[CONSTANT] = p[DEADLOCK] = 120;
    p[ARRAY] = 105;
    p[POST_INCREMENT] = p[POST_DECREMENT] = 110;
    p[PRE_INCREMENT] = p[PRE_DECREMENT] = p[UNARY_MINUS] = 90;
    p[LIST] = -1;
    p[DOT] = 100;
    p[INLINE_IF] = 15;
    p[COMMA] = 4;
    p[SYNC] = 0;
    p[FUNCALL] = p[FUNCALL_EXT] = 110;
    // Here -1 is a stored precedence and not a missing one: has_precedence is true for these kinds
    // and get_precedence returns -1.
    for (int32_t k = MITL_FORMULA; k <= MITL_ATOM; ++k)
        p[k] = -1;
    for (int32_t k = SPAWN; k <= PROCESS_VAR; ++k)
        p[k] = -1;
    return p;
}

// Being constexpr, both tables are computed by the compiler, and a builder that wrote past
// kind_count would fail to compile.
inline constexpr std::array<int8_t, kind_count> arities = make_arities();
inline constexpr std::array<int8_t, kind_count> precedences = make_precedences();
}  // namespace detail

/// Fixed number of sub-expressions of a kind, or stored_arity when the node
/// keeps the count itself. Values outside the enumeration have none.
constexpr int32_t get_arity(int32_t kind)
{
    // The bounds test protects the array index, as callers may pass any integer. The result is 0
    // to 8, or -1 for a stored count.
    return (kind >= 0 && kind < kind_count) ? detail::arities[kind] : 0;
}

// False for values outside the enumeration, because get_arity returns 0 for them and not -1.
constexpr bool has_stored_arity(int32_t kind) { return get_arity(kind) == stored_arity; }

/// True when the kind has a printing precedence (get_precedence does not throw).
constexpr bool has_precedence(int32_t kind)
{
    // The range tests must come first, since && stops there before the table is indexed with a bad
    // value.
    return kind >= 0 && kind < kind_count && detail::precedences[kind] != detail::no_precedence;
}

/// Precedence of a kind for printing, -1 for "always parenthesised as an
/// operand". Throws std::logic_error "Unknown precedence of the expression"
/// for kinds without one (FREEZE, SMC_RESERVED, type kinds, ...).
int32_t get_precedence(kind_t kind);

/// Like get_precedence, but -1 where the kind has none.
constexpr int32_t try_get_precedence(int32_t kind)
{
    // The -1 is ambiguous: BOX has it as its entry, FREEZE gets it for having none. Use
    // has_precedence to tell them apart.
    return has_precedence(kind) ? detail::precedences[kind] : -1;
}

}  // namespace QUILL

#endif
