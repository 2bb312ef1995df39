/* Grammar of the textual model language (old and new syntax), of the label
   and declaration fragments of XML models, and of the query language. Every
   meaningful production reports to the builder; the parser builds nothing. */

%require "3.6"
%define api.prefix {quill_grammar_}
%define api.value.type {QUILL::TokenValue}
%define api.location.type {QUILL::GrammarRange}
%define parse.error verbose
%locations
/* Three shifts: "A[" and "E[" at the start of a query always begin the until
   and expectation forms, never a subscript of a variable named A or E; and an
   "else" after a matched statement belongs to the nearest "if". */
%expect 3

%code requires {
#include "model/parser/grammar_support.h"
}

%code top {
#include "model/parser/parser.h"

#include "model/document/exceptions.h"
#include "model/document/kind.h"
#include "model/parser/builder.h"
#include "model/parser/scanner.h"

#include <algorithm>
#include <climits>
#include <string>

// The stacks never grow: the 200th entry exhausts them.
#define YYINITDEPTH 200
#define YYMAXDEPTH 200
#define YY_(message) QUILL::translateParserMessage(message)

#define YYLLOC_DEFAULT(Current, Rhs, N)                                   \
    do {                                                                  \
        if (N) {                                                          \
            (Current).start = YYRHSLOC(Rhs, 1).start;                     \
            (Current).end = YYRHSLOC(Rhs, N).end;                         \
            int32_t depth_ = 0;                                           \
            for (int i_ = 1; i_ <= (N); ++i_)                             \
                depth_ = std::max(depth_, YYRHSLOC(Rhs, i_).depth);       \
            (Current).depth = depth_;                                     \
        } else {                                                          \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end;       \
            (Current).depth = 0;                                          \
        }                                                                 \
    } while (0)
}

%code {
namespace {

using namespace QUILL;

// Source location of the last complete transition, for the short form "-> t { ... }".
std::string lastTransitionSource;

// Index types open in the array part of the declarator being read.
int32_t arrayDimensionDepth = 0;

ParserBuilder& builder() { return *scannerState().builder; }

GrammarRange span(const GrammarRange& first, const GrammarRange& last) { return {first.start, last.end, 0}; }

}  // namespace

int quill_grammar_lex();
void quill_grammar_error(const char* message);

// One builder call: the range first, then the call; a model error the call
// throws is reported at that range and the parse goes on.
#define CALL(range, ...)                                                  \
    do {                                                                  \
        ParserBuilder& b_ = builder();                                    \
        const GrammarRange r_ = (range);                                  \
        b_.set_token_range(r_.start, r_.end);                             \
        try {                                                             \
            b_.__VA_ARGS__;                                               \
        } catch (const TypeException& e_) {                               \
            b_.report_error(e_);                                          \
        }                                                                 \
    } while (0)

// An expression production that makes a tree one level deeper than its operands.
#define DEEPER(range)                                                     \
    do {                                                                  \
        if (++(range).depth > maxExpressionDepth)                         \
            YYNOMEM;                                                      \
    } while (0)
}

/* The vocabulary, in the order in which syntax-error messages name expected tokens. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
%token T_ASSLSHIFT T_ASSRSHIFT
%token T_EXCLAM T_INCREMENT T_DECREMENT T_POWOP T_MULT T_DIV T_MOD T_PLUS T_MINUS T_OR T_XOR
%token T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR T_KW_IMPLY T_KW_NOT
%token T_FREEZE T_SUP T_INF T_BOUNDS
%token T_ABS T_FABS T_FMOD T_FMA T_FMAX T_FMIN T_FDIM T_EXP T_EXP2 T_EXPM1 T_LN T_LOG T_LOG10
%token T_LOG2 T_LOG1P T_POW T_SQRT T_CBRT T_HYPOT T_SIN T_COS T_TAN T_ASIN T_ACOS T_ATAN T_ATAN2
%token T_SINH T_COSH T_TANH T_ASINH T_ACOSH T_ATANH T_ERF T_ERFC T_TGAMMA T_LGAMMA T_CEIL
%token T_FLOOR T_TRUNC T_ROUND T_FINT T_LDEXP T_ILOGB T_LOGB T_NEXTAFTER T_COPYSIGN
%token T_FPCLASSIFY T_ISFINITE T_ISINF T_ISNAN T_ISNORMAL T_SIGNBIT T_ISUNORDERED
%token T_RANDOM T_RANDOM_ARCSINE T_RANDOM_BETA T_RANDOM_GAMMA T_RANDOM_NORMAL T_RANDOM_POISSON
%token T_RANDOM_TRI T_RANDOM_WEIBULL
%token T_FORALL T_EXISTS T_FOREACH T_SUM
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT
%token T_LBRBR T_FOR T_WHILE T_DO T_IF T_ELSE T_DEFAULT T_RETURN T_ASSERT T_PRIORITY
%token T_TYPEDEF T_STRUCT T_CONST T_OLDCONST T_URGENT T_BROADCAST T_TRUE T_FALSE T_META
%token T_SYSTEM T_PROCESS T_STATE T_BRANCHPOINT T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD
%token T_SYNC T_ASSIGN T_PROBABILITY T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW
%token T_IO T_QUERY T_DEADLOCK T_EF T_EG T_AF T_AG T_LEADS_TO T_EF_PLUS T_AG_PLUS T_EF_MULT
%token T_AG_MULT T_SCENARIO T_CONTROL T_CONTROL_T T_SIMULATION T_MINEXP T_MAXEXP T_MINPR
%token T_MAXPR T_STRATEGY T_LOAD_STRAT T_SAVE_STRAT T_SUBJECT T_IMITATE T_SIMULATE T_GANTT
%token T_PROBA T_DIAMOND T_BOX T_HASH T_ERROR T_ID T_TYPENAME T_NAT T_FLOATING T_POS_NEG_MAX
%token T_IMPORT T_CHARARR T_LOCATION T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR T_DOUBLE
%token T_STRING
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIAL_RATE
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT
%token T_OLD_GUARD T_OLD_ASSIGN T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_XTA_PROCESS
%token T_INSTANCE_LINE T_MESSAGE T_UPDATE T_CONDITION
%token T_MITL_AND T_MITL_OR T_DYNAMIC T_HYBRID T_SPAWN T_EXIT T_NUMOF
%token 'A' 'U' 'W' 'R' 'X' '?' ':' '&' T_MIN T_MAX '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}'
%token 'E' '\n'

/* Precedence, loosest first. The prefix forms that take the longest
   expression to their right (type quantifiers, ATL forms, freeze) bind
   loosest; the dynamic sum and foreach bind like a unary operator: their body
   is one operand with its postfixes ("sum (d : D) d.v" sums d.v), and a
   binary operator after it applies to the whole sum. */
%precedence LONGEST_BODY T_FREEZE
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GEQ T_GT
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%left T_POWOP
%precedence PREFIX
%precedence '(' '[' '.' '\'' T_INCREMENT T_DECREMENT

%start Zorvel

%%

