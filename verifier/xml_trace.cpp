/*
 * Turns a symbolic path into an XML document in two phases. First the path is walked step by step
 * and an element graph is built on demand: a step asks for its two states, a new state for its
 * location vector, variable vector and zones, and lookups by hash and contents let equal values
 * share one element. Then the graph is written through a thin layer over a libxml2 writer. Writing
 * has to come last, because walking the path still adds locations, edges and dynamic processes to
 * the system element, which is written before the states.
 */
#include "verifier/xml_trace.h"

#include "dbm/fed.h"
#include "engine/trace/path.h"
#include "model/document/kind.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"
#include "verifier/xml_file.h"

#include <xxhash.h>

#include <cstring>
#include <filesystem>
#include <ostream>

namespace {

// Common hash seed of the location vector, variable vector and zone keys. State keys start from
// the zone hash instead.
constexpr uint64_t tableSeed = 2000;

/// One past the largest finite raw bound: this and above mean no bound.
constexpr int32_t lastFiniteRaw = 0x7ffffffd;

// Only the pointer type changes and nothing is copied, so the text must outlive the libxml2 call
// that receives it.
const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

std::string_view bytesOf(const void* data, std::size_t length)
{
    // The view copies nothing and is valid only while the state or zone memory behind it is.
    return {static_cast<const char*>(data), length};
}

/// An identifier list: each identifier followed by one blank.
template <typename List>
std::string identifierList(const List& elements)
{
    // Ids "P.A" and "Q.B" give "P.A Q.B ", trailing blank included. An empty list gives an empty
    // text, for which writeAttribute leaves the attribute out.
    std::string text;
    for (const XMLObject* element : elements) {
        text += element->id;
        text += ' ';
    }
    return text;
}

/// Expressions as the model library prints them, assignments with ":=".
std::string printed(const QUILL::expression_t& expression)
{
    return expression.empty() ? std::string{} : expression.str(true);
}

/// The global location id of every slot (all ones for a slot without a
/// location): keys and contents that do not depend on where locations live
/// in memory, so the same trace always gives the same file.
std::string locationIds(const SymbolicState& state)
{
    std::string ids;
    ids.reserve(state.locationCount() * sizeof(uint32_t));
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot) {
        const Location* location = state.getLocation(slot);
        const uint32_t id = location != nullptr ? location->id : 0xffffffffu;
        // The raw bytes are appended, not digits, so three slots give twelve bytes and slot
        // borders cannot be confused. The result may contain zero bytes and serves for hashing and
        // comparing, not for output.
        ids.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    return ids;
}

}  // namespace

