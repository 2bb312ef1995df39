#include "server/command_table.h"

#include "base/resources.h"
#include "model/document/document.h"
#include "server/engine_session.h"
#include "server/progress_listener.h"
#include "server/protocol/protocol_errors.h"
#include "server/result_json.h"
#include "server/system_description.h"
#include "server/version_text.h"

#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

namespace {

// {"res":status,"info":…} with the info written by writeInfo, then the end
// of the reply.
template <class WriteInfo>
void reply(json_writer& writer, const char* status, WriteInfo&& writeInfo)
{
    writer.stream() << '{';
    writer.first = true;
    writer.writeField("res", status);
    writer.separator();
    writeJsonKey(writer.stream(), "info");
    writeInfo();
    writer.stream() << '}';
    writer.endReply();
}

// An info object whose fields writeFields writes.
template <class WriteFields>
void replyObject(json_writer& writer, const char* status, WriteFields&& writeFields)
{
    reply(writer, status, [&] {
        writer.stream() << '{';
        writer.first = true;
        writeFields();
        writer.first = false;
        writer.stream() << '}';
    });
}

void replyText(json_writer& writer, const std::string& text)
{
    reply(writer, "ok", [&] { writer.writeValue(text); });
}

json_reader& readerOf(message_reader& reader)
{
    return std::get<json_reader>(reader);
}

json_writer& writerOf(message_writer& writer)
{
    return std::get<json_writer>(writer);
}

// Skips one value of any shape: a quoted string, an object or array with
// everything inside (strings in it may hold brackets), or a bare word. At
// the end of the input it stops; the caller's next expectation reports it.
void skipValue(json_reader& reader)
{
    reader.skipWhitespace();
    std::istream& in = reader.stream();
    if (in.peek() == '"') {
        std::string ignored;
        reader.readString(ignored);
        return;
    }
    int depth = 0;
    bool inString = false;
    for (int c = in.peek(); c != std::char_traits<char>::eof(); c = in.peek()) {
        if (inString) {
            in.get();
            if (c == '\\') {
                in.get();
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (depth == 0 && (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return;
        }
        in.get();
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return;
            }
        }
    }
}

// A command whose engine parts are not built yet: its request is read
// whole, so the next one is read in step.
command_handler unavailable(const std::string& name)
{
    return [name](message_reader& reader, message_writer&) {
        json_reader& r = readerOf(reader);
        r.readFieldName("args");
        skipValue(r);
        r.expect('}');
        throw protocol_error("Command not available yet: " + name);
    };
}

void newXMLSystem3(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string xml = readStringArgs(reader);
    const QUILL::Document& document = session.loadModel(xml);
    json_writer& w = writerOf(writer);
    if (document.errors.empty()) {
        System& system = session.system();
        replyObject(w, "ok", [&] { writeSystemDescription(document, system, w); });
    } else {
        replyObject(w, "error", [&] {
            writeErrorEntries("errors", document.errors, w);
            writeErrorEntries("warnings", document.warnings, w);
        });
    }
}

void getSystemInfo(engine_session& session, progress_listener* listener, message_reader& reader,
                   message_writer& writer)
{
    readStringArgs(reader);
    base::MemoryInfo memory;
    base::readMemoryInfo(memory);
    if (memory.totalVirtual != 0) {
        session.listener = listener;
        session.updateOptions([&](OptionSettings& options) { options.silenceProgress = listener == nullptr; });
    }
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] {
        w.writeField("virt", memory.totalVirtual);
        w.writeField("phys", memory.totalPhysical);
        w.writeField("swap", memory.totalPageFile);
    });
}

void modelCheck(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string query = readStringArgs(reader);
    const query_result result = session.modelCheck(query);
    json_writer& w = writerOf(writer);
    replyObject(w, "ok", [&] { writeResult(w, result); });
}

void setOptions(engine_session& session, message_reader& reader, message_writer& writer)
{
    const std::string args = readStringArgs(reader);
    session.reset_options(args.substr(0, args.find('\n')));
    replyText(writerOf(writer), "");
}

void getOptionsInfo(engine_session& session, message_reader& reader, message_writer& writer)
{
    readStringArgs(reader);
    std::ostringstream description;
    session.writeOptionsInfo(description);
    replyText(writerOf(writer), description.str());
}

}  // namespace

command_map get_command_map(engine_session& session, progress_listener* listener)
{
    std::pair<const char*, command_handler> commands[] = {
        {"modelCheck", [&session](message_reader& r, message_writer& w) { modelCheck(session, r, w); }},
        {"modelCheckState", unavailable("modelCheckState")},
        {"getSystemInfo",
         [&session, listener](message_reader& r, message_writer& w) { getSystemInfo(session, listener, r, w); }},
        {"getVersion",
         [](message_reader& r, message_writer& w) {
             readStringArgs(r);
             replyText(writerOf(w), serverVersionText());
         }},
        {"getOptionsInfo", [&session](message_reader& r, message_writer& w) { getOptionsInfo(session, r, w); }},
        {"setOptions", [&session](message_reader& r, message_writer& w) { setOptions(session, r, w); }},
        {"newXMLSystem3", [&session](message_reader& r, message_writer& w) { newXMLSystem3(session, r, w); }},
        {"getInitialStateSymbolic", unavailable("getInitialStateSymbolic")},
        {"getSuccessors", unavailable("getSuccessors")},
        {"getStrategies", unavailable("getStrategies")},
        {"getZoneStableStrategies", unavailable("getZoneStableStrategies")},
        {"getStrategyJson", unavailable("getStrategyJson")},
        {"setStrategy", unavailable("setStrategy")},
        {"setZoneStrategy", unavailable("setZoneStrategy")},
        {"concreteGetInitial", unavailable("concreteGetInitial")},
        {"concreteGetSuccessor", unavailable("concreteGetSuccessor")},
        {"concreteGetRandom", unavailable("concreteGetRandom")},
        {"concreteGetHorizon", unavailable("concreteGetHorizon")},
        // The exit handlers release the session; nothing more is read or written.
        {"close", [](message_reader&, message_writer&) { std::exit(0); }},
        {"quit", [](message_reader&, message_writer&) { std::exit(0); }},
    };
    command_map table;
    for (auto& [name, handler] : commands) {
        table.emplace(name, std::move(handler));
    }
    return table;
}