Zorvel:
    T_NEW XTA                               { CALL(@2, done()); }
  | T_OLD OldXTA                            { CALL(@2, done()); }
  | T_NEW_DECLARATION Declarations
  | T_OLD_DECLARATION OldDeclaration
  | T_NEW_LOCAL_DECL ProcLocalDeclList
  | T_OLD_LOCAL_DECL OldVarDeclList
  | T_NEW_INST Declarations
  | T_OLD_INST Instantiations
  | T_NEW_SYSTEM XTA
  | T_NEW_PARAMETERS ParameterList
  | T_OLD_PARAMETERS OldProcParamList
  | T_NEW_INVARIANT Expression
  | T_OLD_INVARIANT OldInvariant
  | T_EXPONENTIAL_RATE ExpRate
  | T_NEW_SELECT SelectList
  | T_NEW_GUARD Expression                  { CALL(@2, proc_guard()); }
  | T_OLD_GUARD OldGuardList                { CALL(@2, proc_guard()); }
  | T_NEW_SYNC SyncExpr
  | T_NEW_ASSIGN ExprList                   { CALL(@2, proc_update()); }
  | T_OLD_ASSIGN ExprList                   { CALL(@2, proc_update()); }
  | T_PROPERTY PropertyList
  | T_EXPRESSION Expression
  | T_EXPRESSION_LIST ExprList
  | T_XTA_PROCESS ProcDecl
  | T_PROBABILITY Expression                { CALL(@2, proc_prob()); }
  | T_INSTANCE_LINE InstanceLineExpression
  | T_MESSAGE MessExpr
  | T_UPDATE ExprList                       { CALL(@2, proc_LSC_update()); }
  | T_CONDITION Expression                  { CALL(@2, proc_condition()); }
;

/* ---------------------------------------------------------------- Whole models */

XTA:
    Declarations System QueryList
;

OldXTA:
    OldDeclaration Instantiations System
;

/* ------------------------------------------------------------- Query bounds */

/* In "[x <= b]" the bound form is taken, not a comparison: the lookahead "]"
   or ";" tells them apart. */
BoundType:
    T_HASH T_LEQ                            { CALL(span(@1, @2), expr_nat(0)); }
    Expression
  | T_LEQ                                   { CALL(@1, expr_nat(1)); }
    Expression
  | Expression T_LEQ Expression
;

/* ---------------------------------------------------------------- Declarations */

Declarations:
    %empty
  | Declarations FunctionDecl
  | Declarations ExternDecl
  | Declarations VariableDecl
  | Declarations TypeDecl
  | Declarations ProcDecl
  | Declarations BeforeUpdateDecl
  | Declarations AfterUpdateDecl
  | Declarations Instantiation
  | Declarations PriorityDecl
  | Declarations DynamicDeclaration
  | error ';'
;

ExternDecl:
    T_IMPORT T_CHARARR                      { CALL(@2, dynamic_load_lib($2.text)); }
    FwdDeclBlock
;

FwdDeclBlock:
    '{' FwdDeclList '}' ';'
  | FwdDecl ';'
;

FwdDeclList:
    FwdDecl ';'
  | FwdDeclList FwdDecl ';'
;

FwdDecl:
    Id T_ASSIGNMENT Type Id OptionalParameterList
                                            { CALL(span(@1, @4), decl_external_func($4.text, $1.text)); }
  | Type Id OptionalParameterList           { CALL(span(@1, @2), decl_external_func($2.text, $2.text)); }
;

OptionalParameterList:
    '(' ')'
  | '(' ParameterList ')'
  | '(' error ')'
;

ParameterList:
    Parameter                               { $$.number = 1; }
  | ParameterList ',' Parameter             { $$.number = $1.number + 1; }
;

Parameter:
    Type '&' NonTypeId ArrayDecl            { CALL(@$, decl_parameter($3.text, true)); }
  | Type NonTypeId ArrayDecl                { CALL(@$, decl_parameter($2.text, false)); }
;

VariableDecl:
    Type DeclIdList ';'                     { CALL(@$, type_pop()); }
  | Type error
;

DeclIdList:
    DeclId
  | DeclIdList ',' DeclId
;

DeclId:
    Id                                      { CALL(@1, type_duplicate()); }
    ArrayDecl VarInit                       { CALL(@$, decl_var($1.text, $4.flag)); }
;

VarInit:
    %empty                                  { $$.flag = false; }
  | T_ASSIGNMENT Initializer                { $$.flag = true; }
;

Initializer:
    Expression
  | '{' FieldInitList '}'                   { CALL(@$, decl_init_list($2.number)); }
;

FieldInitList:
    FieldInit                               { $$.number = 1; }
  | FieldInitList ',' FieldInit             { $$.number = $1.number + 1; }
;

FieldInit:
    Id ':' Initializer                      { CALL(@$, decl_field_init($1.text)); }
  | Initializer                             { CALL(@$, decl_field_init("")); }
;

ArrayDecl:
                                            { arrayDimensionDepth = 0; }
    ArrayDecl2
;

ArrayDecl2:
    %empty
  | '[' Expression ']' ArrayDecl2           { CALL(span(@1, @3), type_array_of_size(arrayDimensionDepth)); }
  | '[' Type ']'                            { ++arrayDimensionDepth; }
    ArrayDecl2                              { CALL(span(@1, @3), type_array_of_type(arrayDimensionDepth));
                                              --arrayDimensionDepth; }
  | '[' error ']' ArrayDecl2
;

TypeDecl:
    T_TYPEDEF Type TypeIdList ';'           { CALL(@$, type_pop()); }
  | T_TYPEDEF error
;

TypeIdList:
    TypeId
  | TypeIdList ',' TypeId
;

TypeId:
    Id                                      { CALL(@1, type_duplicate()); }
    ArrayDecl                               { CALL(@$, decl_typedef($1.text)); }
;

Type:
    T_TYPENAME                              { CALL(@$, type_name(0, $1.text)); }
  | TypePrefix T_TYPENAME                   { CALL(@$, type_name($1.number, $2.text)); }
  | T_STRUCT '{' FieldDeclList '}'          { CALL(@$, type_struct(0, $3.number)); }
  | TypePrefix T_STRUCT '{' FieldDeclList '}'
                                            { CALL(@$, type_struct($1.number, $4.number)); }
  | T_STRUCT '{' error '}'                  { CALL(@$, type_struct(0, 0)); }
  | TypePrefix T_STRUCT '{' error '}'       { CALL(@$, type_struct(0, 0)); }
  | T_BOOL                                  { CALL(@$, type_bool(0)); }
  | TypePrefix T_BOOL                       { CALL(@$, type_bool($1.number)); }
  | T_DOUBLE                                { CALL(@$, type_double(0)); }
  | TypePrefix T_DOUBLE                     { CALL(@$, type_double($1.number)); }
  | T_STRING                                { CALL(@$, type_string(0)); }
  | TypePrefix T_STRING                     { CALL(@$, type_string($1.number)); }
  | T_INT                                   { CALL(@$, type_int(0)); }
  | TypePrefix T_INT                        { CALL(@$, type_int($1.number)); }
  | T_INT '[' Expression ',' Expression ']' { CALL(@$, type_bounded_int(0)); }
  | TypePrefix T_INT '[' Expression ',' Expression ']'
                                            { CALL(@$, type_bounded_int($1.number)); }
  | T_CHAN                                  { CALL(@$, type_channel(0)); }
  | TypePrefix T_CHAN                       { CALL(@$, type_channel($1.number)); }
  | T_CLOCK                                 { CALL(@$, type_clock(0)); }
  | T_HYBRID T_CLOCK                        { CALL(@1, type_clock(16)); }
  | T_VOID                                  { CALL(@$, type_void()); }
  | T_SCALAR '[' Expression ']'             { CALL(@$, type_scalar(0)); }
  | TypePrefix T_SCALAR '[' Expression ']'  { CALL(@$, type_scalar($1.number)); }
;

FieldDeclList:
    FieldDecl                               { $$.number = $1.number; }
  | FieldDeclList FieldDecl                 { $$.number = $1.number + $2.number; }
;

FieldDecl:
    Type FieldDeclIdList ';'                { $$.number = $2.number; CALL(@$, type_pop()); }
;

