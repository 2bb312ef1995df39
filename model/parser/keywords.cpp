/*
 * Maps a reserved word to its parser token and to the bits of the syntaxes that reserve it. A
 * constant list of rows is copied once into a fixed hash table that does not change afterwards, so
 * concurrent lookups need no lock. The public functions share that table: lookupKeyword copies the
 * token and mask out of the slot it finds, isKeyword tests the mask of such a copy, and
 * keywordCount reports how many rows went in. The disabled bit is just passed along in the mask;
 * no lookup here acts on it.
 */
#include "model/parser/keywords.h"

#include "model/parser/grammar.hpp"


namespace QUILL {

namespace {

// Reserved words whose tokens no production accepts: the scanner reaches
// neither ("X" is always a character token, "Pmax" is disabled), so their
// codes lie outside the parser's vocabulary.
constexpr int32_t T_MITL_NEXT = 1000;
constexpr int32_t T_PMAX = 1001;

// 1 | 2 | 4 = 7, so these words are reserved in both model syntaxes and in queries;
// KEYWORD_DISABLED (32) stays outside.
constexpr int32_t ALL = SYNTAX_OLD | SYNTAX_NEW | SYNTAX_PROPERTY;
constexpr int32_t MODEL = SYNTAX_OLD | SYNTAX_NEW;
constexpr int32_t NEW = SYNTAX_NEW;
// 2 | 4 = 6 shares no bit with SYNTAX_OLD (1), so a word such as "sum" is not a keyword in
// old-syntax models.
constexpr int32_t NEW_AND_QUERY = SYNTAX_NEW | SYNTAX_PROPERTY;
constexpr int32_t QUERY = SYNTAX_PROPERTY;

// One row of the list and also one slot of the hash table, where an empty word marks a free slot.
struct Keyword
{
    // Views a string literal, which lives as long as the program, so copying a row copies no text.
    std::string_view word;
    int32_t token;
    // Syntax bits, possibly joined by KEYWORD_DISABLED: "Pmax" carries 32 | 4 = 36.
    int32_t mask;
};

// Rows may stand in any order, but their words must be distinct and not empty. A repeated word
// would land in a later slot than the first one, where find never gets to it, yet it would still
// be counted.
constexpr Keyword keywords[] = {
    {"system", T_SYSTEM, ALL},
    {"true", T_TRUE, ALL},
    {"false", T_FALSE, ALL},
    {"and", T_KW_AND, ALL},
    {"or", T_KW_OR, ALL},
    {"not", T_KW_NOT, ALL},
    {"imply", T_KW_IMPLY, ALL},
    {"int", T_INT, ALL},
    {"scalar", T_SCALAR, ALL},

    {"const", T_CONST, MODEL},
    {"guard", T_GUARD, MODEL},
    {"sync", T_SYNC, MODEL},
    {"assign", T_ASSIGN, MODEL},
    {"probability", T_PROBABILITY, MODEL},
    {"process", T_PROCESS, MODEL},
    {"state", T_STATE, MODEL},
    {"branchpoint", T_BRANCHPOINT, MODEL},
    {"init", T_INIT, MODEL},
    {"trans", T_TRANS, MODEL},
    {"urgent", T_URGENT, MODEL},
    {"commit", T_COMMIT, MODEL},
    {"broadcast", T_BROADCAST, MODEL},
    {"priority", T_PRIORITY, MODEL},
    {"bool", T_BOOL, MODEL},
    {"double", T_DOUBLE, MODEL},
    {"chan", T_CHAN, MODEL},
    {"clock", T_CLOCK, MODEL},
    {"void", T_VOID, MODEL},

    {"select", T_SELECT, NEW},
    {"xor", T_KW_XOR, NEW},
    {"for", T_FOR, NEW},
    {"while", T_WHILE, NEW},
    {"do", T_DO, NEW},
    {"if", T_IF, NEW},
    {"else", T_ELSE, NEW},
    {"default", T_DEFAULT, NEW},
    {"return", T_RETURN, NEW},
    {"typedef", T_TYPEDEF, NEW},
    {"struct", T_STRUCT, NEW},
    {"import", T_IMPORT, NEW},
    {"meta", T_META, NEW},
    {"before_update", T_BEFORE, NEW},
    {"after_update", T_AFTER, NEW},
    {"progress", T_PROGRESS, NEW},
    {"gantt", T_GANTT, NEW},
    {"assert", T_ASSERT, NEW},
    {"IO", T_IO, NEW},
    {"string", T_STRING, NEW},
    {"hybrid", T_HYBRID, NEW},
    {"dynamic", T_DYNAMIC, NEW},
    {"spawn", T_SPAWN, NEW},
    {"exit", T_EXIT, NEW},
    {"query", T_QUERY, NEW},
    {"location", T_LOCATION, NEW},

    {"forall", T_FORALL, NEW_AND_QUERY},
    {"exists", T_EXISTS, NEW_AND_QUERY},
    {"sum", T_SUM, NEW_AND_QUERY},
    {"abs", T_ABS, NEW_AND_QUERY},
    {"fabs", T_FABS, NEW_AND_QUERY},
    {"fmod", T_FMOD, NEW_AND_QUERY},
    {"fma", T_FMA, NEW_AND_QUERY},
    {"fmax", T_FMAX, NEW_AND_QUERY},
    {"fmin", T_FMIN, NEW_AND_QUERY},
    {"fdim", T_FDIM, NEW_AND_QUERY},
    {"exp", T_EXP, NEW_AND_QUERY},
    {"exp2", T_EXP2, NEW_AND_QUERY},
    {"expm1", T_EXPM1, NEW_AND_QUERY},
    {"ln", T_LN, NEW_AND_QUERY},
    {"log", T_LOG, NEW_AND_QUERY},
    {"log10", T_LOG10, NEW_AND_QUERY},
    {"log2", T_LOG2, NEW_AND_QUERY},
    {"log1p", T_LOG1P, NEW_AND_QUERY},
    {"pow", T_POW, NEW_AND_QUERY},
    {"sqrt", T_SQRT, NEW_AND_QUERY},
    {"cbrt", T_CBRT, NEW_AND_QUERY},
    {"hypot", T_HYPOT, NEW_AND_QUERY},
    {"sin", T_SIN, NEW_AND_QUERY},
    {"cos", T_COS, NEW_AND_QUERY},
    {"tan", T_TAN, NEW_AND_QUERY},
    {"asin", T_ASIN, NEW_AND_QUERY},
    {"acos", T_ACOS, NEW_AND_QUERY},
    {"atan", T_ATAN, NEW_AND_QUERY},
    {"atan2", T_ATAN2, NEW_AND_QUERY},
    {"sinh", T_SINH, NEW_AND_QUERY},
    {"cosh", T_COSH, NEW_AND_QUERY},
    {"tanh", T_TANH, NEW_AND_QUERY},
    {"asinh", T_ASINH, NEW_AND_QUERY},
    {"acosh", T_ACOSH, NEW_AND_QUERY},
    {"atanh", T_ATANH, NEW_AND_QUERY},
    {"erf", T_ERF, NEW_AND_QUERY},
    {"erfc", T_ERFC, NEW_AND_QUERY},
    {"tgamma", T_TGAMMA, NEW_AND_QUERY},
    {"lgamma", T_LGAMMA, NEW_AND_QUERY},
    {"ceil", T_CEIL, NEW_AND_QUERY},
    {"floor", T_FLOOR, NEW_AND_QUERY},
    {"trunc", T_TRUNC, NEW_AND_QUERY},
    {"round", T_ROUND, NEW_AND_QUERY},
    {"fint", T_FINT, NEW_AND_QUERY},
    {"ldexp", T_LDEXP, NEW_AND_QUERY},
    {"ilogb", T_ILOGB, NEW_AND_QUERY},
    {"logb", T_LOGB, NEW_AND_QUERY},
    {"nextafter", T_NEXTAFTER, NEW_AND_QUERY},
    {"copysign", T_COPYSIGN, NEW_AND_QUERY},
    {"fpclassify", T_FPCLASSIFY, NEW_AND_QUERY},
    {"isfinite", T_ISFINITE, NEW_AND_QUERY},
    {"isinf", T_ISINF, NEW_AND_QUERY},
    {"isnan", T_ISNAN, NEW_AND_QUERY},
    {"isnormal", T_ISNORMAL, NEW_AND_QUERY},
    {"signbit", T_SIGNBIT, NEW_AND_QUERY},
    {"isunordered", T_ISUNORDERED, NEW_AND_QUERY},
    {"random", T_RANDOM, NEW_AND_QUERY},
    {"random_arcsine", T_RANDOM_ARCSINE, NEW_AND_QUERY},
    {"random_beta", T_RANDOM_BETA, NEW_AND_QUERY},
    {"random_gamma", T_RANDOM_GAMMA, NEW_AND_QUERY},
    {"random_normal", T_RANDOM_NORMAL, NEW_AND_QUERY},
    {"random_poisson", T_RANDOM_POISSON, NEW_AND_QUERY},
    {"random_tri", T_RANDOM_TRI, NEW_AND_QUERY},
    {"random_weibull", T_RANDOM_WEIBULL, NEW_AND_QUERY},

    {"deadlock", T_DEADLOCK, QUERY},
    {"simulate", T_SIMULATE, QUERY},
    {"sat", T_SCENARIO, QUERY},
    {"inf", T_INF, QUERY},
    {"sup", T_SUP, QUERY},
    {"bounds", T_BOUNDS, QUERY},
    {"Pr", T_PROBA, QUERY},
    {"X", T_MITL_NEXT, QUERY},
    {"numOf", T_NUMOF, QUERY},
    {"foreach", T_FOREACH, QUERY},
    {"control", T_CONTROL, QUERY},
    {"control_t", T_CONTROL_T, QUERY},
    {"simulation", T_SIMULATION, QUERY},
    {"minE", T_MINEXP, QUERY},
    {"maxE", T_MAXEXP, QUERY},
    {"minPr", T_MINPR, QUERY},
    {"maxPr", T_MAXPR, QUERY},
    {"loadStrategy", T_LOAD_STRAT, QUERY},
    {"saveStrategy", T_SAVE_STRAT, QUERY},
    {"under", T_SUBJECT, QUERY},
    {"imitate", T_IMITATE, QUERY},
    {"strategy", T_STRATEGY, QUERY},

    {"Pmax", T_PMAX, KEYWORD_DISABLED | QUERY},
};

// Every word the scanner reads is looked up, so the table is a small
// open-addressing hash over the word's bytes rather than a node-based map.
class KeywordTable
{
public:
    // Inserts by linear probing: a row goes into the first free slot at or after its hash
    // position. This ends only because the table has more slots than rows.
    KeywordTable()
    {
        for (const auto& k : keywords) {
            // The mask keeps the low nine bits of the hash, giving a slot from 0 to 511.
            std::size_t i = hash(k.word) & mask;
            while (!slots[i].word.empty())
                i = (i + 1) & mask;
            slots[i] = k;
            ++count;
        }
    }

