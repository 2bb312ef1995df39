#ifndef ZORVEL_VERIFIER_XML_TRACE_H
#define ZORVEL_VERIFIER_XML_TRACE_H

// Symbolic traces saved as XML (--save-trace). The document first describes
// the part of the model the trace touches (the system's zone clocks and
// integer variables, and per process its clocks, variables and the locations
// and edges the trace uses), then every distinct location vector, variable
// vector, state and zone, and last the steps in trace order. Whatever occurs
// more than once is written once under an identifier that the other elements
// refer to.
//
// Two phases: conversion walks the trace and builds one object per element,
// found again through identity tables keyed by seeded 32-bit XXH3 folds (the
// elements of a kind are written in ascending key order); writing walks the
// objects through libxml2's text writer, without indentation or whitespace.
// A key is never trusted alone: items whose keys collide are told apart by
// their contents, so two states or zones are never merged by accident.
//
// Items without an owner in the static process list have one made for them:
// a dynamic process instance gets a process element when the trace first
// needs it (named by the instance, with "[slot]" added when another slot's
// instance has that name), a slot whose instance is not running is left out
// of its location vector, and a variable or clock whose name prefix names no
// process (a record field "rec.f") belongs to the system under its whole name.
//
// A builder and a writer live for one writeXmlTrace call, so each file
// numbers its elements from 1. Single-threaded.

#include <libxml/xmlwriter.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Edge;
class Location;
class Path;
class SymbolicState;
class System;
class Variable;
namespace dbm {
class zone_t;
}

/// The 64-bit XXH3 hash of the bytes with the seed, folded to 32 bits
/// (the lower half of h ^ (h >> 32)).
uint32_t identityHash(const void* bytes, std::size_t length, uint64_t seed);

struct XMLObject
{
    virtual ~XMLObject() = default;
    std::string id;
};

struct XMLClock : XMLObject
{
    std::string name;
};

struct XMLVariable : XMLObject
{
    std::string name;
};

struct XMLLocation : XMLObject
{
    std::string name;
    std::string invariant;
};

struct XMLEdge : XMLObject
{
    std::string guard;
    std::string update;
    std::string sync;
    XMLLocation* source = nullptr;
    XMLLocation* target = nullptr;
};

struct XMLProcess : XMLObject
{
    XMLVariable* addVariable(const std::string& name);
    XMLClock* addClock(const std::string& name);
    XMLLocation* addLocation(const std::string& name, const std::string& invariant, int32_t number);
    XMLEdge* addEdge(std::string guard, std::string sync, std::string update, XMLLocation* source,
                     XMLLocation* target);

    int32_t edgeCounter = 0;
    std::vector<std::unique_ptr<XMLEdge>> edges;
    std::vector<std::unique_ptr<XMLLocation>> locations;
    std::vector<std::unique_ptr<XMLVariable>> variables;
    std::vector<std::unique_ptr<XMLClock>> clocks;
};

struct XMLSystem : XMLObject
{
    XMLSystem() { id = "sys"; }
    XMLVariable* addVariable(const std::string& name);
    XMLClock* addClock(const std::string& name);

    std::vector<XMLProcess*> processes;  ///< owned by the builder
    std::vector<std::unique_ptr<XMLVariable>> variables;
    std::vector<std::unique_ptr<XMLClock>> clocks;
};

struct XMLLocVec : XMLObject
{
    std::vector<XMLLocation*> locations;
};

struct XMLVarState
{
    XMLVariable* variable = nullptr;
    std::string value;
};

struct XMLVariableVector : XMLObject
{
    void addState(XMLVariable* variable, std::string value) { states.push_back({variable, std::move(value)}); }
    std::vector<XMLVarState> states;
};

struct XMLClockBound
{
    XMLClock* clock1 = nullptr;
    XMLClock* clock2 = nullptr;
    int32_t bound = 0;
    const char* comparison = "<";
    bool infinite = false;
};

struct XMLDBM : XMLObject
{
    std::vector<XMLClockBound> bounds;
};

struct XMLState : XMLObject
{
    XMLLocVec* locationVector = nullptr;
    XMLVariableVector* variableVector = nullptr;
    std::vector<XMLDBM*> dbms;
};

struct XMLTransition : XMLObject
{
    XMLState* source = nullptr;
    XMLState* target = nullptr;
    std::vector<XMLEdge*> edges;
};

/// Elements of one kind by identity key, ascending; items with equal keys
/// stay apart by their contents and keep the order in which they were made.
template <typename T>
class IdentityTable
{
public:
    /// The element made for these contents, or null.
    T* find(uint32_t key, std::string_view contents) const
    {
        const auto bucket = table.find(key);
        if (bucket == table.end())
            return nullptr;
        for (const auto& [stored, element] : bucket->second)
            if (stored == contents)
                return element.get();
        return nullptr;
    }
    T* add(uint32_t key, std::string_view contents, std::unique_ptr<T> element)
    {
        T* made = element.get();
        table[key].emplace_back(std::string{contents}, std::move(element));
        return made;
    }
    /// Calls f for every element, in ascending key order.
    template <typename F>
    void forEach(F&& f) const
    {
        for (const auto& [key, bucket] : table)
            for (const auto& entry : bucket)
                f(*entry.second);
    }
    std::size_t size() const
    {
        std::size_t n = 0;
        for (const auto& entry : table)
            n += entry.second.size();
        return n;
    }

private:
    std::map<uint32_t, std::vector<std::pair<std::string, std::unique_ptr<T>>>> table;
};

