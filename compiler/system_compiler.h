#ifndef ZORVEL_COMPILER_SYSTEM_COMPILER_H
#define ZORVEL_COMPILER_SYSTEM_COMPILER_H

// The system compiler: turns one type-checked QUILL::Document into a System
// (the compiled network) and the one byte-code Program that holds every
// guard, update, invariant, function and initialiser of it.
//
// The compiler outlives `compile`: the model checker keeps it to compile the
// conditions of queries (compileCondition, compileQuantified, compileValue,
// compileSup/Inf/Bounds, compileMitl), and the byte-code `spawn` instruction
// calls back into it (through the Program's compiler pointer) to compile
// instances of dynamic templates while a stochastic run is suspended. The
// Program, the layout tree, the analyser and the action table therefore stay
// valid after `compile` returns, until the next `compile` replaces them.
//
// The model checker compiles twice on one compiler: first with clock index
// limit 0, then with the first System's zone-clock plus hybrid-clock count,
// and keeps the second System. The action table and counter, the
// constant-expression cache and the function access table survive between
// the two compilations; everything else is made anew.
//
// Errors: model errors that stop compilation are CompileError with a
// position; a failed compile-time evaluation (CannotEvaluateExpression) is
// turned into a CompileError with the same text and position by `compile`;
// findings that do not stop it ("$Non_convex_clock_guard" and the branchpoint
// synchronisation errors) go to the document's error list; inconsistencies
// of the compiler itself are Bug. Single-threaded.

#include "compiler/symbol.h"
#include "model/document/document.h"
#include "system/interval_list.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Edge;
class EvaluationContext;
class Expression;
class ExpressionAnalyser;
class Location;
class MitlExpr;
class Process;
class Program;
class ScalarsetCollector;
class System;
class Variable;

/// One compile-time value of an initialiser.
struct InitialValue
{
    QUILL::position_t position;
    int32_t integer;
    bool isInteger;
    double real;

    /// The value as an integer: the integer, or the double truncated toward zero.
    int32_t asInteger() const;
    /// The value as a double.
    double asDouble() const { return isInteger ? static_cast<double>(integer) : real; }
};

/// What calls of one function may read and write, as registry ids.
struct FunctionAccess
{
    IntervalList reads;
    IntervalList writes;
};

/// A comparison of clock expressions split into positive clock, negative
/// clock and bound: positive - negative < or <= bound. Empty parts stand for
/// the reference clock and for a zero bound.
struct ClockConstraintForm
{
    QUILL::expression_t positive;
    QUILL::expression_t negative;
    QUILL::expression_t bound;

    /// Adds one side of a comparison, positive for the left operand.
    void addSide(const QUILL::expression_t& expression, bool positiveSide);
};

class SystemCompiler
{
public:
    /// Cells of one array or record; larger ones are compile errors.
    static constexpr int64_t cellLimit = 16777216;
    /// Copies of a body that a quantifier or an edge's selects unroll.
    static constexpr int64_t instanceLimit = 1048576;

    explicit SystemCompiler(QUILL::Document& document);
    SystemCompiler(const SystemCompiler&) = delete;
    SystemCompiler& operator=(const SystemCompiler&) = delete;
    ~SystemCompiler();

    // ---- Driver ----

    /// Compiles the document into a new System and Program; the System is
    /// shared with the compiler.
    std::shared_ptr<System> compile(uint64_t clockIndexLimit);
    /// The node becomes the current scope (it must be owned by a shared
    /// pointer) and the analyser's scope.
    void setCurrentScope(Symbol* scope);

    /// Called now and then while the compile unrolls copies of a quantifier's
    /// body or lays out the cells of an array; it may throw to abandon the
    /// compile (a stop request). Empty: nothing is called.
    void setStopCheck(std::function<void()> check) { stopCheck = std::move(check); }

    QUILL::Document& getDocument() { return document; }
    const std::shared_ptr<System>& getSystem() const { return system; }
    const std::shared_ptr<Program>& getProgram() const { return program; }
    ExpressionAnalyser& getAnalyser() { return *analyser; }
    Symbol* getCurrentScope() const { return currentScope.get(); }
    const std::shared_ptr<Symbol>& getLayoutRoot() const { return layoutRoot; }
    ScalarsetCollector& scalarsetInfo() { return *scalarsets; }
    bool hasScalarsets() const;
    bool isCompilingDynamic() const { return compilingDynamic; }
    int32_t getActionCounter() const { return actionCounter; }

