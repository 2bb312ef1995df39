// Query runs: one query text parsed by the session's query parser, run as a
// job by the model checker, and its outcome as a query result.
#include "server/engine_session.h"

#include "base/exceptions.h"
#include "compiler/bytecode/program.h"
#include "model/document/document.h"
#include "model/parser/property_builder.h"
#include "server/protocol/protocol_errors.h"
#include "system/evaluation_errors.h"
#include "engine/checker/model_checker.h"
#include "engine/trace/path.h"
#include "engine/trace/trace.h"
#include "server/checker_binding.h"
#include "server/session_job.h"
#include "server/symbolic_simulation.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "smc/frequency_data.h"
#include "smc/statistics.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// Empties the document's lists when a query leaves by an exception, so that
// the next query never answers with an error of this one.
class ListsEmptiedOnFailure
{
public:
    explicit ListsEmptiedOnFailure(QUILL::Document& document): document{document} {}
    ListsEmptiedOnFailure(const ListsEmptiedOnFailure&) = delete;
    ListsEmptiedOnFailure& operator=(const ListsEmptiedOnFailure&) = delete;
    ~ListsEmptiedOnFailure()
    {
        if (std::uncaught_exceptions() > pending) {
            document.warnings.clear();
            document.errors.clear();
        }
    }

private:
    QUILL::Document& document;
    int pending{std::uncaught_exceptions()};
};

// The records that a query's parse added are dropped when its command ends,
// but for those a later query may name.
class RecordsForgotten
{
public:
    explicit RecordsForgotten(QUILL::PropertyBuilder& queries): queries{queries}, count{queries.properties().size()}
    {}
    RecordsForgotten(const RecordsForgotten&) = delete;
    RecordsForgotten& operator=(const RecordsForgotten&) = delete;
    ~RecordsForgotten() { queries.forgetRecordsFrom(count); }

    std::size_t before() const { return count; }

private:
    QUILL::PropertyBuilder& queries;
    std::size_t count;
};

}  // namespace

// Marks the program and the document's line index before a query; when the
// command ends with no record of the query kept and no process added (a
// dynamic instance's code stays in use), what came after the marks goes:
// at once, or at the next query when an exception is on its way out.
class QueryLeftoversReleased
{
public:
    explicit QueryLeftoversReleased(engine_session& session): session{session}
    {
        ModelChecker& checker = session.modelChecker().checker();
        program = checker.getProgram();
        if (program) {
            const Program::Mark mark = program->mark();
            leftovers = {program, mark.code, mark.intStackNeed, mark.doubleStackNeed,
                         session.loaded->positions.size()};
            processes = processCount(checker);
        }
    }
    QueryLeftoversReleased(const QueryLeftoversReleased&) = delete;
    QueryLeftoversReleased& operator=(const QueryLeftoversReleased&) = delete;
    ~QueryLeftoversReleased()
    {
        if (!program || !session.checker || session.modelChecker().checker().getProgram() != program ||
            processCount(session.modelChecker().checker()) != processes ||
            session.queryParser().properties().size() != records) {
            return;
        }
        leftovers.endCode = program->codeSize();
        leftovers.endPositions = session.loaded->positions.size();
        session.pendingLeftovers.push_back(leftovers);
        if (std::uncaught_exceptions() == pending) {
            session.releaseQueryLeftovers();
        }
    }

    /// The parser's record count the query must return to.
    void expectRecords(std::size_t count) { records = count; }

private:
    static std::size_t processCount(ModelChecker& checker)
    {
        const System* system = checker.getSystem();
        return system->processes.size() + system->dynamicProcesses.size();
    }

    engine_session& session;
    std::shared_ptr<Program> program;
    engine_session::query_leftovers leftovers;
    std::size_t processes{0};
    std::size_t records{0};
    int pending{std::uncaught_exceptions()};
};

void engine_session::releaseQueryLeftovers()
{
    // Latest first: each mark lies at or below the ones after it.
    while (!pendingLeftovers.empty()) {
        const query_leftovers leftovers = pendingLeftovers.back();
        pendingLeftovers.pop_back();
        const std::shared_ptr<Program> program = leftovers.program.lock();
        if (program && checker && modelChecker().checker().getProgram() == program && loaded &&
            program->codeSize() == leftovers.endCode && loaded->positions.size() == leftovers.endPositions) {
            program->release(Program::Mark{leftovers.code, leftovers.intStackNeed, leftovers.doubleStackNeed});
            loaded->positions.truncate(leftovers.positions);
        }
    }
}

namespace {

// A start state until the job takes it over.
struct StartStateRelease
{
    void operator()(SymbolicState* state) const { state->release(); }
};
using StartState = std::unique_ptr<SymbolicState, StartStateRelease>;

}  // namespace