// Folds the 64-bit hash by XORing its halves, so both affect the key: a hash of 0x0000000100000002
// gives 3. Different inputs can share a key, which is why the table lookups also take the full
// contents.
uint32_t identityHash(const void* bytes, std::size_t length, uint64_t seed)
{
    const uint64_t h = XXH3_64bits_withSeed(bytes, length, seed);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// ---- Elements ----

XMLVariable* XMLProcess::addVariable(const std::string& name)
{
    // The container holds owning pointers, so the address returned stays valid when more elements
    // are added. The builder's maps keep such raw pointers.
    auto& made = variables.emplace_back(std::make_unique<XMLVariable>());
    made->id = id + "." + name;
    made->name = name;
    return made.get();
}

XMLClock* XMLProcess::addClock(const std::string& name)
{
    auto& made = clocks.emplace_back(std::make_unique<XMLClock>());
    made->id = id + "." + name;
    made->name = name;
    return made.get();
}

XMLLocation* XMLProcess::addLocation(const std::string& name, const std::string& invariant, int32_t number)
{
    auto& made = locations.emplace_back(std::make_unique<XMLLocation>());
    // Unnamed locations would all share "P."; their number tells them apart.
    made->id = id + "." + (name.empty() ? "#" + std::to_string(number) : name);
    // The name stays empty for an unnamed location: number 3 in process P has the id "P.#3", and
    // its name attribute is left out.
    made->name = name;
    made->invariant = invariant;
    return made.get();
}

XMLEdge* XMLProcess::addEdge(std::string guard, std::string sync, std::string update, XMLLocation* source,
                             XMLLocation* target)
{
    auto& made = edges.emplace_back(std::make_unique<XMLEdge>());
    // The counter alone tells edges of a process apart, even with equal guards and updates. Since
    // getEdge makes edges on demand, the numbers follow their first use in the trace, not their
    // order in the model.
    ++edgeCounter;
    made->id = id + ".Edge" + std::to_string(edgeCounter);
    made->guard = std::move(guard);
    made->sync = std::move(sync);
    made->update = std::move(update);
    made->source = source;
    made->target = target;
    return made.get();
}

// Takes the names for which ownerOf finds no process; the id is then the system's id followed by
// the full model name.
XMLVariable* XMLSystem::addVariable(const std::string& name)
{
    auto& made = variables.emplace_back(std::make_unique<XMLVariable>());
    made->id = id + "." + name;
    made->name = name;
    return made.get();
}

XMLClock* XMLSystem::addClock(const std::string& name)
{
    auto& made = clocks.emplace_back(std::make_unique<XMLClock>());
    made->id = id + "." + name;
    made->name = name;
    return made.get();
}

// ---- Builder ----

XMLTrace::XMLTrace(System& system): system{system} { addSystem(); }

XMLTrace::~XMLTrace() = default;

XMLProcess* XMLTrace::addProcess(const std::string& id, int32_t index)
{
    // The map by name owns the element, while the map by index only points to it. A known id with
    // a new index therefore maps that slot to the existing process and does not list it in the
    // system element again.
    auto& entry = processesByName[id];
    if (!entry) {
        entry = std::make_unique<XMLProcess>();
        entry->id = id;
        systemElement.processes.push_back(entry.get());
    }
    processesByIndex[index] = entry.get();
    return entry.get();
}

// Splits at the first dot: with a known process P, "P.a.b" gives P and "a.b". A name without a
// dot, or whose prefix is no known process, comes back whole with a null owner.
std::pair<XMLProcess*, std::string> XMLTrace::ownerOf(const std::string& name) const
{
    const std::size_t stop = name.find('.');
    if (stop == std::string::npos)
        return {nullptr, name};
    const auto found = processesByName.find(name.substr(0, stop));
    if (found == processesByName.end())
        return {nullptr, name};
    return {found->second.get(), name.substr(stop + 1)};
}

void XMLTrace::addSystem()
{
    // Processes come first because ownerOf looks them up by name; a variable or clock handled
    // earlier would end up in the system element.
    for (const auto& process : system.processes)
        addProcess(process->getName(), process->getIndex());
    for (Variable* variable : system.intVariables) {
        const auto [owner, name] = ownerOf(variable->getName());
        variablesById[variable->getId()] = owner ? owner->addVariable(name) : systemElement.addVariable(name);
        integerVariables.push_back(variable);
    }
    // The position in zoneClocks is the map key, and getDBM looks up the rows and columns of a
    // zone matrix by the same numbers.
    for (uint32_t i = 0; i < system.zoneClocks.size(); ++i) {
        const auto [owner, name] = ownerOf(system.zoneClocks[i]->getName());
        clocksByIndex[i] = owner ? owner->addClock(name) : systemElement.addClock(name);
    }
}

XMLProcess* XMLTrace::processOf(uint32_t slot)
{
    const auto found = processesByIndex.find(static_cast<int32_t>(slot));
    if (found != processesByIndex.end())
        return found->second;
    // A dynamic instance, under its own name unless another slot has it
    // already (instances with equal arguments share their name).
    const Process* process = system.getProcess(slot);
    std::string name = process != nullptr ? process->getName() : std::string{"process"};
    // addProcess would merge two slots of the same name into one element, so a taken name gets its
    // slot appended: a second "P(1)" in slot 7 becomes "P(1)[7]".
    if (processesByName.count(name) != 0)
        name += "[" + std::to_string(slot) + "]";
    return addProcess(name, static_cast<int32_t>(slot));
}

XMLLocation* XMLTrace::getLocation(const Location& location)
{
    // The reference stays valid through the calls below, since neither processOf nor addLocation
    // inserts into this map.
    auto& entry = locationsById[location.id];
    if (entry == nullptr)
        entry = processOf(location.processIndex)
                    ->addLocation(location.name, printed(location.invariantSource), location.number);
    return entry;
}

XMLEdge* XMLTrace::getEdge(const Edge& edge)
{
    // Edges are cached by address, so the Edge objects must stay in place while the trace is being
    // built.
    auto& entry = edges[&edge];
    if (entry != nullptr)
        return entry;
    // A missing end stays null, and writeEdge then leaves out its "from" or "to" attribute.
    XMLLocation* source = edge.source != nullptr ? getLocation(*edge.source) : nullptr;
    XMLLocation* target = edge.target != nullptr ? getLocation(*edge.target) : nullptr;
    // The owner is the edge's own process, else the process of its source location, else slot 0.
    const uint32_t slot = edge.process != nullptr ? static_cast<uint32_t>(edge.process->getIndex())
                          : edge.source != nullptr ? edge.source->processIndex
                                                   : 0;
    const QUILL::expression_t& sync = edge.syncSource;
    // A missing synchronisation and the constant 0 both count as an internal step.
    const bool tau = sync.empty() || (sync.get_kind() == QUILL::CONSTANT && sync.get_value() == 0);
    entry = processOf(slot)->addEdge(printed(edge.guardSource), tau ? "tau" : printed(sync),
                                     printed(edge.updateSource), source, target);
    return entry;
}

XMLLocVec* XMLTrace::getLocVec(const SymbolicState& state)
{
    const std::string contents = locationIds(state);
    const uint32_t key = identityHash(contents.data(), contents.size(), tableSeed);
    if (XMLLocVec* found = locationVectors.find(key, contents))
        return found;
    auto made = std::make_unique<XMLLocVec>();
    // The counter moves only when a new vector is made, so these ids have no gaps, unlike the zone
    // ids.
    made->id = "LocVec" + std::to_string(++locationVectorsMade);
    // Slots without a location are left out of the list, but their all-ones id in the contents
    // still separates vectors that differ only there.
    for (std::size_t slot = 0; slot < state.locationCount(); ++slot)
        if (const Location* location = state.getLocation(slot))
            made->locations.push_back(getLocation(*location));
    return locationVectors.add(key, contents, std::move(made));
}

XMLVariableVector* XMLTrace::getVariableVector(SymbolicState& state)
{
    // The raw integers decide equality, so a repeated valuation is found without evaluating a
    // single variable.
    const std::string_view contents = bytesOf(state.integers(), state.integerCount() * sizeof(int32_t));
    const uint32_t key = identityHash(contents.data(), contents.size(), tableSeed);
    if (XMLVariableVector* found = variableVectors.find(key, contents))
        return found;
    auto made = std::make_unique<XMLVariableVector>();
    made->id = "varvec." + std::to_string(++variableVectorsMade);
    SymbolicEvalContext context{&state};
    // Values follow the order in which addSystem registered the variables. The at() lookup
    // succeeds because addSystem fills the map and this list together.
    for (Variable* variable : integerVariables)
        made->addState(variablesById.at(variable->getId()), std::to_string(variable->getValue(context)));
    return variableVectors.add(key, contents, std::move(made));
}

XMLDBM* XMLTrace::getDBM(const dbm::zone_t& zone)
{
    const uint32_t dim = zone.getDimension();
    const dbm::raw_bound_t* matrix = zone.getMatrix();
    // The dimension needs no separate entry here, as the length of the matrix already implies it.
    // A zone without a matrix has empty contents and gets an element without bounds.
    const std::string_view contents =
        matrix != nullptr ? bytesOf(matrix, std::size_t{dim} * dim * sizeof(dbm::raw_bound_t)) : std::string_view{};
    const uint32_t key = identityHash(contents.data(), contents.size(), tableSeed);
    // Every lookup takes a number, found or not.
    const std::string id = "DBM" + std::to_string(++dbmLookups);
    // Asking for zones A, A and B in turn yields DBM1, DBM1 again and then DBM3, so the ids can
    // have gaps.
    if (XMLDBM* found = dbms.find(key, contents))
        return found;
    auto made = std::make_unique<XMLDBM>();
    made->id = id;
    if (matrix != nullptr)
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j) {
                // Rows lie one after another: with dimension 3, entry (1, 2) is matrix[5].
                const int32_t raw = matrix[i * dim + j];
                XMLClockBound record;
                // An index without a registered clock leaves a null pointer, and writeDBM then
                // omits that attribute.
                record.clock1 = clocksByIndex.count(i) ? clocksByIndex.at(i) : nullptr;
                record.clock2 = clocksByIndex.count(j) ? clocksByIndex.at(j) : nullptr;
                if (raw > lastFiniteRaw) {
                    record.infinite = true;
                } else {
                    // The lowest bit holds the strictness and the rest the bound: raw 11 gives
                    // "<=" 5 and raw 10 gives "<" 5. The shift rounds down, so raw -5 gives "<="
                    // -3.
                    record.bound = raw >> 1;
                    record.comparison = (raw & 1) != 0 ? "<=" : "<";
                }
                made->bounds.push_back(record);
            }
    return dbms.add(key, contents, std::move(made));
}