FieldDeclIdList:
    FieldDeclId                             { $$.number = 1; }
  | FieldDeclIdList ',' FieldDeclId         { $$.number = $1.number + 1; }
;

FieldDeclId:
    Id                                      { CALL(@1, type_duplicate()); }
    ArrayDecl                               { CALL(@$, struct_field($1.text)); }
;

TypePrefix:
    T_URGENT                                { $$.number = 2; }
  | T_BROADCAST                             { $$.number = 4; }
  | T_URGENT T_BROADCAST                    { $$.number = 6; }
  | T_CONST                                 { $$.number = 1; }
  | T_META                                  { $$.number = 8; }
;

Id:
    NonTypeId
  | T_TYPENAME
;

NonTypeId:
    T_ID
  | 'A'                                     { $$.text = "A"; }
  | 'U'                                     { $$.text = "U"; }
  | 'W'                                     { $$.text = "W"; }
  | 'R'                                     { $$.text = "R"; }
  | 'E'                                     { $$.text = "E"; }
  | 'X'                                     { $$.text = "X"; }
  | T_SUP                                   { $$.text = "sup"; }
  | T_INF                                   { $$.text = "inf"; }
  | T_BOUNDS                                { $$.text = "bounds"; }
  | T_SIMULATION                            { $$.text = "simulation"; }
;

/* Old-syntax declarations: variables, and integer constants written "const N 5;". */

OldDeclaration:
    %empty
  | OldDeclaration OldVarDecl
  | OldDeclaration OldProcDecl
;

OldVarDeclList:
    %empty
  | OldVarDeclList OldVarDecl
;

OldVarDecl:
    VariableDecl
  | T_OLDCONST                              { CALL(@1, type_int(1)); }
    OldConstDeclIdList ';'                  { CALL(span(@1, @3), type_pop()); }
  | T_OLDCONST error ';'
;

OldConstDeclIdList:
    OldConstDeclId
  | OldConstDeclIdList ',' OldConstDeclId
;

OldConstDeclId:
    NonTypeId                               { CALL(@1, type_duplicate()); }
    ArrayDecl Initializer                   { CALL(@$, decl_var($1.text, true)); }
;

/* ------------------------------------------------------ Functions and statements */

FunctionDecl:
    Type Id OptionalParameterList '{'       { CALL(span(@1, @2), decl_func_begin($2.text)); }
    BlockLocalDeclList StatementList EndBlock
                                            { CALL(@8, decl_func_end()); }
;

EndBlock:
    '}'
  | error
;

Block:
    '{'                                     { CALL(@1, block_begin()); }
    BlockLocalDeclList StatementList '}'    { CALL(span(@2, @4), block_end()); }
;

BlockLocalDeclList:
    %empty
  | BlockLocalDeclList VariableDecl
  | BlockLocalDeclList TypeDecl
;

StatementList:
    %empty
  | StatementList Statement
  | StatementList error ';'
;

Statement:
    MatchedStatement
  | UnmatchedStatement
;

IfCondition:
    T_IF '('                                { CALL(span(@1, @2), if_begin()); }
    ExprList ')'                            { CALL(@3, if_condition()); }
  | T_IF '(' error ')'
;

IfConditionThenMatched:
    IfCondition MatchedStatement T_ELSE     { CALL(@$, if_then()); }
;

MatchedStatement:
    IfConditionThenMatched MatchedStatement { CALL(@$, if_end(true)); }
  | OtherStatement
;

UnmatchedStatement:
    IfCondition Statement                   { CALL(@2, if_then()); CALL(@$, if_end(false)); }
  | IfConditionThenMatched UnmatchedStatement
                                            { CALL(@$, if_end(true)); }
;

OtherStatement:
    Block
  | ';'                                     { CALL(@$, empty_statement()); }
  | Expression ';'                          { CALL(@$, expr_statement()); }
  | ForStatement
  | WhileStatement
  | T_RETURN Expression ';'                 { CALL(@$, return_statement(true)); }
  | T_RETURN ';'                            { CALL(@$, return_statement(false)); }
  | T_ASSERT Expression ';'                 { CALL(span(@1, @2), assert_statement()); }
;

ForStatement:
    T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
                                            { CALL(span(@1, @8), for_begin()); }
    Statement                               { CALL(@9, for_end()); }
  | T_FOR '(' Id ':' Type ')'               { CALL(span(@1, @6), iteration_begin($3.text)); }
    Statement                               { CALL(@7, iteration_end($3.text)); }
  | T_FOR '(' error ')' Statement
;

WhileStatement:
    T_WHILE '('                             { CALL(span(@1, @2), while_begin()); }
    ExprList ')' Statement                  { CALL(span(@3, @4), while_end()); }
  | T_WHILE '(' error ')' Statement
  | T_DO                                    { CALL(@1, do_while_begin()); }
    Statement T_WHILE '(' ExprList ')' ';'  { CALL(span(@2, @7), do_while_end()); }
;

/* ----------------------------------------------------------------- Expressions */

ExprList:
    Expression
  | ExprList ',' Expression                 { DEEPER(@$); CALL(@$, expr_comma()); }
;

