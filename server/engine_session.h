#ifndef ZORVEL_SERVER_ENGINE_SESSION_H
#define ZORVEL_SERVER_ENGINE_SESSION_H

// The server's state between requests: the model document last uploaded, the
// model checker compiled from it, the query parser that checker made, the
// options record, the library search directories, the progress listener and
// the two strategies the client selected. The program has exactly one
// session; every command works through it.
//
// Ownership: the session owns the document (a new upload replaces and frees
// the old one); it shares the model checker and the query parser with
// whoever copies the pointers during a command (a job, a strategy lookup);
// the listener belongs to the request loop.
//
// Invariants: a model checker exists only while a document exists, and a
// query parser only while a model checker exists; they are dropped together,
// the checker first. A checker is made only over a document whose reading
// recorded no error: an upload with errors, and any later option change,
// leave the session without one. A command that needs a checker then meets
// the checked accessor's protocol_error, which the request loop answers
// without ending the server.
//
// Options: the record changes only through updateOptions, which applies a
// change to a copy first, so a change that throws leaves the record (and the
// checker's copy, which equals it) as it was. A changed setting that the
// compiled system depends on replaces the checker by a new one compiled over
// the same document; other settings are copied into the existing checker.
//
// Queries: every query ends with the document's error and warning lists
// empty, also when it ends by an exception, so no query answers with an
// error of an earlier one.

#include "engine/options/option_settings.h"
#include "server/query_result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CannotEvaluateExpression;
class ConcreteState;
class Expression;
class InitialStateUndefinedException;
class Path;
class Program;
class Trace;
class checker_binding;
class StrategyInterface;
class SymbolicState;
class System;
class progress_listener;
struct successor_entry;

namespace QUILL {
class Document;
class PropertyBuilder;
struct error_t;
}

class engine_session
{
public:
    /// The session's verification job (session_job.h).
    class Job;

    /// No document, no checker, no listener; the options at the built-in
    /// defaults (the seed from the clock, the old syntax from the
    /// environment), which reset_options restores later.
    engine_session();
    engine_session(const engine_session&) = delete;
    engine_session& operator=(const engine_session&) = delete;
    ~engine_session();

    // ---- Model loading ----

    /// Replaces the document by one read from the XML text and, when reading
    /// recorded no error, makes and compiles a model checker over it and
    /// checks the initial state. Model, type, compile and initial-state
    /// errors are entries of the document's lists (an initial invariant that
    /// symbolic states cannot evaluate is only a warning). Exceptions of the
    /// reader or the compiler pass on; the session then keeps the new
    /// document as far as it was filled.
    QUILL::Document& loadModel(const std::string& xml);

    /// Makes and compiles a model checker when none exists; compile errors
    /// stay in the document's list unreported. Without a document:
    /// protocol_error "No document received". Over a document whose reading
    /// recorded errors it makes none.
    void rebuildModelChecker();

    /// The model checker; protocol_error "Model Checker requested when not
    /// initialized" when there is none.
    checker_binding& modelChecker();
    bool hasModelChecker() const { return checker != nullptr; }

    /// The model checker's compiled system; the accessor's protocol_error
    /// when there is no checker.
    System& system();

    /// The document last uploaded, or null.
    QUILL::Document* document() const { return loaded.get(); }

    /// The query parser of the current checker, made on first use.
    QUILL::PropertyBuilder& queryParser();
    bool hasQueryParser() const { return parser != nullptr; }

    /// Drops the query parser, then the model checker.
    void clear();
    /// When a model checker exists, drops it, then the query parser.
    void shutdown();

    /// The search list becomes `directory`/lib, then `directory`.
    void setLibraryPaths(const std::filesystem::path& directory);
    const std::vector<std::filesystem::path>& libraryPaths() const { return searchPaths; }

    /// The error located in the loaded document: the line records of the
    /// position's two ends, the exception's text and its detail text. The
    /// document's std::logic_error "No positions have been added" passes on;
    /// without a document, protocol_error "No document received".
    QUILL::error_t locateEvaluationError(const CannotEvaluateExpression& error) const;
    /// The same with the message "$The_initial_state_is_not_defined" and the
    /// exception's text as context.
    QUILL::error_t locateInitialStateError(const InitialStateUndefinedException& error) const;

    // ---- Options ----

    const OptionSettings& options() const { return settings; }
    const OptionSettings& builtInDefaults() const { return defaults; }

    /// The options become the built-in defaults with the option line applied
    /// (switches the line does not name are off).
    void reset_options(const std::string& line);