XMLState* XMLTrace::getState(SymbolicState& state)
{
    // Each hash seeds the next, so the key depends on zones, locations and integers without
    // joining them in one buffer first.
    const uint32_t s0 = state.getZone().hashValue(0);
    std::string contents = locationIds(state);
    const uint32_t s1 = identityHash(contents.data(), contents.size(), s0);
    const uint32_t key = identityHash(state.integers(), state.integerCount() * sizeof(int32_t), s1);
    // The contents: locations, integers and every zone, in the federation's order.
    contents += bytesOf(state.integers(), state.integerCount() * sizeof(int32_t));
    for (const dbm::zone_t& zone : state.getZone()) {
        // The dimension goes ahead of each matrix, so that neighbouring zones cannot run together
        // and a zone without a matrix still leaves a mark.
        const uint32_t dim = zone.getDimension();
        contents += bytesOf(&dim, sizeof dim);
        if (const dbm::raw_bound_t* matrix = zone.getMatrix())
            contents += bytesOf(matrix, std::size_t{dim} * dim * sizeof(dbm::raw_bound_t));
    }
    if (XMLState* found = states.find(key, contents))
        return found;
    auto made = std::make_unique<XMLState>();
    made->id = "State" + std::to_string(++statesMade);
    // Only a state not yet in the table gets here, so a repeated state asks for no zones and uses
    // up no DBM number.
    made->locationVector = getLocVec(state);
    made->variableVector = getVariableVector(state);
    for (const dbm::zone_t& zone : state.getZone())
        made->dbms.push_back(getDBM(zone));
    XMLState* stored = states.add(key, contents, std::move(made));
    // The first state made becomes the trace's initial node, so the first step of the path must be
    // added first.
    if (initial == nullptr)
        initial = stored;
    return stored;
}