Expression:
    T_FALSE                                 { CALL(@$, expr_false()); }
  | T_TRUE                                  { CALL(@$, expr_true()); }
  | T_NAT                                   { CALL(@$, expr_nat($1.number)); }
  | T_FLOATING                              { CALL(@$, expr_double($1.floating)); }
  | T_CHARARR                               { CALL(@$, expr_string($1.text)); }
  | T_MINUS T_POS_NEG_MAX                   { CALL(@$, expr_nat(INT32_MIN)); }
  | NonTypeId                               { CALL(@$, expr_identifier($1.text)); }
  | T_DEADLOCK                              { CALL(@$, expr_deadlock()); }
  | '(' Expression ')'
  | '(' error ')'                           { CALL(@$, expr_false()); }
  | BuiltinFunction1 '(' Expression ')'     { DEEPER(@$); CALL(@$, expr_builtin_function1($1.number)); }
  | BuiltinFunction2 '(' Expression ',' Expression ')'
                                            { DEEPER(@$); CALL(@$, expr_builtin_function2($1.number)); }
  | BuiltinFunction3 '(' Expression ',' Expression ',' Expression ')'
                                            { DEEPER(@$); CALL(@$, expr_builtin_function3($1.number)); }
  | Expression '(' CallBegin ArgList ')'    { DEEPER(@$); CALL(@$, expr_call_end($4.number)); }
  | Expression '(' CallBegin error ')'      { DEEPER(@$); CALL(span(@1, @4), expr_call_end(0)); }
  | Expression '[' Expression ']'           { DEEPER(@$); CALL(@$, expr_array()); }
  | Expression '[' error ']'                { CALL(@$, expr_false()); }
  | Expression '.' T_LOCATION               { DEEPER(@$); CALL(@$, expr_location()); }
  | Expression '.' NonTypeId                { DEEPER(@$); CALL(@$, expr_dot($3.text)); }
  | Expression '\''                         { DEEPER(@$); CALL(@$, expr_unary(RATE)); }
  | Expression T_INCREMENT                  { DEEPER(@$); CALL(@$, expr_post_increment()); }
  | T_INCREMENT Expression %prec PREFIX     { DEEPER(@$); CALL(@$, expr_pre_increment()); }
  | Expression T_DECREMENT                  { DEEPER(@$); CALL(@$, expr_post_decrement()); }
  | T_DECREMENT Expression %prec PREFIX     { DEEPER(@$); CALL(@$, expr_pre_decrement()); }
  | UnaryOp Expression %prec PREFIX         { DEEPER(@$); CALL(@$, expr_unary($1.number)); }
  | Expression T_LT Expression              { DEEPER(@$); CALL(@$, expr_binary(LT)); }
  | Expression T_LEQ Expression             { DEEPER(@$); CALL(@$, expr_binary(LE)); }
  | Expression T_EQ Expression              { DEEPER(@$); CALL(@$, expr_binary(EQ)); }
  | Expression T_NEQ Expression             { DEEPER(@$); CALL(@$, expr_binary(NEQ)); }
  | Expression T_GT Expression              { DEEPER(@$); CALL(@$, expr_binary(GT)); }
  | Expression T_GEQ Expression             { DEEPER(@$); CALL(@$, expr_binary(GE)); }
  | Expression T_PLUS Expression            { DEEPER(@$); CALL(@$, expr_binary(PLUS)); }
  | Expression T_MINUS Expression           { DEEPER(@$); CALL(@$, expr_binary(MINUS)); }
  | Expression T_MULT Expression            { DEEPER(@$); CALL(@$, expr_binary(MULT)); }
  | Expression T_DIV Expression             { DEEPER(@$); CALL(@$, expr_binary(DIV)); }
  | Expression T_MOD Expression             { DEEPER(@$); CALL(@$, expr_binary(MOD)); }
  | Expression T_POWOP Expression           { DEEPER(@$); CALL(@$, expr_binary(POWER)); }
  | Expression '&' Expression               { DEEPER(@$); CALL(@$, expr_binary(BIT_AND)); }
  | Expression T_OR Expression              { DEEPER(@$); CALL(@$, expr_binary(BIT_OR)); }
  | Expression T_XOR Expression             { DEEPER(@$); CALL(@$, expr_binary(BIT_XOR)); }
  | Expression T_LSHIFT Expression          { DEEPER(@$); CALL(@$, expr_binary(BIT_LSHIFT)); }
  | Expression T_RSHIFT Expression          { DEEPER(@$); CALL(@$, expr_binary(BIT_RSHIFT)); }
  | Expression T_BOOL_AND Expression        { DEEPER(@$); CALL(@$, expr_binary(AND)); }
  | Expression T_BOOL_OR Expression         { DEEPER(@$); CALL(@$, expr_binary(OR)); }
  | Expression T_KW_AND Expression          { DEEPER(@$); CALL(@$, expr_binary(AND)); }
  | Expression T_KW_OR Expression           { DEEPER(@$); CALL(@$, expr_binary(OR)); }
  | Expression T_KW_XOR Expression          { DEEPER(@$); CALL(@$, expr_binary(XOR)); }
  | Expression T_KW_IMPLY                   { CALL(@1, expr_unary(NOT)); }
    Expression                              { DEEPER(@$); CALL(@3, expr_binary(OR)); }
  | Expression T_MIN Expression             { DEEPER(@$); CALL(@$, expr_binary(MIN)); }
  | Expression T_MAX Expression             { DEEPER(@$); CALL(@$, expr_binary(MAX)); }
  | Expression '?' Expression ':' Expression
                                            { DEEPER(@$); CALL(@$, expr_inline_if()); }
  | Assignment
  | T_SUM '(' Id ':' Type ')'               { CALL(span(@1, @6), expr_sum_begin($3.text)); }
    Expression %prec LONGEST_BODY           { DEEPER(@$); CALL(@$, expr_sum_end($3.text)); }
  | T_FORALL '(' Id ':' Type ')'            { CALL(span(@1, @6), expr_forall_begin($3.text)); }
    Expression %prec LONGEST_BODY           { DEEPER(@$); CALL(@$, expr_forall_end($3.text)); }
  | T_EXISTS '(' Id ':' Type ')'            { CALL(span(@1, @6), expr_exists_begin($3.text)); }
    Expression %prec LONGEST_BODY           { DEEPER(@$); CALL(@$, expr_exists_end($3.text)); }
  | DynamicExpression
  | AtlExpression
  | MITLExpression
;

CallBegin:
    %empty                                  { CALL(span(@-1, @0), expr_call_begin()); }
;

ArgList:
    %empty                                  { $$.number = 0; }
  | Expression                              { $$.number = 1; }
  | ArgList ',' Expression                  { $$.number = $1.number + 1; }
;

Assignment:
    Expression AssignOp Expression %prec T_ASSIGNMENT
                                            { DEEPER(@$); CALL(@$, expr_assignment($2.number)); }
;

AssignOp:
    T_ASSIGNMENT                            { $$.number = ASSIGN; }
  | T_ASSPLUS                               { $$.number = ASS_PLUS; }
  | T_ASSMINUS                              { $$.number = ASS_MINUS; }
  | T_ASSDIV                                { $$.number = ASS_DIV; }
  | T_ASSMOD                                { $$.number = ASS_MOD; }
  | T_ASSMULT                               { $$.number = ASS_MULT; }
  | T_ASSAND                                { $$.number = ASS_AND; }
  | T_ASSOR                                 { $$.number = ASS_OR; }
  | T_ASSXOR                                { $$.number = ASS_XOR; }
  | T_ASSLSHIFT                             { $$.number = ASS_LSHIFT; }
  | T_ASSRSHIFT                             { $$.number = ASS_RSHIFT; }
;

UnaryOp:
    T_MINUS                                 { $$.number = MINUS; }
  | T_PLUS                                  { $$.number = PLUS; }
  | T_EXCLAM                                { $$.number = NOT; }
  | T_KW_NOT                                { $$.number = NOT; }
;

BuiltinFunction1:
    T_ABS                                   { $$.number = ABS; }
  | T_FABS                                  { $$.number = FABS; }
  | T_EXP                                   { $$.number = EXP; }
  | T_EXP2                                  { $$.number = EXP2; }
  | T_EXPM1                                 { $$.number = EXPM1; }
  | T_LN                                    { $$.number = LN; }
  | T_LOG                                   { $$.number = LOG; }
  | T_LOG10                                 { $$.number = LOG10; }
  | T_LOG2                                  { $$.number = LOG2; }
  | T_LOG1P                                 { $$.number = LOG1P; }
  | T_SQRT                                  { $$.number = SQRT; }
  | T_CBRT                                  { $$.number = CBRT; }
  | T_SIN                                   { $$.number = SIN; }
  | T_COS                                   { $$.number = COS; }
  | T_TAN                                   { $$.number = TAN; }
  | T_ASIN                                  { $$.number = ASIN; }
  | T_ACOS                                  { $$.number = ACOS; }
  | T_ATAN                                  { $$.number = ATAN; }
  | T_SINH                                  { $$.number = SINH; }
  | T_COSH                                  { $$.number = COSH; }
  | T_TANH                                  { $$.number = TANH; }
  | T_ASINH                                 { $$.number = ASINH; }
  | T_ACOSH                                 { $$.number = ACOSH; }
  | T_ATANH                                 { $$.number = ATANH; }
  | T_ERF                                   { $$.number = ERF; }
  | T_ERFC                                  { $$.number = ERFC; }
  | T_TGAMMA                                { $$.number = TGAMMA; }
  | T_LGAMMA                                { $$.number = LGAMMA; }
  | T_CEIL                                  { $$.number = CEIL; }
  | T_FLOOR                                 { $$.number = FLOOR; }
  | T_TRUNC                                 { $$.number = TRUNC; }
  | T_ROUND                                 { $$.number = ROUND; }
  | T_FINT                                  { $$.number = FINT; }
  | T_ILOGB                                 { $$.number = ILOGB; }
  | T_LOGB                                  { $$.number = LOGB; }
  | T_FPCLASSIFY                            { $$.number = FPCLASSIFY; }
  | T_ISFINITE                              { $$.number = ISFINITE; }
  | T_ISINF                                 { $$.number = ISINF; }
  | T_ISNAN                                 { $$.number = ISNAN; }
  | T_ISNORMAL                              { $$.number = ISNORMAL; }
  | T_SIGNBIT                               { $$.number = SIGNBIT; }
  | T_ISUNORDERED                           { $$.number = ISUNORDERED; }
  | T_RANDOM                                { $$.number = RANDOM; }
  | T_RANDOM_POISSON                        { $$.number = RANDOM_POISSON; }