    // ---- Expression code (the byte code of one model expression) ----

    /// Emits the code; the layout node of the addressed storage when the
    /// code leaves an address, null when it leaves a value.
    Symbol* compileExpression(const QUILL::expression_t& e);
    /// compileExpression, which must leave an address; else Bug.
    Symbol* compileReference(const QUILL::expression_t& e);
    /// compileExpression, loading the cells of a reference.
    void compileRvalue(const QUILL::expression_t& e);
    /// Leaves one double on the double stack; without `convert` an integral
    /// operand stays on the integer stack.
    void compileDouble(const QUILL::expression_t& e, bool convert);
    /// The fragment of one expression as a run-time expression (updates,
    /// edge parts, hook calls, dynamic evaluations).
    std::shared_ptr<Expression> compileToExpression(const QUILL::expression_t& e);

    // Names under which the byte-code helpers reach the same operations.
    void compileDoubleExpression(const QUILL::expression_t& e) { compileDouble(e, true); }
    static bool isDouble(const QUILL::expression_t& e);
    static bool holdsDoubles(const QUILL::type_t& type);
    /// Whether a value of the type has a clock in it (arrays, record fields).
    static bool holdsClocks(const QUILL::type_t& type);
    void compileInitialisation(Symbol* node, const QUILL::expression_t& e) { storeInitialiser(node, e); }
    QUILL::expression_t substitute(const QUILL::expression_t& e, const QUILL::symbol_t& symbol, int32_t value) const;
    Variable* getVariable(int32_t id) const;
    /// The read and write lists of a function by plain or qualified name;
    /// null when the table has no entry.
    const IntervalList* functionReads(const std::string& name) const;
    const IntervalList* functionWrites(const std::string& name) const;

    // ---- Run-time conditions (queries and the model's own conditions) ----

    std::shared_ptr<Expression> compileCondition(const QUILL::expression_t& e,
                                                 const std::shared_ptr<Expression>& deadlock = {});
    std::shared_ptr<Expression> compileQuantified(const QUILL::expression_t& e, bool asDouble);
    std::shared_ptr<Expression> compileValue(const QUILL::expression_t& e) { return compileQuantified(e, false); }
    std::shared_ptr<Expression> compileSup(const QUILL::expression_t& e);
    std::shared_ptr<Expression> compileInf(const QUILL::expression_t& e);
    std::shared_ptr<Expression> compileBounds(const QUILL::expression_t& e);
    void compileProgressMeasures(const std::list<QUILL::progress_t>& measures);

    // ---- Clock constraints and MITL ----

    /// One shared run-time constant per value.
    std::shared_ptr<Expression> constantExpression(int32_t value);
    std::shared_ptr<Expression> normaliseConstraint(const QUILL::expression_t& comparison);
    std::shared_ptr<Expression> compileMitl(const QUILL::expression_t& formula);

    // ---- Compile-time values ----

    int32_t evaluateConstant(const QUILL::expression_t& e);
    double evaluateDoubleConstant(const QUILL::expression_t& e);
    void computeLayoutSize(Symbol* node);
    QUILL::expression_t defaultInitialiser(Symbol* node);
    InitialValue makeIntInitialValue(int32_t value, const QUILL::position_t& position) const;
    InitialValue makeDoubleInitialValue(double value, const QUILL::position_t& position) const;
    InitialValue takeInitialValue(const QUILL::position_t& position);
    /// The run-time initialisation of a function's local variable.
    void storeInitialiser(Symbol* node, const QUILL::expression_t& e);
    void allocateHiddenVariables(const std::string& prefix, Symbol* node, bool dynamic);
    std::deque<QUILL::edge_t> expandSelects(const QUILL::edge_t& edge);
    int32_t collectCells(int32_t id, const QUILL::type_t& type, std::vector<int32_t>& ids, std::vector<bool>& bits);
    void compileIODeclarations(const std::list<QUILL::iodecl_t>& declarations);
    QUILL::expression_t clockConjuncts(const QUILL::expression_t& guard) const;
    bool hasNonZeroClockReset();
    static std::string doubleToText(double value);