// Requires node.next to be set. A state inside the path is asked for twice, as the target of one
// step and the source of the next, and the table lets both steps share one element.
XMLTransition* XMLTrace::makeTransition(const Path& node)
{
    auto& made = transitions.emplace_back(std::make_unique<XMLTransition>());
    // The source must be fetched before the target, or getState would take the second state of the
    // path as the initial one.
    made->source = getState(*node.state);
    made->target = getState(*node.next->state);
    // The edges of a step are stored on the node it leads to, in an array ended by a null pointer.
    // A null array leaves the transition without edges.
    for (Edge* const* edge = node.next->transition; edge != nullptr && *edge != nullptr; ++edge)
        made->edges.push_back(getEdge(**edge));
    return made.get();
}

void XMLTrace::write(XMLTraceWriter& writer) const
{
    // The loop's first state is the target of the step just before it. With four transitions, a
    // loop start of 2 picks transitions[1]->target, 4 picks the final state, 0 the initial one,
    // and 5 gives none, so only the loop_node attribute is missing.
    const XMLState* loopNode = nullptr;
    if (loopStart)
        loopNode = *loopStart == 0 ? initial
                   : *loopStart <= transitions.size() ? transitions[*loopStart - 1]->target
                                                      : nullptr;
    writer.startTrace(initial != nullptr ? initial->id : std::string{}, loopNode != nullptr ? loopNode->id : std::string{},
                      loopStart);
    writer.writeSystem(systemElement);
    locationVectors.forEach([&](const XMLLocVec& v) { writer.writeLocationVector(v); });
    variableVectors.forEach([&](const XMLVariableVector& v) { writer.writeVariableVector(v); });
    states.forEach([&](const XMLState& s) { writer.writeNode(s); });
    // Nodes name their zones by id before those zones appear, so a reader has to resolve these
    // references after reading both.
    dbms.forEach([&](const XMLDBM& d) { writer.writeDBM(d); });
    for (const auto& transition : transitions)
        writer.writeTransition(*transition);
    writer.endTrace();
}

