/*
 * Collects a compilation as ready-made text and prints it in sections. The add functions format
 * their lines at once into one shared Buffers object, and print copies them out after the parts it
 * reads directly from the System and Program. The add functions do not look at the flags, so a
 * caller that wants lines only while the dump is on must ask active first.
 */
#include "compiler/compiled_model_dump.h"

#include "compiler/bytecode/program.h"
#include "compiler/bytecode/switches.h"
#include "system/interval_list.h"
#include "system/process.h"
#include "system/system.h"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

namespace compiled_model_dump {

namespace {

struct Buffers
{
    bool ignored = false;
    bool forced = false;
    std::vector<int32_t> initialLocations;
    std::ostringstream locations;
    std::ostringstream edges;
    std::ostringstream expressions;
};

Buffers& buffers()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static Buffers instance;
    return instance;
}

}  // namespace

// Forced collection wins over an ignored switch here, and in exitAfterPrinting it prevents the
// exit even when the switch is set.
bool active() { return buffers().forced || (switches::compileOnly && !buffers().ignored); }
bool exitAfterPrinting() { return switches::compileOnly && !buffers().ignored && !buffers().forced; }
void ignoreSwitch() { buffers().ignored = true; }
void setCollecting(bool collecting) { buffers().forced = collecting; }

void clear()
{
    // Only the collected lines go; the two flags outlive a compilation.
    Buffers& b = buffers();
    b.initialLocations.clear();
    b.locations.str({});
    b.edges.str({});
    b.expressions.str({});
}

// The order of calls matters: print pairs the n-th entry with the n-th process.
void addInitialLocation(int32_t layoutIndex) { buffers().initialLocations.push_back(layoutIndex); }

void addLocationLine(int32_t layoutIndex, int32_t process, int32_t invariantAddress)
{
    buffers().locations << layoutIndex << ':' << process << ':' << invariantAddress << std::endl;
}

void addEdgeLine(int32_t process, int32_t source, int32_t target, int32_t guard, int32_t sync, int32_t update)
{
    buffers().edges << process << ':' << source << ':' << target << ':' << guard << ':' << sync << ':' << update
                    << std::endl;
}

namespace {

// Ids are joined by commas, as in 3,4,7. An empty list gives an empty field, so the line keeps its
// number of colons.
std::string listText(const IntervalList& list)
{
    std::string text;
    list.forEach([&](int32_t id) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    });
    return text;
}

}  // namespace

void addExpressionLine(int32_t address, const IntervalList& reads, const IntervalList& writes, const std::string& text)
{
    buffers().expressions << address << ':' << listText(reads) << ':' << listText(writes) << ':' << text << std::endl;
}

void print(std::ostream& out, const System& system, const Program& program)
{
    const Buffers& b = buffers();
    // Seventeen significant digits are enough to read a double back exactly. The stream's own
    // precision is restored at the end.
    const std::streamsize precision = out.precision(17);
    out << "layout" << std::endl
        << "#index:const:value" << std::endl
        << "#index:clock:nr:name" << std::endl
        << "#index:var:min:max:init:nr:name" << std::endl
        << "#index:meta:min:max:init:nr:name" << std::endl
        << "#index:cost" << std::endl
        << "#index:location:flags:name" << std::endl
        << "#index:meta:min:max:name" << std::endl;
    system.printVariables(out);
    out << std::endl;
    out << "instructions" << std::endl << "#address: opcode" << std::endl;
    program.disassemble(out);
    out << std::endl;
    out << "processes" << std::endl << "#index:initial:name" << std::endl;
    for (size_t i = 0; i < system.processes.size(); ++i) {
        // A process without a recorded initial location shows -1.
        const int32_t initial = i < b.initialLocations.size() ? b.initialLocations[i] : -1;
        out << i << ':' << initial << ':' << system.processes[i]->name << std::endl;
    }
    out << std::endl;
    // The collected lines already end in a newline, so the extra one leaves a blank line between
    // sections.
    out << "locations" << std::endl << "#index:process:invariant" << std::endl << b.locations.str() << std::endl;
    out << "edges" << std::endl << "#process:source:target:guard:sync:update" << std::endl << b.edges.str() << std::endl;
    out << "expressions" << std::endl << "#address:reads:writes:text" << std::endl << b.expressions.str();
    out.flush();
    out.precision(precision);
}

}  // namespace compiled_model_dump