    // ---- Declarations ----

    bool prepareInitialiser(Symbol* node);
    bool evaluateInitialiser(const QUILL::expression_t& e, bool asReference);
    bool queueInitialValues(const QUILL::expression_t& e, bool asReference);
    void compileDeclaration(Process* process, const std::string& prefix, Symbol* node, bool dynamic);
    void evaluateChannelPriorityEntry(const QUILL::expression_t& e, std::vector<int32_t>& ids,
                                      std::vector<bool>& mentioned);

    // ---- Functions, locations, edges, processes ----

    void compileFunction(Symbol* node, bool dynamic, const std::string& prefix);
    void compileDynamicEvaluations(Process& process, QUILL::template_t& dynamicTemplate);
    void compileLocation(Symbol* node, bool dynamic, Process* process);
    std::shared_ptr<Edge> compileEdge(Process& process, QUILL::edge_t& edge);
    std::shared_ptr<Edge> compileBranchEdge(Process& process, const QUILL::edge_t& incoming,
                                                  const QUILL::edge_t& leaving);
    IntervalList channelReferences(const IntervalList& ids, bool negate);
    std::shared_ptr<Process> instantiateProcess(std::string& name, Symbol* node, std::vector<int32_t>& arguments,
                                                bool dynamic);
    std::string parameterText(Symbol* parameter);
    void compileGanttCharts(const std::list<QUILL::gantt_t>& charts);

    // ---- Dynamic processes ----

    std::shared_ptr<Process> instantiateDynamic(QUILL::template_t& dynamicTemplate,
                                                const std::vector<int32_t>& arguments);
    /// Starts an instance of dynamic template `index` in the context's
    /// concrete state, reusing a stopped one; called by the spawn instruction.
    void spawn(int32_t index, const std::vector<int32_t>& arguments, EvaluationContext& context,
               const QUILL::position_t& position = {});

private:
    /// Copies of the quantifier bodies being compiled: the product of the
    /// value counts of the enclosing quantifiers.
    int64_t quantifierCopies = 1;
    std::function<void()> stopCheck;
    void checkStop()
    {
        if (stopCheck)
            stopCheck();
    }
    /// Refuses, at `position`, a quantifier of `values` values inside the
    /// copies being compiled when the product passes instanceLimit; else
    /// the copies are multiplied until the guard goes.
    struct QuantifierCopies
    {
        QuantifierCopies(SystemCompiler& compiler, int64_t values, const QUILL::position_t& position);
        ~QuantifierCopies();
        QuantifierCopies(const QuantifierCopies&) = delete;
        QuantifierCopies& operator=(const QuantifierCopies&) = delete;
        int64_t& copies;
        int64_t kept;
    };
    friend struct ExpressionCodeRules;

    // Driver steps.
    void declareBuiltinClock(std::shared_ptr<Symbol>& slot, const char* name);
    void compileChannelPriorities();
    void printDebugListing();

    // Expression code helpers.
    void compileArithmetic(const QUILL::expression_t& e, int16_t integerOpcode, int16_t doubleOpcode,
                           int16_t trailingOpcode);
    void emitClockConstraint(const QUILL::expression_t& positive, const QUILL::expression_t& negative,
                             bool negateBound, const QUILL::expression_t& bound, bool strict);
    void compileClockComparison(const QUILL::expression_t& e);
    void compileBuiltin(const QUILL::expression_t& e);
    void compileQuantifier(const QUILL::expression_t& e);
    /// spawn, exit, numof, dynamic quantifiers and dynamic member reads.
    void compileDynamicConstruct(const QUILL::expression_t& e);
    void compileDynamicEval(const QUILL::expression_t& e);
    Symbol* compileAssignment(const QUILL::expression_t& e);
    Symbol* compileCall(const QUILL::expression_t& e);
    Symbol* compileInlineIf(const QUILL::expression_t& e);
    void emitLoad(const QUILL::position_t& position, Symbol* node);
    QUILL::template_t& dynamicTemplateNamed(const QUILL::expression_t& e, const char* missing);
    int32_t registryCount() const;

