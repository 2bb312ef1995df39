#ifndef ZORVEL_SYSTEM_PROCESS_H
#define ZORVEL_SYSTEM_PROCESS_H

// One process instance of the compiled network. It lists its locations (owned
// by the System's location table) and owns its edges by shared pointer; the
// analysis run once after compilation derives the per-location edge lists,
// the urgency sets and the locality flags that states and simulators read,
// and the local-bound analysis gives each location its own clock bounds.
// Always owned by std::shared_ptr; its index is set by System::addProcess.

#include "system/interval_list.h"
#include "system/model_element.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Edge;
class Expression;
class ExtrapolationInfo;
class Location;
class Symbol;

struct ProcessParameter
{
    std::string name;
    std::string value;
    bool reference = false;
    bool constant = false;
};

class Process : public ModelElement, public std::enable_shared_from_this<Process>
{
public:
    static constexpr int32_t noIndex = 2147483647;

    /// A process of `locationCount` locations, all unset.
    explicit Process(std::size_t locationCount = 0);
    ~Process() override;

    void accept(ModelVisitor& visitor) override;

    void setLocation(std::size_t number, Location* location);
    /// Takes the edges over; edges pending before are dropped.
    void setEdges(std::vector<std::shared_ptr<Edge>> edgeList) { pendingEdges = std::move(edgeList); }
    void addInputChannel(const System& system, uint32_t id);
    void addOutputChannel(const System& system, uint32_t id);
    void addCspChannel(const System& system, uint32_t id);

    /// Once per process, after compilation: edge lists, urgency data, the
    /// locality flags and (for static processes) the loop heads.
    void analyseLocations(System& system, bool dynamic);
    /// The locations' own clock bounds from the global ones (a fixpoint over
    /// the edges).
    void computeLocalBounds(System& system, const ExtrapolationInfo& global);
    /// Runs the fixpoint over the edges again on the current local bounds,
    /// after bounds were added to some of them from outside the process.
    void propagateLocalBounds(System& system);
    /// Marks the targets of backward edges of the depth-first search from
    /// `from` (an explicit stack keeps long chains off the call stack).
    void markLoopHeads(Location* from, std::vector<uint8_t>& colours);

    const std::string& getName() const { return name; }
    int32_t getIndex() const { return index; }

    Location* initialLocation = nullptr;
    std::vector<Location*> locations;
    std::vector<std::vector<std::shared_ptr<Edge>>> outgoingEdges;
    std::vector<std::vector<std::shared_ptr<Edge>>> incomingEdges;
    std::vector<std::shared_ptr<Edge>> pendingEdges;
    std::vector<std::shared_ptr<Edge>> edges;
    IntervalList localVariables;
    IntervalList doubleVariables;
    IntervalList clocks;
    IntervalList parameterVariables;
    std::vector<std::shared_ptr<Expression>> dynamicEvaluations;
    std::vector<uint32_t> inputChannels;   ///< bit c for channel c
    std::vector<uint32_t> outputChannels;
    std::vector<uint32_t> cspChannels;
    int32_t index = noIndex;
    std::string name;
    std::string templateName;
    std::vector<ProcessParameter> parameters;
    int32_t priority = 0;
    int32_t dynamicTemplateIndex = -1;
    Symbol* templateScope = nullptr;  ///< layout node of a dynamic template; not owned
    std::shared_ptr<Expression> locationExpression;
};

#endif
