#include "server/protocol_handler.h"

#include "base/exceptions.h"
#include "model/document/position_index.h"
#include "server/engine_session.h"
#include "server/protocol/error_record.h"
#include "server/protocol/protocol_errors.h"
#include "system/evaluation_errors.h"

#include <cstdlib>
#include <exception>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>

namespace {

// An error reply for an error that has no place in the model.
error_record unplaced(const char* message)
{
    error_record record;
    record.msg = message;
    return record;
}

// Input that did not fit the syntax, also where it stood outside any object
// (a progress answer that is no object at all).
bool isParseError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const json_reader::ParseError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

protocol_handler::protocol_handler(std::istream& input, std::ostream& output, engine_session& session):
    input{&input},
    output{&output},
    reader{std::in_place_type<json_reader>, input},
    writer{std::in_place_type<json_writer>, output},
    session{&session}
{}

protocol_handler::~protocol_handler() = default;

bool protocol_handler::report(const progress_report& report)
{
    json_writer& w = std::get<json_writer>(writer);
    w.interject([&] {
        w.stream() << '{';
        w.first = true;
        w.writeField("res", "prog");
        w.separator();
        writeJsonKey(w.stream(), "info");
        w.stream() << '{';
        w.first = true;
        w.writeField("load", report.load);
        w.writeField("vm", report.vm);
        w.writeField("rss", report.rss);
        w.writeField("cache", report.cache);
        w.writeField("avail", report.avail);
        w.writeField("swap", report.swap);
        w.writeField("swapfree", report.swapfree);
        w.writeField("user", report.user);
        w.writeField("sys", report.sys);
        w.writeField("timestamp", report.timestamp);
        w.stream() << "}}";
    });

    json_reader& r = std::get<json_reader>(reader);
    // The answer is a message of its own.
    r.startRequest();
    r.expect('{');
    r.first = true;
    std::string command;
    std::string ignored;
    r.readField("cmd", command);
    r.readField("args", ignored);
    r.expect('}');
    if (command == "interrupt") {
        return true;
    }
    if (command == "continue") {
        return false;
    }
    throw unexpected_command_error(command);
}

void protocol_handler::run()
{
    json_reader& r = std::get<json_reader>(reader);
    json_writer& w = std::get<json_writer>(writer);
    w.stream() << "json";
    w.endReply();
    while (!r.atEnd()) {
        Outcome outcome = Outcome::next;
        bool opened = false;
        try {
            r.startRequest();
            r.expect('{');
            opened = true;
            r.first = true;
            std::string name;
            r.readField("cmd", name);
            const auto found = commands.find(name);
            if (found == commands.end()) {
                throw unknown_command_error(name);
            }
            found->second(reader, writer);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            outcome = answerSafely(failure);
            // The rest of a request that was not read to its end is not read
            // as requests of its own: one error answers the whole line. The
            // reader never reads past that line's end.
            if (!opened || r.unclosedObjects() > 0 || isParseError(failure)) {
                r.skipRestOfLine();
            }
        }
        // A reply left unfinished would prefix the next one.
        if (w.pending()) {
            w.discardReply();
        }
        output->flush();
        if (outcome == Outcome::fatal) {
            std::exit(1);
        }
    }
    *output << '\n';
    output->flush();
}

protocol_handler::Outcome protocol_handler::answerSafely(std::exception_ptr failure)
{
    try {
        return answer(failure);
    } catch (...) {
        // Locating the error failed; that failure is answered instead, and it
        // is of a kind that needs no locating.
        return answer(std::current_exception());
    }
}

protocol_handler::Outcome protocol_handler::answer(std::exception_ptr failure)
{
    json_writer& w = std::get<json_writer>(writer);
    try {
        std::rethrow_exception(failure);
    } catch (const LogicError& e) {
        w.writeErrorReply(unplaced(e.what()));
    } catch (const FatalError& e) {
        w.writeErrorReply(unplaced(e.what()));
        return Outcome::fatal;
    } catch (const CannotEvaluateExpression& e) {
        w.writeErrorReply(toErrorRecord(session->locateEvaluationError(e)));
    } catch (const NoTransitionAvailableException& e) {
        w.writeErrorReply(unplaced(e.what()));
    } catch (const InitialStateUndefinedException& e) {
        w.writeErrorReply(toErrorRecord(session->locateInitialStateError(e)));
    } catch (const QUILL::error_t& e) {
        w.writeErrorReply(toErrorRecord(e));
    } catch (const protocol_error& e) {
        w.writeProtocolError(e.text());
    } catch (const std::logic_error& e) {
        w.writeProtocolError(e.what());
    } catch (const std::runtime_error& e) {
        w.writeProtocolError(e.what());
    } catch (const std::bad_alloc&) {
        w.writeProtocolError("$memory_exhausted");
    } catch (const ZorvelException& e) {
        // An interrupt, or a run-time failure of the engine, is this
        // request's error; the session stays as it was.
        w.writeErrorReply(unplaced(e.what()));
    } catch (const std::exception& e) {
        w.writeProtocolError(e.what());
        return Outcome::fatal;
    } catch (...) {
        w.writeProtocolError("Unknown exception");
        return Outcome::fatal;
    }
    return Outcome::next;
}