;

BuiltinFunction2:
    T_FMOD                                  { $$.number = FMOD; }
  | T_FMAX                                  { $$.number = FMAX; }
  | T_FMIN                                  { $$.number = FMIN; }
  | T_FDIM                                  { $$.number = FDIM; }
  | T_POW                                   { $$.number = POW; }
  | T_HYPOT                                 { $$.number = HYPOT; }
  | T_ATAN2                                 { $$.number = ATAN2; }
  | T_LDEXP                                 { $$.number = LDEXP; }
  | T_NEXTAFTER                             { $$.number = NEXTAFTER; }
  | T_COPYSIGN                              { $$.number = COPYSIGN; }
  | T_RANDOM_ARCSINE                        { $$.number = RANDOM_ARCSINE; }
  | T_RANDOM_BETA                           { $$.number = RANDOM_BETA; }
  | T_RANDOM_GAMMA                          { $$.number = RANDOM_GAMMA; }
  | T_RANDOM_NORMAL                         { $$.number = RANDOM_NORMAL; }
  | T_RANDOM_WEIBULL                        { $$.number = RANDOM_WEIBULL; }
;

BuiltinFunction3:
    T_FMA                                   { $$.number = FMA; }
  | T_RANDOM_TRI                            { $$.number = RANDOM_TRI; }
;

/* Processes spawned at run time; after "(" name ":", a word that is no type
   name makes these forms, a type makes the quantifiers above. */
DynamicExpression:
    T_SPAWN NonTypeId                       { CALL(span(@1, @2), expr_identifier($2.text)); }
    '(' ArgList ')'                         { DEEPER(@$); CALL(@$, expr_spawn($5.number)); }
  | T_EXIT '(' ')'                          { CALL(@$, expr_exit()); }
  | T_NUMOF '(' NonTypeId ')'               { CALL(@3, expr_identifier($3.text)); DEEPER(@$); CALL(@$, expr_numof()); }
  | T_FORALL '(' Id ':' NonTypeId           { CALL(span(@1, @5), expr_identifier($5.text));
                                              CALL(span(@1, @5), expr_forall_dynamic_begin($3.text, $5.text)); }
    ')' '(' Expression ')'                  { DEEPER(@$); CALL(span(@1, @8), expr_forall_dynamic_end($3.text)); }
  | T_EXISTS '(' Id ':' NonTypeId           { CALL(span(@1, @5), expr_identifier($5.text));
                                              CALL(span(@1, @5), expr_exists_dynamic_begin($3.text, $5.text)); }
    ')' '(' Expression ')'                  { DEEPER(@$); CALL(span(@1, @8), expr_exists_dynamic_end($3.text)); }
  | T_SUM '(' Id ':' NonTypeId              { CALL(span(@1, @5), expr_identifier($5.text));
                                              CALL(span(@1, @5), expr_sum_dynamic_begin($3.text, $5.text)); }
    ')' Expression %prec PREFIX             { DEEPER(@$); CALL(@$, expr_sum_dynamic_end($3.text)); }
  | T_FOREACH '(' Id ':' NonTypeId          { CALL(span(@1, @5), expr_identifier($5.text));
                                              CALL(span(@1, @5), expr_foreach_dynamic_begin($3.text, $5.text)); }
    ')' Expression %prec PREFIX             { DEEPER(@$); CALL(@$, expr_foreach_dynamic_end($3.text)); }
;

AtlExpression:
    NonTypeId                               { CALL(@1, expr_identifier($1.text)); }
    T_FREEZE Expression                     { DEEPER(@$); CALL(span(@1, @3), expr_binary(FREEZE)); }
  | T_LSHIFT PlayerColorList T_RSHIFT '[' Expression 'U' Expression ']'
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_UNTIL)); }
  | T_LBRBR PlayerColorList ']' ']' '[' Expression 'U' Expression ']'
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_DUAL_UNTIL)); }
  | T_LSHIFT PlayerColorList T_RSHIFT T_DIAMOND Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_EVENTUALLY)); }
  | T_LBRBR PlayerColorList ']' ']' T_DIAMOND Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_DUAL_EVENTUALLY)); }
  | T_LSHIFT PlayerColorList T_RSHIFT T_BOX Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_ALWAYS)); }
  | T_LBRBR PlayerColorList ']' ']' T_BOX Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_DUAL_ALWAYS)); }
  | T_LSHIFT PlayerColorList T_RSHIFT 'X' Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_NEXT)); }
  | T_LBRBR PlayerColorList ']' ']' 'X' Expression %prec LONGEST_BODY
                                            { DEEPER(@$); CALL(@$, expr_atl($2.number, ATL_DUAL_NEXT)); }
;

PlayerColorList:
    %empty                                  { $$.number = 0; }
  | PlayerColor                             { $$.number = 1; }
  | PlayerColorList ',' PlayerColor         { $$.number = $1.number + 1; }
;

PlayerColor:
    NonTypeId                               { CALL(@$, expr_string($1.text)); }
;

MITLExpression:
    '(' Expression 'U' '[' T_NAT ',' T_NAT ']' Expression ')'
                                            { DEEPER(@$); CALL(@$, expr_MITL_until($5.number, $7.number)); }
  | '(' Expression 'R' '[' T_NAT ',' T_NAT ']' Expression ')'
                                            { DEEPER(@$); CALL(@$, expr_MITL_release($5.number, $7.number)); }
  | '(' T_DIAMOND '[' T_NAT ',' T_NAT ']' Expression ')'
                                            { DEEPER(@$); CALL(span(@1, @4), expr_MITL_diamond($4.number, $6.number)); }
  | '(' T_BOX '[' T_NAT ',' T_NAT ']' Expression ')'
                                            { DEEPER(@$); CALL(span(@1, @4), expr_MITL_box($4.number, $6.number)); }
;

/* ------------------------------------------------------------ Process templates */

ProcDecl:
    T_PROCESS Id OptionalParameterList '{'  { CALL(span(@1, @4), proc_begin($2.text, true, std::string{}, std::string{})); }
    ProcBody '}'                            { CALL(span(@6, @7), proc_end()); }
;

ProcBody:
    ProcLocalDeclList States LocFlags Init Transitions
  | ProcLocalDeclList States Branchpoints LocFlags Init Transitions
  | %empty
;

ProcLocalDeclList:
    %empty
  | ProcLocalDeclList FunctionDecl
  | ProcLocalDeclList VariableDecl
  | ProcLocalDeclList TypeDecl
;

States:
    T_STATE StateDeclList ';'
  | T_STATE error ';'
;

StateDeclList:
    StateDecl
  | StateDeclList ',' StateDecl
;

StateDecl:
    NonTypeId                               { CALL(@$, proc_location($1.text, false, false)); }
  | NonTypeId '{' ';' ExpRate '}'           { CALL(@$, proc_location($1.text, false, true)); }
  | NonTypeId '{' Expression '}'            { CALL(@$, proc_location($1.text, true, false)); }
  | NonTypeId '{' Expression ';' ExpRate '}'
                                            { CALL(@$, proc_location($1.text, true, true)); }
  | NonTypeId '{' error '}'                 { CALL(@$, proc_location($1.text, false, false)); }