query_result engine_session::modelCheck(const std::string& query, SymbolicState* start)
{
    // A chart query leaves the checker on the model composed with its
    // observer: the loaded model is compiled anew afterwards, and what was
    // built on the checker (strategies, the query parser) is gone.
    bool chart = false;
    auto check = [&]() -> query_result {
        StartState startState{start};
        QUILL::PropertyBuilder& queries = queryParser();
        QUILL::Document& document = *loaded;
        ListsEmptiedOnFailure cleanup{document};

        releaseQueryLeftovers();
        QueryLeftoversReleased released{*this};
        const RecordsForgotten added{queries};
        const std::size_t before = added.before();
        released.expectRecords(before);
        try {
            queries.parse(query.c_str());
        } catch (const std::runtime_error& error) {
            // A query naming no chart ends the parse; its error is placed
            // where the parser stopped.
            document.add_error(queries.current_position(), error.what(), "");
        }
        if (!document.errors.empty()) {
            error_result result{toErrorRecord(document.errors.front(), query.c_str()), {}, {}};
            emptyDocumentLists();
            return result;
        }
        const std::size_t after = queries.properties().size();
        if (after == before) {
            return symbolic_result{};
        }
        if (after > before + 1) {
            throw protocol_error("$Can_only_handle_one_property_at_a_time");
        }
        QUILL::PropertyRecord property = queries.properties().back();
        chart = property.kind == QUILL::PROP_SCENARIO;
        auto job = std::make_shared<Job>(std::move(property), *this);
        if (startState) {
            if (job->startState != nullptr) {
                job->startState->release();
            }
            job->startState = startState.release();
        }
        return runJob(job, query);
    };
    auto recompile = [&] {
        strategy.reset();
        zoneStrategy.reset();
        clear();
        rebuildModelChecker();
    };
    struct StaleStrategiesForgotten
    {
        engine_session& session;
        ~StaleStrategiesForgotten() { session.forgetStaleStrategies(); }
    } forgotten{*this};
    try {
        query_result result = check();
        if (chart) {
            recompile();
        }
        return result;
    } catch (...) {
        if (chart) {
            recompile();
        }
        throw;
    }
}

query_result engine_session::runJob(const std::shared_ptr<Job>& job, const std::string& query)
{
    // The model checker keeps a handle to its last job beyond the command;
    // the start state goes back to the system's pool when the command ends,
    // while the system surely exists.
    struct StartStateReturned
    {
        Job& job;
        ~StartStateReturned()
        {
            if (job.startState != nullptr) {
                job.startState->release();
                job.startState = nullptr;
            }
        }
    } returned{*job};
    if (listener != nullptr) {
        job->takeReading();
        job->reportProgress();
    }
    try {
        try {
            // An interrupt answered to the report before the run would be
            // lost: the checker forgets a stop asked for between runs.
            if (!job->isInterrupted()) {
                checkJob(job);
            }
        } catch (CannotEvaluateExpression& error) {
            // Refused before the run (an invalid bound or argument): answered
            // as the query's error, at the part of it that is wrong or else
            // at the whole query.
            if (error.getPosition().isUnknown()) {
                error.setPosition(job->property.expression.get_position());
            }
            error_result result{toErrorRecord(locateEvaluationError(error), query.c_str()), {}, {}};
            emptyDocumentLists();
            return result;
        } catch (const CompileError& error) {
            // A query the compiler refuses (a quantifier over too many
            // values) is answered as its error, at the refused part.
            const QUILL::position_t position =
                error.position().isUnknown() ? job->property.expression.get_position() : error.position();
            loaded->add_error(position, error.what(), "");
            const QUILL::error_t located = loaded->errors.back();
            emptyDocumentLists();
            return error_result{toErrorRecord(located, query.c_str()), {}, {}};
        } catch (const InterruptedException&) {
            // The client's interrupt ends a symbolic search by this exception;
            // the run is answered as interrupted, with what it found.
            if (!job->isInterrupted()) {
                throw;
            }
        }
        job->reset();
        if (!settings.silenceProgress) {
            job->takeReading();
            job->reportProgress();
        }
        query_result result = makeResult(*job, query);
        emptyDocumentLists();
        return result;
    } catch (const std::system_error& e) {
        error_record record;
        record.msg = e.what();
        emptyDocumentLists();
        return error_result{std::move(record), {}, {}};
    } catch (const InterruptedException&) {
        throw;
    } catch (const ZorvelException& e) {
        // A failure of the run itself (an overflow of combinations, rates in
        // conflict) is the query's error, placed at the query.
        loaded->add_error(job->property.expression.get_position(), e.what(), "");
        const QUILL::error_t error = loaded->errors.back();
        emptyDocumentLists();
        return errorResult(*job, toErrorRecord(error, query.c_str()));
    }
}

query_result engine_session::makeResult(Job& job, const std::string& query)
{
    if (job.status == QueryStatus::Error && !loaded->errors.empty()) {
        // A failure the checker records without a place (a query kind this
        // build cannot run) belongs to the query.
        QUILL::error_t error = loaded->errors.back();
        if (error.position.isUnknown()) {
            loaded->add_error(job.property.expression.get_position(), error.message, error.context);
            error = loaded->errors.back();
            loaded->errors.pop_back();
        }
        return errorResult(job, toErrorRecord(error, query.c_str()));
    }
    if (job.isStatistical() || settings.exploration == 1) {
        return statisticalResult(job);
    }
    return symbolicResult(job);
}

