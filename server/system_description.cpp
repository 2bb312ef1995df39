/*
 * Writes the description of a loaded model as JSON fields onto the writer's stream, reading the
 * document and the system and changing neither. The writer's `first` flag decides whether a comma
 * precedes the next field, and the functions here share it, so nested objects set it to true after
 * their opening brace and to false after their last field. Array elements bypass the flag: their
 * commas come from local flags or indices.
 */
#include "server/system_description.h"

#include "model/document/document.h"
#include "server/protocol/json_writer.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <ostream>
#include <vector>

namespace {

// The caller owns firstName and passes the same flag for consecutive lists, which joins them into
// one array: with no integer variables and a double variable x, x is still written without a
// leading comma.
template <class List, class Name>
void writeNames(json_writer& writer, const List& list, Name&& name, bool& firstName)
{
    for (const auto& item : list) {
        if (!firstName) {
            writer.stream() << ',';
        }
        firstName = false;
        writer.writeValue(name(item));
    }
}

}  // namespace

void writeErrorEntries(const char* key, const std::vector<QUILL::error_t>& errors, json_writer& writer)
{
    writer.separator();
    writeJsonKey(writer.stream(), key);
    writer.stream() << '[';
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (k > 0) {
            writer.stream() << ',';
        }
        writer.writeErrorRecord(toErrorRecord(errors[k]));
    }
    writer.stream() << ']';
}

void writeErrorEntry(const QUILL::error_t& error, json_writer& writer)
{
    const error_record record = toErrorRecord(error);
    writer.writeField("path", record.path);
    writer.writeField("begln", record.begln);
    writer.writeField("begcol", record.begcol);
    writer.writeField("endln", record.endln);
    writer.writeField("endcol", record.endcol);
    writer.writeField("msg", record.msg);
    writer.writeField("ctx", record.ctx);
}

void writeProcessJson(const Process& process, json_writer& writer)
{
    writer.writeField("name", process.getName());
    writer.writeField("templ", process.templateName);
    writer.separator();
    std::ostream& out = writer.stream();
    writeJsonKey(out, "args");
    out << '[';
    bool firstArgument = true;
    for (const ProcessParameter& parameter : process.parameters) {
        // Parameters that are neither reference nor constant are left out, so positions in args
        // need not match the process's parameter positions; the par field tells which parameter is
        // meant.
        if (!parameter.reference && !parameter.constant) {
            continue;
        }
        if (!firstArgument) {
            out << ',';
        }
        firstArgument = false;
        out << '{';
        // Starts a fresh field list for the nested object; otherwise its first field would begin
        // with a comma.
        writer.first = true;
        writer.writeField("par", parameter.name);
        writer.writeField("v", parameter.value);
        // The enclosing object already has fields, so the next one written after this array needs
        // a comma.
        writer.first = false;
        out << '}';
    }
    out << ']';
}

void writeSystemDescription(const QUILL::Document& document, const System& system, json_writer& writer)
{
    std::ostream& out = writer.stream();
    writeErrorEntries("warnings", document.warnings, writer);

    writer.separator();
    writeJsonKey(out, "supportedMethods");
    const QUILL::supported_methods_t& methods = document.supported_methods;
    out << '{' << "\"stochastic\":" << (methods.stochastic ? "true" : "false")
        << ",\"concrete\":" << (methods.concrete ? "true" : "false")
        << ",\"symbolic\":" << (methods.symbolic ? "true" : "false") << '}';

    // The spelled-out return type passes each name by reference; with a deduced type the lambda
    // would return a copy.
    const auto variableName = [](const Variable* v) -> const std::string& { return v->getName(); };
    writer.separator();
    writeJsonKey(out, "vars");
    out << '[';
    bool firstName = true;
    // The integer and bit variables; the system's state-variable list also holds
    // the meta and double variables, which follow in lists of their own.
    writeNames(writer, system.intVariables, variableName, firstName);
    writeNames(writer, system.doubleVariables, variableName, firstName);
    writeNames(writer, system.metaVariables, variableName, firstName);
    out << ']';

    // The zone clocks begin with the reference clock and the global time.
    writer.separator();
    writeJsonKey(out, "clocks");
    out << '[';
    // A new array begins, so the flag left over from the variables is reset.
    firstName = true;
    writeNames(writer, system.zoneClocks, variableName, firstName);
    writeNames(writer, system.hybridClocks, variableName, firstName);
    out << ']';

    writer.separator();
    writeJsonKey(out, "procs");
    out << '[';
    for (std::size_t k = 0; k < system.processes.size(); ++k) {
        if (k > 0) {
            out << ',';
        }
        // An empty slot becomes null instead of being skipped, which keeps each array position
        // equal to the index in system.processes.
        if (const Process* process = system.processes[k].get()) {
            out << '{';
            writer.first = true;
            writeProcessJson(*process, writer);
            writer.first = false;
            out << '}';
        } else {
            out << "null";
        }
    }
    out << ']';

    writer.separator();
    writeJsonKey(out, "gantt");
    out << '[';
    bool firstChart = true;
    for (const GanttChart& chart : system.ganttCharts) {
        if (!firstChart) {
            out << ',';
        }
        firstChart = false;
        out << '{';
        writer.first = true;
        writer.writeField("label", chart.name);
        writer.first = false;
        out << '}';
    }
    out << ']';
}