    // Conditions.
    std::shared_ptr<Expression> unrollCondition(const QUILL::expression_t& e,
                                                const std::shared_ptr<Expression>& deadlock);
    std::shared_ptr<Expression> compileClockBounds(const QUILL::expression_t& e, int kind);
    void pushDynamicBinding(const std::string& name, Variable* variable, QUILL::template_t* dynamicTemplate);
    void popDynamicBinding(const std::string& name);
    /// negated: the negation of the formula, with negations pushed to the atoms.
    std::shared_ptr<Expression> compileMitlCore(const QUILL::expression_t& formula, bool negated);
    void addExpressionDumpLine(int32_t address, const IntervalList& reads, const IntervalList& writes,
                               const QUILL::expression_t& e);

    // Compile-time values.
    void sizeProcessSet(Symbol* node);
    QUILL::expression_t defaultInitialiserOf(Symbol* node, const QUILL::type_t& type);
    std::pair<int32_t, int32_t> evaluateRange(const QUILL::type_t& type, const QUILL::position_t& position);

    // Declarations.
    void compileArray(Process* process, const std::string& name, Symbol* node, bool dynamic);
    void recordVariable(Process* process, Symbol* node, int32_t id);
    std::pair<int32_t, int32_t> checkedRange(Symbol* node);
    std::pair<int32_t, int32_t> evaluateCheckedRange(Symbol* node);
    /// Records the magnitude of a clock constraint's bound; after the model's
    /// compilation it is checked at once against the zones' limit.
    void noteClockConstant(int64_t magnitude, const QUILL::position_t& position);
    /// Refuses a model whose clock constants the zones cannot hold and gives
    /// every zone clock its value limit.
    void checkClockConstants();
    /// Refuses, at `position`, zone clocks beyond what one zone can hold.
    void checkZoneClockCount(int64_t added, const QUILL::position_t& position) const;
    QUILL::position_t valuePosition(Symbol* node) const;

    // Functions.
    void checkHook(Symbol* node, const std::string& plainName);

    QUILL::Document& document;
    bool compilingDynamic{false};
    std::unique_ptr<ScalarsetCollector> scalarsets;
    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
    std::unique_ptr<ExpressionAnalyser> analyser;
    std::shared_ptr<Symbol> currentScope;
    std::shared_ptr<Symbol> layoutRoot;
    std::shared_ptr<Symbol> timeClock;
    std::shared_ptr<Symbol> referenceClock;
    std::deque<InitialValue> initialValues;
    std::map<std::string, int32_t> actionNames;
    int32_t actionCounter{0};
    std::map<int32_t, std::shared_ptr<Expression>> constantCache;
    Location* currentLocation{nullptr};
    std::map<std::string, std::vector<std::pair<Variable*, QUILL::template_t*>>> dynamicBindings;
    Process* currentDynamicProcess{nullptr};
    std::map<std::string, FunctionAccess> functionAccess;
    // The largest magnitude a clock constraint of the model may bring into
    // a zone, and where; checked once the number of clocks is known.
    int64_t largestClockConstant{0};
    QUILL::position_t largestClockConstantAt;
    double largestClockInitial{0};
    QUILL::position_t largestClockInitialAt;
    bool clocksKnown{false};
    /// The range of the element type of the array being compiled, once known.
    struct RangeCache
    {
        const Symbol* node{nullptr};
        bool known{false};
        std::pair<int32_t, int32_t> range{};
    };
    RangeCache rangeCache;
};

/// A copy of the expression with every identifier of `symbol` replaced by the
/// integer constant `value` at the identifier's position; only the nodes
/// above a replacement are copied.
QUILL::expression_t substituteConstant(const QUILL::expression_t& e, const QUILL::symbol_t& symbol, int32_t value);
/// The expression has clock type and names clock storage.
bool isClockReference(const QUILL::expression_t& e);
/// The expression computes a double (a computed clock value, a double, a difference).
bool isDoubleValued(const QUILL::expression_t& e);
/// The opcode of a built-in function kind; Bug "Wrong kind" for others.
int16_t builtinOpcode(QUILL::kind_t kind);

#endif