// ---- Writer ----

void XMLTraceWriter::startElement(const char* name)
{
    if (active())
        check(xmlTextWriterStartElement(writer, xml(name)));
}

void XMLTraceWriter::endElement()
{
    if (active())
        check(xmlTextWriterEndElement(writer));
}

void XMLTraceWriter::writeElement(const char* name, const std::string& text)
{
    // Unlike an attribute, an element is written even when its text is empty, so an edge keeps its
    // guard, sync and update children.
    if (active())
        check(xmlTextWriterWriteElement(writer, xml(name), xml(text.c_str())));
}

void XMLTraceWriter::writeAttribute(const char* name, const std::string& text)
{
    // Callers rely on this test: they pass an empty text for a missing clock, edge end or name to
    // have the attribute left out.
    if (active() && !text.empty())
        check(xmlTextWriterWriteAttribute(writer, xml(name), xml(text.c_str())));
}

void XMLTraceWriter::writeCDATA(const std::string& text)
{
    if (active())
        check(xmlTextWriterWriteCDATA(writer, xml(text.c_str())));
}

void XMLTraceWriter::startTrace(const std::string& initialNode, const std::string& loopNode,
                                std::optional<std::size_t> loopStart)
{
    // Attributes must come right after the opening tag, as libxml2 refuses them once content has
    // begun. The element stays open for the rest of the document until endTrace.
    startElement("trace");
    writeAttribute("initial_node", initialNode);
    writeAttribute("trace_options", "symbolic");
    // The test is for presence, not value: a loop back to the initial state is written with
    // loop_start "0".
    if (loopStart) {
        writeAttribute("loop_start", std::to_string(*loopStart));
        writeAttribute("loop_node", loopNode);
    }
}

void XMLTraceWriter::writeClock(const XMLClock& clock)
{
    startElement("clock");
    writeAttribute("name", clock.name);
    writeAttribute("id", clock.id);
    endElement();
}

void XMLTraceWriter::writeVariable(const XMLVariable& variable)
{
    startElement("variable");
    writeAttribute("name", variable.name);
    writeAttribute("id", variable.id);
    endElement();
}

void XMLTraceWriter::writeLocation(const XMLLocation& location)
{
    startElement("location");
    writeAttribute("id", location.id);
    writeAttribute("name", location.name);
    // The invariant is element content, so it has to follow both attributes.
    writeCDATA(location.invariant);
    endElement();
}

void XMLTraceWriter::writeEdge(const XMLEdge& edge)
{
    startElement("edge");
    writeAttribute("id", edge.id);
    writeAttribute("from", edge.source != nullptr ? edge.source->id : std::string{});
    writeAttribute("to", edge.target != nullptr ? edge.target->id : std::string{});
    writeElement("guard", edge.guard);
    writeElement("sync", edge.sync);
    writeElement("update", edge.update);
    endElement();
}

void XMLTraceWriter::writeProcess(const XMLProcess& process)
{
    startElement("process");
    writeAttribute("id", process.id);
    // The id doubles as the name, so a dynamic instance shows its slot suffix in both.
    writeAttribute("name", process.id);
    for (const auto& clock : process.clocks)
        writeClock(*clock);
    for (const auto& variable : process.variables)
        writeVariable(*variable);
    for (const auto& location : process.locations)
        writeLocation(*location);
    for (const auto& edge : process.edges)
        writeEdge(*edge);
    endElement();
}

void XMLTraceWriter::writeSystem(const XMLSystem& system)
{
    startElement("system");
    for (const auto& clock : system.clocks)
        writeClock(*clock);
    for (const auto& variable : system.variables)
        writeVariable(*variable);
    // The list is in order of registration: the processes from addSystem first, then the dynamic
    // instances met along the path.
    for (const XMLProcess* process : system.processes)
        writeProcess(*process);
    endElement();
}