    /// Applies the change to a copy of the record; when it returns, the copy
    /// becomes the record and the checker is brought in line: replaced when
    /// an invalidating setting differs, otherwise given the new record. When
    /// the change throws, nothing changes.
    void updateOptions(const std::function<void(OptionSettings&)>& change);

    /// Whether a checker compiled under `before` cannot serve `after`.
    static bool invalidates(const OptionSettings& before, const OptionSettings& after);

    /// The option description for the client's option dialogue: one line of
    /// XML, numbers in the stream's default format.
    std::ostream& writeOptionsInfo(std::ostream& out) const;

    // ---- Query runs ----

    /// Parses one query and runs it as a job, from `start` when given (the
    /// job takes the state over; it goes back to its pool exactly once,
    /// also when the query never runs).
    query_result modelCheck(const std::string& query, SymbolicState* start = nullptr);
    query_result runJob(const std::shared_ptr<Job>& job, const std::string& query);
    query_result makeResult(Job& job, const std::string& query);
    symbolic_result symbolicResult(Job& job);
    statistical_result statisticalResult(Job& job);
    error_result errorResult(Job& job, const error_record& error);
    /// The checker's replay of a trace from the initial state (up to the
    /// first state satisfying `goal`, when given), under the strategy the
    /// job ran under; empty when it cannot.
    std::shared_ptr<Path> replayTrace(const Job& job, Trace& trace, Expression* goal);
    /// 5 for an interrupted job, else the job status minus 2; Bug "Internal
    /// error" for a job that is waiting or running.
    static int32_t resultStatus(const Job& job);

    // ---- Symbolic simulation and strategies ----

    /// The loaded system's initial symbolic state (pooled, owned by the
    /// caller); a state that is undefined or cannot be evaluated raises a
    /// QUILL::error_t located in the document.
    SymbolicState* initialSymbolicState();
    /// The loaded system's initial concrete state, owned by the caller.
    ConcreteState* initialConcreteState();
    /// The successors of `state` (which may be delayed on the way) under the
    /// zone strategy, if any.
    std::vector<successor_entry> successors(SymbolicState& state, const std::shared_ptr<StrategyInterface>& strategy);
    /// The names of the model's strategies, in name order.
    std::vector<std::string> strategyNames();
    /// The strategy of that exact name, or empty.
    std::shared_ptr<StrategyInterface> findStrategy(const std::string& name);
    /// "" selects none; an unknown name is refused (LogicError) and leaves
    /// the selection as it was. Each changes only its own selection.
    void selectStrategy(const std::string& name);
    void selectZoneStrategy(const std::string& name);
    /// Drops a selected strategy that the checker's table no longer holds:
    /// a query that unloaded the model freed the transitions it refers to.
    void forgetStaleStrategies();

    // ---- Selected by the client ----

    progress_listener* listener{nullptr};  ///< not owned; null until registered
    std::shared_ptr<StrategyInterface> zoneStrategy;  ///< restricts symbolic successors
    std::shared_ptr<StrategyInterface> strategy;      ///< drives concrete simulation

private:
    // The session's calls into the model checker (checker_binding.cpp).
    void installModelChecker();
    void checkInitialState();
    void copyOptionsIntoChecker();
    void stopModelChecker(const char* reason);
    std::shared_ptr<QUILL::PropertyBuilder> makeQueryParser();
    void checkJob(const std::shared_ptr<Job>& job);
    std::string checkerMessage() const;
    std::string checkerResult() const;

    void dropModelChecker();
    void emptyDocumentLists();

    // What a finished query leaves that nothing refers to: the code compiled
    // for it and the document's line records of its text. A query that ends
    // by an exception leaves them until the next query, so that its error
    // can still be located.
    struct query_leftovers
    {
        std::weak_ptr<Program> program;
        int32_t code{0};
        uint64_t intStackNeed{0};
        uint64_t doubleStackNeed{0};
        std::size_t positions{0};
        // The sizes when the query ended: anything added since stays.
        int32_t endCode{0};
        std::size_t endPositions{0};
    };
    void releaseQueryLeftovers();
    std::vector<query_leftovers> pendingLeftovers;
    friend class QueryLeftoversReleased;

    std::vector<std::filesystem::path> searchPaths;
    OptionSettings settings;
    OptionSettings defaults;
    std::shared_ptr<QUILL::PropertyBuilder> parser;
    std::shared_ptr<checker_binding> checker;
    std::unique_ptr<QUILL::Document> loaded;
    std::string loadedXml;  ///< read again for each chart query
    /// The loaded document was read without errors, so it may be compiled.
    bool compilable{false};
};

#endif
