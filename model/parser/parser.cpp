/*
 * Feeds a text or a stream through the scanner and the one grammar into a builder. The entry
 * points differ in the syntax bits and in the start token, which selects the grammar rule, and all
 * of them end in parse. That function works on shared scanner state and a shared text store, so
 * parses must run one after another, and a builder must not start one from inside a callback. The
 * whole-model entries first restart the position space, then read the prelude if the syntax is
 * new, then the model, all into the same builder.
 */
#include "model/parser/parser.h"

#include "model/parser/builder.h"
#include "model/parser/grammar.hpp"
#include "model/parser/scanner.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace QUILL {

namespace {

// The integer constants come first because the typedefs below use them as bounds.
constexpr char prelude[] =
    "const int INT8_MIN   =        -128;\n"
    "const int INT8_MAX   =         127;\n"
    "const int UINT8_MAX  =         255;\n"
    "const int INT16_MIN  =      -32768;\n"
    "const int INT16_MAX  =       32767;\n"
    "const int UINT16_MAX =       65535;\n"
    "const int INT32_MIN  = -2147483648;\n"
    "const int INT32_MAX  =  2147483647;\n"
    "typedef int[INT8_MIN,INT8_MAX]   int8_t;\n"
    "typedef int[0,UINT8_MAX]         uint8_t;\n"
    "typedef int[INT16_MIN,INT16_MAX] int16_t;\n"
    "typedef int[0,UINT16_MAX]        uint16_t;\n"
    "typedef int[INT32_MIN,INT32_MAX] int32_t;\n"
    "const double FLT_MIN    = 1.1754943508222875079687365372222456778186655567720875e-38;\n"
    "const double FLT_MAX    = 340282346638528859811704183484516925440.0;\n"
    "const double DBL_MIN    = 2.2250738585072013830902327173324040642192159804623318e-308;\n"
    "const double DBL_MAX    = 1.79769313486231570814527423731704356798070567525845e+308;\n"
    "const double M_PI       = 3.141592653589793115997963468544185161590576171875;\n"
    "const double M_PI_2     = 1.5707963267948965579989817342720925807952880859375;\n"
    "const double M_PI_4     = 0.78539816339744827899949086713604629039764404296875;\n"
    "const double M_E        = 2.718281828459045090795598298427648842334747314453125;\n"
    "const double M_LOG2E    = 1.442695040888963387004650940070860087871551513671875;\n"
    "const double M_LOG10E   = 0.43429448190325181666793241674895398318767547607421875;\n"
    "const double M_LN2      = 0.69314718055994528622676398299518041312694549560546875;\n"
    "const double M_LN10     = 2.30258509299404590109361379290930926799774169921875;\n"
    "const double M_1_PI     = 0.31830988618379069121644420192751567810773849487304688;\n"
    "const double M_2_PI     = 0.63661977236758138243288840385503135621547698974609375;\n"
    "const double M_2_SQRTPI = 1.1283791670955125585606992899556644260883331298828125;\n"
    "const double M_SQRT2    = 1.4142135623730951454746218587388284504413604736328125;\n"
    "const double M_SQRT1_2  = 0.70710678118654757273731092936941422522068023681640625;\n";

// sizeof also counts the terminating NUL, hence the - 1. Editing the prelude breaks the build
// until this number is brought in line.
static_assert(sizeof(prelude) - 1 == 1883);

// The start tokens of one mode. Rows must keep the order of SyntaxMode: MODE_GUARD is 9, and row 9
// holds T_NEW_GUARD and T_OLD_GUARD. Where both syntaxes share a rule, the token is repeated.
struct StartTokens
{
    int newSyntax;
    int oldSyntax;
};

// Indexed by SyntaxMode.
constexpr StartTokens startTokens[] = {
    {T_NEW, T_OLD},
    {T_NEW_DECLARATION, T_OLD_DECLARATION},
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
    {T_NEW_INST, T_OLD_INST},
    {T_NEW_SYSTEM, T_NEW_SYSTEM},
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
    {T_NEW_INVARIANT, T_OLD_INVARIANT},
    {T_EXPONENTIAL_RATE, T_EXPONENTIAL_RATE},
    {T_NEW_SELECT, T_NEW_SELECT},
    {T_NEW_GUARD, T_OLD_GUARD},
    {T_NEW_SYNC, T_NEW_SYNC},
    {T_NEW_ASSIGN, T_OLD_ASSIGN},
    {T_EXPRESSION, T_EXPRESSION},
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
    {T_PROPERTY, T_PROPERTY},
    {T_XTA_PROCESS, T_XTA_PROCESS},
    {T_PROBABILITY, T_PROBABILITY},
    {T_INSTANCE_LINE, T_INSTANCE_LINE},
    {T_MESSAGE, T_MESSAGE},
    {T_UPDATE, T_UPDATE},
    {T_CONDITION, T_CONDITION},
};

// Pairs a message form with its key form; both hold the same number of %s, so the same arguments
// fit either.
struct Translation
{
    // Compared as a whole, with its %s still in place; a message already filled in would not
    // match.
    const char* form;
    const char* key;
};

constexpr Translation translations[] = {
    {"syntax error", "$syntax_error"},
    {"memory exhausted", "$memory_exhausted"},
    {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
    {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
    {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
    {"syntax error, unexpected %s, expecting %s or %s", "$syntax_error: $unexpected %s, $expecting %s $or %s"},
    {"syntax error, unexpected %s, expecting %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
    {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
     "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
};

// Tells parse which of its two input arguments to read; the other is ignored.
enum class Input { text, file };

// Sets the scanner up for one text, runs the grammar, and leaves the scanner
// without input and builder whether the parse ends normally or by an exception.
int32_t parse(Input input, std::string_view text, std::FILE* file, ParserBuilder& builder, int32_t syntax,
              int startToken, const std::string& path)
{
    auto& state = scannerState();
    // A builder that is set marks a running parse. The check comes before the session object
    // exists, so a refused nested call leaves the running parse's state alone.
    if (state.builder != nullptr)
        throw std::logic_error("A parse is already running");

    // Its destructor runs on every way out, including an exception thrown while the input is being
    // set up.
    struct Session
    {
        ~Session()
        {
            // Without this reset, the next call would take the finished parse for a running one
            // and throw.
            scannerState().builder = nullptr;
            freeScannerInput();
        }
    } session;

    // Ends the life of all token texts of the previous parse; pointers to them must not be used
    // after this point.
    parseTexts().clear();
    if (input == Input::text)
        scanText(text);
    else
        scanFile(file);
    state.syntax = syntax;
    state.startToken = startToken;
    state.builder = &builder;
    openText(builder, path);
    // An error at the end of an empty text lies at the text's start, not in the text before.
    const uint32_t start = documentPosition(state.position);
    state.tokenRange = position_t{start, start};
    // Both failures of the grammar, 1 for a syntax error and 2 for exhausted stacks, become -1.
    return grammarParse() == 0 ? 0 : -1;
}

// Always uses the new syntax and the declarations rule. The result is dropped, so the model is
// parsed whatever happened here, unless an exception is thrown.
void parsePrelude(ParserBuilder& builder)
{
    parse(Input::text, prelude, nullptr, builder, SYNTAX_NEW, T_NEW_DECLARATION, std::string{});
}

}  // namespace

int32_t runModelParser(const char* text, ParserBuilder& builder, bool newSyntax, SyntaxMode mode,
                       const std::string& path)
{
    // The enum has a fixed underlying type and can hold any int32_t, so the value is checked
    // before it indexes the table.
    if (mode < MODE_MODEL || mode > MODE_CONDITION)
        throw std::out_of_range("runModelParser: no syntax mode " + std::to_string(mode));
    const auto& tokens = startTokens[mode];
    return parse(Input::text, text != nullptr ? text : "", nullptr, builder, newSyntax ? SYNTAX_NEW : SYNTAX_OLD,
                 newSyntax ? tokens.newSyntax : tokens.oldSyntax, path);
}

int32_t runModelParserOnText(const char* text, ParserBuilder& builder, bool newSyntax)
{
    // Must come before the prelude: prelude and model share one position space, and a reset
    // between them would let their positions overlap.
    resetPositionSpace();
    if (newSyntax)
        parsePrelude(builder);
    return runModelParser(text, builder, newSyntax, MODE_MODEL, std::string{});
}

int32_t runModelParserOnFile(std::FILE* file, ParserBuilder& builder, bool newSyntax)
{
    resetPositionSpace();
    if (newSyntax)
        parsePrelude(builder);
    // Calls parse directly because runModelParser takes only text; the two tokens are those of the
    // MODE_MODEL row.
    return parse(Input::file, {}, file, builder, newSyntax ? SYNTAX_NEW : SYNTAX_OLD,
                 newSyntax ? T_NEW : T_OLD, std::string{});
}

int32_t runPropertyParserOnFile(std::FILE* file, ParserBuilder& builder)
{
    // The position space is not restarted here, so query positions continue after those of earlier
    // texts.
    return parse(Input::file, {}, file, builder, SYNTAX_PROPERTY, T_PROPERTY, std::string{});
}

int32_t runPropertyParserOnText(std::string_view text, ParserBuilder& builder, const std::string& path)
{
    // The view carries its own length, which is how a NUL byte gets through to the scanner.
    return parse(Input::text, text, nullptr, builder, SYNTAX_PROPERTY, T_PROPERTY, path);
}

int32_t runPropertyParserOnText(const char* text, ParserBuilder& builder, const std::string& path)
{
    // The conversion measures the text up to its first NUL, so anything behind that is not parsed.
    return runPropertyParserOnText(std::string_view{text != nullptr ? text : ""}, builder, path);
}

// Points to a constant array that lives as long as the program; the caller must not free it.
const char* getModelPrelude() { return prelude; }

// The message must not be null, since strcmp reads it. For "syntax error, unexpected %s" the third
// row matches and gives "$syntax_error: $unexpected %s".
const char* translateParserMessage(const char* message)
{
    for (const auto& t : translations)
        if (std::strcmp(t.form, message) == 0)
            return t.key;
    // This is the caller's own pointer, valid only as long as the argument is.
    return message;
}

}  // namespace QUILL