;

ExpRate:
    Expression
  | Expression ':' Expression               { DEEPER(@$); CALL(@$, expr_binary(FRACTION)); }
;

Branchpoints:
    T_BRANCHPOINT BranchpointDeclList ';'
  | T_BRANCHPOINT error ';'
;

BranchpointDeclList:
    BranchpointDecl
  | BranchpointDeclList ',' BranchpointDecl
;

BranchpointDecl:
    NonTypeId                               { CALL(@$, proc_branchpoint($1.text)); }
;

LocFlags:
    %empty
  | LocFlags Commit
  | LocFlags Urgent
;

Commit:
    T_COMMIT CStateList ';'
  | T_COMMIT error ';'
;

Urgent:
    T_URGENT UStateList ';'
  | T_URGENT error ';'
;

CStateList:
    NonTypeId                               { CALL(@$, proc_location_commit($1.text)); }
  | CStateList ',' NonTypeId                { CALL(@$, proc_location_commit($3.text)); }
;

UStateList:
    NonTypeId                               { CALL(@$, proc_location_urgent($1.text)); }
  | UStateList ',' NonTypeId                { CALL(@$, proc_location_urgent($3.text)); }
;

Init:
    T_INIT NonTypeId ';'                    { CALL(@$, proc_location_init($2.text)); }
  | error ';'
;

Transitions:
    %empty
  | T_TRANS TransitionList ';'
  | T_TRANS error ';'
;

TransitionList:
    Transition
  | TransitionList ',' TransitionOpt
;

Transition:
    NonTypeId T_ARROW NonTypeId '{'         { CALL(span(@1, @3), proc_edge_begin($1.text, $3.text, true, "#000000", "")); }
    Select Guard Sync Assign Probability '}'
                                            { lastTransitionSource = $1.text;
                                              CALL(span(@1, @9), proc_edge_end($1.text, $3.text)); }
  | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
                                            { CALL(span(@1, @3), proc_edge_begin($1.text, $3.text, false, "#000000", "")); }
    Select Guard Sync Assign Probability '}'
                                            { lastTransitionSource = $1.text;
                                              CALL(span(@1, @9), proc_edge_end($1.text, $3.text)); }
;

TransitionOpt:
    T_ARROW NonTypeId '{'                   { CALL(span(@1, @2), proc_edge_begin(lastTransitionSource.c_str(), $2.text, true, "#000000", "")); }
    Select Guard Sync Assign '}'            { CALL(span(@1, @7), proc_edge_end(lastTransitionSource.c_str(), $2.text)); }
  | T_UNCONTROL_ARROW NonTypeId '{'         { CALL(span(@1, @2), proc_edge_begin(lastTransitionSource.c_str(), $2.text, false, "#000000", "")); }
    Select Guard Sync Assign '}'            { CALL(span(@1, @7), proc_edge_end(lastTransitionSource.c_str(), $2.text)); }
  | Transition
;

Select:
    %empty
  | T_SELECT SelectList ';'
;

SelectList:
    Id ':' Type                             { CALL(@$, proc_select($1.text)); }
  | SelectList ',' Id ':' Type              { CALL(span(@3, @5), proc_select($3.text)); }
;

Guard:
    %empty
  | T_GUARD Expression ';'                  { CALL(@2, proc_guard()); }
  | T_GUARD Expression error ';'            { CALL(span(@2, @3), proc_guard()); }
  | T_GUARD error ';'
;

Sync:
    %empty
  | T_SYNC SyncExpr ';'
  | T_SYNC error ';'
;

SyncExpr:
    Expression                              { CALL(@$, proc_sync(2)); }
  | Expression T_EXCLAM                     { CALL(@$, proc_sync(1)); }
  | Expression error T_EXCLAM               { CALL(span(@1, @2), proc_sync(1)); }
  | Expression '?'                          { CALL(@$, proc_sync(0)); }
  | Expression error '?'                    { CALL(span(@1, @2), proc_sync(0)); }
;

Assign:
    %empty
  | T_ASSIGN ExprList ';'                   { CALL(@2, proc_update()); }
  | T_ASSIGN error ';'
;

Probability:
    %empty
  | T_PROBABILITY Expression ';'            { CALL(@2, proc_prob()); }
  | T_PROBABILITY error ';'
;

/* Old-syntax templates. */

OldProcDecl:
    T_PROCESS Id OldProcParams '{'          { CALL(span(@1, @4), proc_begin($2.text, true, std::string{}, std::string{})); }
    OldProcBody '}'                         { CALL(span(@5, @6), proc_end()); }
  | T_PROCESS Id OldProcParams error '{'    { CALL(span(@1, @5), proc_begin($2.text, true, std::string{}, std::string{})); }
    OldProcBody '}'                         { CALL(span(@6, @7), proc_end()); }
  | T_PROCESS Id error '{'                  { CALL(span(@1, @4), proc_begin($2.text, true, std::string{}, std::string{})); }
    OldProcBody '}'                         { CALL(span(@5, @6), proc_end()); }
  | T_PROCESS error '{'                     { CALL(span(@1, @3), proc_begin("_", true, std::string{}, std::string{})); }
    OldProcBody '}'                         { CALL(span(@4, @5), proc_end()); }
  | T_PROCESS Id '{'                        { CALL(span(@1, @3), proc_begin($2.text, true, std::string{}, std::string{})); }
    OldProcBody '}'                         { CALL(span(@4, @5), proc_end()); }
;

OldProcParams:
    '(' ')'
  | '(' OldProcParamList ')'
  | '(' error ')'
;

OldProcParamList:
    OldProcParam                            { CALL(@$, type_pop()); }
  | OldProcConstParam
  | OldProcParamList ';' OldProcParam       { CALL(@$, type_pop()); }
  | OldProcParamList ';' OldProcConstParam
;

OldProcParam:
    Type                                    { CALL(@1, type_duplicate()); }
    NonTypeId ArrayDecl                     { CALL(@$, decl_parameter($3.text, true)); }
  | OldProcParam                            { CALL(@1, type_duplicate()); }
    ',' NonTypeId ArrayDecl                 { CALL(@$, decl_parameter($4.text, true)); }
;

OldProcConstParam:
    T_OLDCONST                              { CALL(@1, type_int(1)); }
    NonTypeId ArrayDecl                     { CALL(span(@3, @4), decl_parameter($3.text, false)); }
  | OldProcConstParam ','                   { CALL(@1, type_int(1)); }
    NonTypeId ArrayDecl                     { CALL(span(@4, @5), decl_parameter($4.text, false)); }
;

OldProcBody:
    OldVarDeclList OldStates LocFlags Init OldTransitions
;

OldStates:
    T_STATE OldStateDeclList ';'
  | error ';'
;

OldStateDeclList:
    OldStateDecl
  | OldStateDeclList ',' OldStateDecl
;

OldStateDecl:
    NonTypeId                               { CALL(@$, proc_location($1.text, false, false)); }
  | NonTypeId '{' OldInvariant '}'          { CALL(@$, proc_location($1.text, true, false)); }
;

OldInvariant:
    Expression
  | Expression error ','
  | OldInvariant ',' Expression             { DEEPER(@$); CALL(@$, expr_binary(AND)); }
;

OldTransitions:
    %empty
  | T_TRANS OldTransitionList ';'
  | T_TRANS error ';'
;

OldTransitionList:
    OldTransition
  | OldTransitionList ',' OldTransitionOpt
;