    // Probes in the same order as the constructor, so a stored word is met before the first free
    // slot. The pointer leads into the table and stays valid as long as the table does.
    const Keyword* find(std::string_view word) const
    {
        if (word.empty())
            return nullptr;
        // Reaching a free slot proves the word absent, since insertion would have used that slot.
        // The step wraps around: after slot 511 comes (511 + 1) & 511 = 0.
        for (std::size_t i = hash(word) & mask; !slots[i].word.empty(); i = (i + 1) & mask)
            if (slots[i].word == word)
                return &slots[i];
        return nullptr;
    }

    std::size_t size() const { return count; }

private:
    // It must stay a power of two for the mask to work, and above the number of rows: a full table
    // would leave no free slot to stop an unsuccessful search.
    static constexpr std::size_t capacity = 512;  // a power of two, well above the 141 entries
    static constexpr std::size_t mask = capacity - 1;

    // 32-bit FNV-1a over the bytes; the unsigned product wraps modulo 2^32. For "X" the low nine
    // bits come to 39, so its search starts at slot 39.
    static std::size_t hash(std::string_view word)
    {
        uint32_t h = 2166136261u;
        // Unsigned bytes keep values from 128 up from being sign-extended into the upper bits of
        // the hash.
        for (unsigned char c : word)
            h = (h ^ c) * 16777619u;
        return h;
    }

    // Value-initialised, so each word starts out empty and each slot free, as the constructor's
    // probing requires.
    Keyword slots[capacity]{};
    std::size_t count{0};
};

const KeywordTable& keywordTable()
{
    // Built on the first call, so code that runs during static initialisation also finds a
    // complete table.
    static const KeywordTable table;
    return table;
}

// Built before main, so that no parse pays for it and no two threads race to build it.
[[maybe_unused]] const auto& keywordTableAtStartUp = keywordTable();

}  // namespace

std::optional<KeywordEntry> lookupKeyword(std::string_view word)
{
    if (const Keyword* k = keywordTable().find(word))
        return KeywordEntry{k->token, k->mask};
    return std::nullopt;
}

bool isKeyword(std::string_view word, int32_t mask)
{
    // "Pmax" with SYNTAX_PROPERTY gives 36 & 4 = 4 and counts as a keyword here; "const" gives 3 &
    // 4 = 0 and does not.
    auto entry = lookupKeyword(word);
    return entry && (entry->mask & mask) != 0;
}

std::size_t keywordCount() { return keywordTable().size(); }

}  // namespace QUILL