int32_t engine_session::resultStatus(const Job& job)
{
    if (job.isInterrupted()) {
        return interruptedStatus;
    }
    const auto status = static_cast<int32_t>(job.status);
    if (status < 2 || status > 6) {
        throw Bug("Internal error");
    }
    return status - 2;
}

symbolic_result engine_session::symbolicResult(Job& job)
{
    symbolic_result result;
    result.status = resultStatus(job);
    result.message = checkerMessage();
    result.result = checkerResult();
    result.strategyDeclaration = job.strategyName();
    if (job.trace) {
        const std::shared_ptr<Trace> joined = Trace::concat(job.trace, job.secondTrace);
        const bool stateFormula = job.kind() >= 0 && job.kind() <= 3;
        const std::shared_ptr<Expression> goal = stateFormula ? job.getExpression(0) : nullptr;
        // A trace that cannot be replayed leaves the verdict of the finished
        // run as it is, without a trace.
        result.trace = replayTrace(job, *joined, goal.get());
        result.cycleLength = job.secondTrace ? static_cast<int32_t>(job.secondTrace->size()) : 0;
    }
    return result;
}

std::shared_ptr<Path> engine_session::replayTrace(const Job& job, Trace& trace, Expression* goal)
{
    PooledState initial{system().initialSymbolicState()};
    return modelChecker().checker().getSuccessors(*initial, trace, goal, &job);
}

namespace {

/// The digit-only pieces of a randomized exploration's message.
std::vector<std::string> digitPieces(const std::string& message)
{
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            pieces.push_back(piece);
        }
        piece.clear();
    };
    for (const char c : message) {
        if (std::string_view{" .,'/;:"}.find(c) != std::string_view::npos) {
            flush();
        } else {
            piece += c;
        }
    }
    flush();
    return pieces;
}

std::shared_ptr<const histogram_data> histogramOf(const FrequencyData& values, double alpha, double epsilon)
{
    auto data = std::make_shared<histogram_data>();
    data->label = values.name;
    data->counts = values.counts;
    data->runs = values.runs;
    data->runsWithoutValue = values.remaining;
    data->largestCount = values.maxCount;
    data->smallest = values.minimum;
    data->mean = values.mean;
    data->width = values.bucketWidth;
    data->summary = values.samples.empty() ? std::string{} : describeFrequencies(values, alpha, epsilon);
    return data;
}

}  // namespace

statistical_result engine_session::statisticalResult(Job& job)
{
    statistical_result result;
    result.status = resultStatus(job);
    result.message = checkerMessage();
    result.result = checkerResult();
    result.strategyDeclaration = job.strategyName();
    const int32_t kind = job.kind();
    if (kind == 0 || kind == 1) {
        const std::vector<std::string> pieces = digitPieces(result.message);
        result.result = pieces.size() <= 2
                            ? std::string{"Timed out"}
                            : "LB/UB: " + pieces[0] + "/" + pieces[1] + " (depth: " + pieces[2] + ")";
    } else if (kind == 7 || kind == 8 || kind == 13 || kind == 10) {
        result.result = probabilityEstimateToString(job.estimate);
    } else if ((kind == 11 || kind == 12) && job.simulation) {
        const std::shared_ptr<SimulationJob> simulation = job.simulation;
        if (simulation->filtered) {
            result.result = probabilityEstimateToString(job.estimate);
        }
        if (!simulation->filtered || simulation->accepted > 0) {
            std::string label;
            if (job.boundKind == 0) {
                label = "steps";
            } else if (job.boundKind == 1) {
                label = "time";
            } else if (job.boundKind == 2 && job.expressionCount() > 0) {
                label = job.getExpressionKey(job.expressionCount() - 1).str();
            }
            result.plots.emplace_back(simulation_plot{simulation, label});
        }
    }
    const StatisticalSettings& statistical = settings.statistical;
    std::shared_ptr<const comparison_data> comparison;
    if (!job.comparison.values.empty()) {
        comparison = std::make_shared<comparison_data>(comparison_data{
            job.comparison.label, job.comparison.values, job.comparison.start, job.comparison.step});
    }
    if (!job.values.counts.empty() && job.values.bucketWidth > 0) {
        if (kind != 7) {
            result.plots = histogramPlots(histogramOf(job.values, statistical.alpha, statistical.epsilon),
                                          statistical.alpha, kind == 8);
            if (comparison) {
                result.plots.emplace_back(comparison_plot{comparison, 1.0});
            }
        }
    } else if (comparison) {
        result.plots.emplace_back(comparison_plot{comparison, 1.0});
    }
    job.swapConcreteTrace(result.trace);
    return result;
}

error_result engine_session::errorResult(Job& job, const error_record& error)
{
    error_result result{error, {}, {}};
    job.swapConcreteTrace(result.concreteTrace);
    if (job.trace && !result.concreteTrace) {
        const std::shared_ptr<Trace> joined = Trace::concat(job.trace, job.secondTrace);
        result.symbolicTrace = replayTrace(job, *joined, nullptr);
    }
    return result;
}