OldTransition:
    NonTypeId T_ARROW NonTypeId '{'         { CALL(span(@1, @3), proc_edge_begin($1.text, $3.text, true, "#000000", "")); }
    OldGuard Sync Assign '}'                { lastTransitionSource = $1.text;
                                              CALL(span(@1, @8), proc_edge_end($1.text, $3.text)); }
;

OldTransitionOpt:
    T_ARROW NonTypeId '{'                   { CALL(span(@1, @2), proc_edge_begin(lastTransitionSource.c_str(), $2.text, true, "#000000", "")); }
    OldGuard Sync Assign '}'                { CALL(span(@1, @7), proc_edge_end(lastTransitionSource.c_str(), $2.text)); }
  | OldTransition
;

OldGuard:
    %empty
  | T_GUARD OldGuardList ';'                { CALL(@2, proc_guard()); }
  | T_GUARD OldGuardList error ';'          { CALL(span(@2, @3), proc_guard()); }
;

OldGuardList:
    Expression
  | OldGuardList ',' Expression             { DEEPER(@$); CALL(@$, expr_binary(AND)); }
;

/* --------------------------------------------------- System and instantiations */

Instantiations:
    %empty
  | Instantiations Instantiation
  | error ';'
;

Instantiation:
    NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
                                            { CALL(span(@1, @4), instantiation_begin($1.text, $2.number, $4.text)); }
    ArgList ')' ';'                         { CALL(@$, instantiation_end($1.text, $2.number, $4.text, $7.number)); }
;

OptionalInstanceParameterList:
    %empty                                  { $$.number = 0; }
  | '(' ')'                                 { $$.number = 0; }
  | '(' ParameterList ')'                   { $$.number = $2.number; }
;

System:
    SysDecl Progress GanttDecl
;

SysDecl:
    T_SYSTEM ProcessList ';'                { CALL(@1, process_list_end()); }
  | T_SYSTEM error ';'                      { CALL(@1, process_list_end()); }
;

ProcessList:
    NonTypeId                               { CALL(@$, process($1.text)); }
  | ProcessList ',' NonTypeId               { CALL(@3, process($3.text)); }
  | ProcessList ProcLessThan NonTypeId      { CALL(@3, process($3.text)); }
;

ProcLessThan:
    T_LT                                    { CALL(@$, proc_priority_inc()); }
;

PriorityDecl:
    T_CHAN T_PRIORITY ChannelList ';'
  | T_CHAN T_PRIORITY error ';'
;

ChannelList:
    ChanElement                             { CALL(@$, chan_priority_begin()); }
  | ChannelList ',' ChanElement             { CALL(@$, chan_priority_add(',')); }
  | ChannelList T_LT ChanElement            { CALL(@$, chan_priority_add('<')); }
;

ChanElement:
    ChanExpression
  | T_DEFAULT                               { CALL(@$, chan_priority_default()); }
;

ChanExpression:
    NonTypeId                               { CALL(@$, expr_identifier($1.text)); }
  | ChanExpression '[' Expression ']'       { DEEPER(@$); CALL(@$, expr_array()); }
;

Progress:
    %empty
  | T_PROGRESS '{' ProgressMeasureList '}'
;

ProgressMeasureList:
    %empty
  | ProgressMeasureList Expression ':' Expression ';'
                                            { CALL(span(@2, @4), decl_progress(true)); }
  | ProgressMeasureList Expression ';'      { CALL(@2, decl_progress(false)); }
;

GanttDecl:
    %empty
  | T_GANTT '{' GanttDef '}'
;

GanttDef:
    %empty
  | GanttDef NonTypeId                      { CALL(@2, gantt_decl_begin($2.text)); }
    GanttArgs ':' GanttExprList ';'         { CALL(span(@2, @6), gantt_decl_end()); }
;

GanttArgs:
    %empty
  | '(' GanttDeclSelect ')'
;

GanttDeclSelect:
    Id ':' Type                             { CALL(@$, gantt_decl_select($1.text)); }
  | GanttDeclSelect ',' Id ':' Type         { CALL(span(@3, @5), gantt_decl_select($3.text)); }
;

GanttExprList:
    GanttExpr
  | GanttExprList ',' GanttExpr
;

GanttExpr:
    Expression T_ARROW Expression           { CALL(@$, gantt_entry_begin()); CALL(@$, gantt_entry_end()); }
  | T_FOR                                   { CALL(@1, gantt_entry_begin()); }
    '(' GanttEntrySelect ')' Expression T_ARROW Expression
                                            { CALL(span(@1, @7), gantt_entry_end()); }
;

GanttEntrySelect:
    Id ':' Type                             { CALL(@$, gantt_entry_select($1.text)); }
  | GanttEntrySelect ',' Id ':' Type        { CALL(span(@3, @5), gantt_entry_select($3.text)); }
;

DynamicDeclaration:
    T_DYNAMIC NonTypeId OptionalParameterList
                                            { CALL(span(@1, @3), decl_dynamic_template($2.text)); }
    ';'
;

BeforeUpdateDecl:
    T_BEFORE '{' ExprList '}'               { CALL(@3, before_update()); }
;

AfterUpdateDecl:
    T_AFTER '{' ExprList '}'                { CALL(@3, after_update()); }
;

/* Live sequence chart fragments. */

InstanceLineExpression:
    NonTypeId                               { CALL(@$, instance_name($1.text, false)); }
  | NonTypeId '('                           { CALL(@1, instance_name_begin($1.text)); }
    ArgList ')'                             { CALL(@$, instance_name_end($1.text, $4.number)); }
;

MessExpr:
    Expression                              { CALL(@$, proc_message(0)); }
  | Expression error                        { CALL(@1, proc_message(0)); }
;

/* ---------------------------------------------------------- Queries and properties */

QueryList:
    %empty
  | QueryList Query
;

Query:
    T_QUERY '{' Property '}'
  | T_QUERY '{' error '}'
;

PropertyList:
    PropertyList2 Property
;

PropertyList2:
    %empty
  | PropertyList2 Property '\n'
;

Property:
    %empty
  | StrategyAssignment
  | PropertyExpr
  | SupPrefix NonEmptyExpressionList Subjection
                                            { CALL(span(@1, @2), expr_nary(LIST, $2.number));
                                              CALL(span(@1, @2), expr_binary(SUP));
                                              CALL(span(@1, @2), property()); }
  | InfPrefix NonEmptyExpressionList Subjection
                                            { CALL(span(@1, @2), expr_nary(LIST, $2.number));
                                              CALL(span(@1, @2), expr_binary(INF));
                                              CALL(span(@1, @2), property()); }
  | BoundsPrefix NonEmptyExpressionList Subjection
                                            { CALL(span(@1, @2), expr_nary(LIST, $2.number));
                                              CALL(span(@1, @2), expr_binary(BOUNDS));
                                              CALL(span(@1, @2), property()); }
;

SupPrefix:
    T_SUP ':'                               { CALL(@$, expr_true()); }
  | T_SUP '{' Expression '}' ':'
;

InfPrefix:
    T_INF ':'                               { CALL(@$, expr_true()); }
  | T_INF '{' Expression '}' ':'
;

BoundsPrefix:
    T_BOUNDS ':'                            { CALL(@$, expr_true()); }
  | T_BOUNDS '{' Expression '}' ':'
;