/// The libxml2 text writer of one trace file. Every call's result is
/// checked: after the first failure `failed` is set and nothing more is
/// written. Without a writer every operation does nothing.
class XMLTraceWriter
{
public:
    explicit XMLTraceWriter(xmlTextWriterPtr writer): writer{writer} {}

    /// `loopNode` and `loopStart` are written only for a trace that loops.
    void startTrace(const std::string& initialNode, const std::string& loopNode = {},
                    std::optional<std::size_t> loopStart = std::nullopt);
    void endTrace() { endElement(); }
    void writeSystem(const XMLSystem& system);
    void writeProcess(const XMLProcess& process);
    void writeClock(const XMLClock& clock);
    void writeVariable(const XMLVariable& variable);
    void writeLocation(const XMLLocation& location);
    void writeEdge(const XMLEdge& edge);
    void writeLocationVector(const XMLLocVec& vector);
    void writeVariableVector(const XMLVariableVector& vector);
    void writeNode(const XMLState& state);
    void writeDBM(const XMLDBM& dbm);
    void writeTransition(const XMLTransition& transition);

    void startElement(const char* name);
    void endElement();
    void writeElement(const char* name, const std::string& text);
    /// Writes nothing for an empty text.
    void writeAttribute(const char* name, const std::string& text);
    void writeCDATA(const std::string& text);

    bool failed() const { return failure; }

private:
    void check(int result)
    {
        if (result < 0)
            failure = true;
    }
    bool active() const { return writer != nullptr && !failure; }

    xmlTextWriterPtr writer;
    bool failure = false;
};

/// The builder: the system's element, the identity tables and the steps.
class XMLTrace
{
public:
    explicit XMLTrace(System& system);
    XMLTrace(const XMLTrace&) = delete;
    XMLTrace& operator=(const XMLTrace&) = delete;
    ~XMLTrace();

    XMLLocation* getLocation(const Location& location);
    XMLEdge* getEdge(const Edge& edge);
    XMLState* getState(SymbolicState& state);
    XMLLocVec* getLocVec(const SymbolicState& state);
    XMLVariableVector* getVariableVector(SymbolicState& state);
    XMLDBM* getDBM(const dbm::zone_t& zone);
    /// The step from the node's state to the next node's state, through the
    /// transition into the next node.
    XMLTransition* makeTransition(const Path& node);
    void write(XMLTraceWriter& writer) const;

    const XMLState* initialNode() const { return initial; }

private:
    void addSystem();
    XMLProcess* addProcess(const std::string& id, int32_t index);
    /// The element of the process in that slot, made for a dynamic instance.
    XMLProcess* processOf(uint32_t slot);
    /// The process named by the text before the name's first full stop, and
    /// the rest of the name; null and the whole name for a system item.
    std::pair<XMLProcess*, std::string> ownerOf(const std::string& name) const;

    System& system;
    XMLSystem systemElement;
    std::map<std::string, std::unique_ptr<XMLProcess>> processesByName;
    std::map<int32_t, XMLProcess*> processesByIndex;
    std::map<uint32_t, XMLClock*> clocksByIndex;
    std::map<int32_t, XMLVariable*> variablesById;
    std::vector<Variable*> integerVariables;
    IdentityTable<XMLVariableVector> variableVectors;
    std::map<uint32_t, XMLLocation*> locationsById;
    IdentityTable<XMLLocVec> locationVectors;
    std::map<const Edge*, XMLEdge*> edges;
    IdentityTable<XMLDBM> dbms;
    IdentityTable<XMLState> states;
    std::vector<std::unique_ptr<XMLTransition>> transitions;
    int32_t dbmLookups = 0;
    int32_t statesMade = 0;
    int32_t locationVectorsMade = 0;
    int32_t variableVectorsMade = 0;
    XMLState* initial = nullptr;

public:
    /// Steps before the first state of the trace's loop, for a trace that loops.
    std::optional<std::size_t> loopStart;
};

/// Writes the trace from `first` to `last` (reached from it through the
/// forward links) as an XML document. True when the whole file was written;
/// otherwise the reason and the file name went to `err`: the two lines
/// "Somewhere something went terribly wrong in creating the XML Writer" and
/// "Filename: " with the name when the file cannot be created, or
/// "Failed to write the XML trace to " with the quoted name.
///
/// A trace that ends in a loop (a liveness trace) gives its `loopStart`: the
/// number of steps before the loop's first state. The trace element then
/// carries `loop_start` (that number) and `loop_node` (the node of that state).
bool writeXmlTrace(Path* first, Path* last, System& system, const std::string& fileName, std::ostream& err,
                   std::optional<std::size_t> loopStart = std::nullopt);

#endif