void XMLTraceWriter::writeLocationVector(const XMLLocVec& vector)
{
    startElement("location_vector");
    writeAttribute("id", vector.id);
    writeAttribute("locations", identifierList(vector.locations));
    endElement();
}

void XMLTraceWriter::writeVariableVector(const XMLVariableVector& vector)
{
    startElement("variable_vector");
    writeAttribute("id", vector.id);
    for (const XMLVarState& state : vector.states) {
        startElement("variable_state");
        writeAttribute("variable", state.variable->id);
        writeAttribute("value", state.value);
        endElement();
    }
    endElement();
}

void XMLTraceWriter::writeNode(const XMLState& state)
{
    startElement("node");
    writeAttribute("id", state.id);
    writeAttribute("location_vector", state.locationVector->id);
    // A state may have several zones; their ids share this one attribute, separated by blanks.
    writeAttribute("dbm_instance", identifierList(state.dbms));
    writeAttribute("variable_vector", state.variableVector->id);
    endElement();
}

void XMLTraceWriter::writeDBM(const XMLDBM& dbm)
{
    startElement("dbm_instance");
    writeAttribute("id", dbm.id);
    for (const XMLClockBound& record : dbm.bounds) {
        startElement("clockbound");
        writeAttribute("clock1", record.clock1 != nullptr ? record.clock1->id : std::string{});
        writeAttribute("clock2", record.clock2 != nullptr ? record.clock2->id : std::string{});
        // An unbounded entry has no number to print, so the flag is tested before the bound is
        // used.
        writeAttribute("bound", record.infinite ? std::string{"inf"} : std::to_string(record.bound));
        writeAttribute("comp", record.comparison);
        endElement();
    }
    endElement();
}

void XMLTraceWriter::writeTransition(const XMLTransition& transition)
{
    startElement("transition");
    writeAttribute("from", transition.source->id);
    writeAttribute("to", transition.target->id);
    // A step without edges yields an empty list and so no "edges" attribute.
    writeAttribute("edges", identifierList(transition.edges));
    endElement();
}

// ---- Entry ----

bool writeXmlTrace(Path* first, Path* last, System& system, const std::string& fileName, std::ostream& err,
                   std::optional<std::size_t> loopStart)
{
    XmlFile file{fileName.c_str()};
    // Closing the file makes writer() null, so a failed document start ends in the same error
    // branch as a failed opening.
    if (file.writer() != nullptr && xmlTextWriterStartDocument(file.writer(), nullptr, "UTF-8", nullptr) < 0)
        file.close();
    if (file.writer() == nullptr) {
        err << "Somewhere something went terribly wrong in creating the XML Writer\n"
            << "Filename: " << fileName << '\n';
        // The system's reason is added only when it is known; a libxml2 failure can leave the
        // number at 0.
        if (file.error() != 0)
            err << "Failed to write the XML trace to " << std::filesystem::path{fileName} << ": "
                << std::strerror(file.error()) << '\n';
        return false;
    }
    XMLTraceWriter writer{file.writer()};
    {
        XMLTrace trace{system};
        trace.loopStart = loopStart;
        // Each pass adds the step from a node to its successor, so a path of three nodes gives two
        // transitions. The walk ends at `last`, even if the chain goes on, or at the end of the
        // chain.
        for (Path* node = first; node != nullptr && node != last && node->next != nullptr; node = node->next)
            trace.makeTransition(*node);
        trace.write(writer);
    }
    // The document is not ended through the writer: the file stops right
    // after the end tag of the trace.
    const bool closed = file.close();
    // Both results count: the writer reports failed libxml2 calls, while closing reports buffered
    // bytes that could not be flushed. The file is closed before this test, so that happens even
    // after a failed call, and error() then covers the closing too.
    if (writer.failed() || !closed) {
        err << "Failed to write the XML trace to " << std::filesystem::path{fileName};
        if (file.error() != 0)
            err << ": " << std::strerror(file.error());
        err << '\n';
        return false;
    }
    return true;
}