PropertyExpr:
    Expression                              { CALL(@$, property()); }
  | SubProperty Subjection                  { CALL(@1, property()); }
  | AssignablePropperty
  | T_SAVE_STRAT '(' Expression ',' Id ')'  { CALL(@$, subjection($5.text));
                                              CALL(@$, expr_save_strategy($5.text));
                                              CALL(@$, property()); }
  | T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                            { CALL(@6, expr_true());
                                              CALL(@$, expr_proba_quantitative($4.number));
                                              CALL(@$, property()); }
  | T_PROBA SMCBounds '(' Expression 'U' Expression ')' Subjection
                                            { CALL(@$, expr_proba_quantitative(DIAMOND)); CALL(@$, property()); }
  | T_PROBA SMCBounds '(' PathType Expression ')' CmpGLE T_FLOATING Subjection
                                            { CALL(@$, expr_proba_qualitative($4.number, $7.number, $8.floating));
                                              CALL(@$, property()); }
  | T_PROBA SMCBounds '(' PathType Expression ')' T_GEQ T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                            { CALL(@$, expr_proba_compare($4.number, $11.number)); CALL(@$, property()); }
  | T_PROBA SMCBounds '(' PathType Expression ')' T_SUBJECT SubjectionList T_GEQ T_PROBA SMCBounds '(' PathType Expression ')' Subjection
                                            { CALL(@$, expr_proba_compare($4.number, $13.number)); CALL(@$, property()); }
  | 'E' SMCBounds '(' Id ':' Expression ')' Subjection
                                            { CALL(@$, expr_proba_expected($4.text)); CALL(@$, property()); }
  | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' Subjection
                                            { CALL(@$, expr_simulate($4.number, false, 0)); CALL(@$, property()); }
  | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' Expression Subjection
                                            { CALL(@$, expr_simulate($4.number, true, 0)); CALL(@$, property()); }
  | T_SIMULATE SMCBounds '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression Subjection
                                            { CALL(@$, expr_simulate($4.number, true, $7.number)); CALL(@$, property()); }
  | T_PROBA Expression Subjection           { CALL(@$, expr_MITL_formula()); CALL(@$, property()); }
  | T_SCENARIO ':' NonTypeId                { CALL(@$, scenario($3.text)); CALL(@$, expr_scenario($3.text));
                                              CALL(@$, property()); }
;

SubProperty:
    T_AF Expression                         { CALL(@$, expr_unary(AF)); }
  | T_AG Expression                         { CALL(@$, expr_unary(AG)); }
  | T_EF Expression                         { CALL(@$, expr_unary(EF)); }
  | T_EG Expression                         { CALL(@$, expr_unary(EG)); }
  | T_AG T_AF Expression                    { CALL(span(@2, @3), expr_unary(AF)); CALL(@$, expr_unary(AG)); }
  | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')'
                                            { CALL(span(@5, @6), expr_unary(AF));
                                              CALL(span(@3, @6), expr_binary(AND));
                                              CALL(@$, expr_unary(AG)); }
  | Expression T_LEADS_TO Expression        { CALL(@$, expr_binary(LEADS_TO)); }
  | 'A' '[' Expression 'U' Expression ']'   { CALL(@$, expr_binary(A_UNTIL)); }
  | 'A' '[' Expression 'W' Expression ']'   { CALL(@$, expr_binary(A_WEAK_UNTIL)); }
;

BoolOrKWAnd:
    T_KW_AND
  | T_BOOL_AND
;

AssignablePropperty:
    T_CONTROL ':' SubProperty Subjection    { CALL(span(@1, @3), expr_unary(CONTROL)); CALL(span(@1, @3), property()); }
  | T_CONTROL_T T_MULT '(' Expression ',' Expression ')' ':' SubProperty
                                            { CALL(@$, expr_ternary(CONTROL_T2, false)); CALL(@$, property()); }
  | T_CONTROL_T T_MULT '(' Expression ')' ':' SubProperty
                                            { CALL(@$, expr_binary(CONTROL_T1)); CALL(@$, property()); }
  | T_CONTROL_T T_MULT ':' SubProperty      { CALL(@$, expr_unary(CONTROL_T0)); CALL(@$, property()); }
  | T_EF T_CONTROL ':' SubProperty Subjection
                                            { CALL(span(@1, @4), expr_unary(EF_CONTROL)); CALL(span(@1, @4), property()); }
  | BracketExprList T_CONTROL ':' SubProperty Subjection
                                            { CALL(span(@1, @4), expr_binary(PO_CONTROL)); CALL(span(@1, @4), property()); }
  | ExpQuantifier '(' Expression ')' '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
                                            { CALL(span(@1, @12), expr_optimize_exp($1.number, 1, $10.number));
                                              CALL(span(@1, @9), property()); }
  | ExpPrQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
                                            { CALL(span(@1, @9), expr_optimize_exp($1.number, 0, $7.number));
                                              CALL(span(@1, @6), property()); }
  | T_LOAD_STRAT Features '(' Expression ')'
                                            { CALL(@$, expr_load_strategy()); CALL(@$, property()); }
;

StrategyAssignment:
    T_STRATEGY Id T_ASSIGNMENT AssignablePropperty
                                            { CALL(span(@1, @3), strategy_declaration($2.text)); }
;

Subjection:
    %empty
  | T_SUBJECT SubjectionList
;

SubjectionList:
    Id                                      { CALL(@$, subjection($1.text)); }
;

Imitation:
    %empty
  | T_IMITATE Id                            { CALL(@$, imitation($2.text)); }
;

ExpQuantifier:
    T_MINEXP                                { $$.number = MIN_EXP; }
  | T_MAXEXP                                { $$.number = MAX_EXP; }
;

ExpPrQuantifier:
    T_MINPR                                 { $$.number = MIN_EXP; }
  | T_MAXPR                                 { $$.number = MAX_EXP; }
;

Features:
    %empty                                  { CALL(@$, expr_true()); CALL(@$, expr_true()); }
  | BracketExprList T_ARROW BracketExprList
;

BracketExprList:
    '{' ExpressionList '}'                  { CALL(@$, expr_nary(LIST, $2.number)); }
;

ExpressionList:
    %empty                                  { $$.number = 0; }
  | NonEmptyExpressionList
;

NonEmptyExpressionList:
    Expression                              { $$.number = 1; }
  | NonEmptyExpressionList ',' Expression   { $$.number = $1.number + 1; }
;

SMCBounds:
    '[' BoundType ']'                       { CALL(@1, expr_nat(-1)); }
  | '[' BoundType ';' T_NAT ']'             { CALL(span(@1, @3), expr_nat($4.number)); }
;

PathType:
    T_BOX                                   { $$.number = BOX; }
  | T_DIAMOND                               { $$.number = DIAMOND; }
;

CmpGLE:
    T_GEQ                                   { $$.number = GE; }
  | T_LEQ                                   { $$.number = LE; }
;

%%

int quill_grammar_lex() { return QUILL::nextParserToken(); }

void quill_grammar_error(const char* message)
{
    auto& state = QUILL::scannerState();
    state.builder->set_token_range(state.tokenRange.start, state.tokenRange.end);
    state.builder->report_error(QUILL::TypeException{message});
}

namespace QUILL {

namespace {

ScannerState& tokenSource = scannerState();

}  // namespace

int nextParserToken()
{
    auto& state = tokenSource;
    int token;
    if (state.startToken != 0) {
        token = state.startToken;
        state.startToken = 0;
        const uint32_t start = documentPosition(state.position);
        quill_grammar_lloc = GrammarRange{start, start, 0};
        return token;
    }
    token = scanModelToken();
    quill_grammar_lval = state.tokenValue;
    quill_grammar_lloc = GrammarRange{state.tokenRange.start, state.tokenRange.end, 0};
    return token;
}

int grammarParse() { return quill_grammar_parse(); }

std::string tokenName(int token)
{
    if (token <= 0)
        token = QUILL_GRAMMAR_EOF;
    std::string name = yysymbol_name(YYTRANSLATE(token));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return name;
}

}  // namespace QUILL
