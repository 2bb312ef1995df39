#ifndef ZORVEL_SYSTEM_SYSTEM_H
#define ZORVEL_SYSTEM_SYSTEM_H

// The compiled network of timed automata: the one object the model compiler
// fills and every engine afterwards reads. It owns the processes (which own
// their edges), every location (in its LocationTable), every variable and
// clock (in its registries), the expressions run around each transition, the
// hook lists, the progress measures and Gantt charts, and the pool of free
// symbolic states. The model checker holds it by std::shared_ptr for as long
// as the model is loaded; it must be made with std::make_shared.
//
// Variables get ids in one registry (static part, then dynamic part) and
// their places from the factories: integer, meta and double slots of a
// discrete state, bits packed 32 to an integer slot, clock indices (zone
// clocks 0, 1, ... with "#t(0)" and "#time" first; hybrid clocks downward
// from the clock index limit; dynamic clocks after both). The counts only grow
// while compiling, except the dynamic ones, which clearDynamic resets.
//
// Pooled states: allocateState pops the last released state (LIFO) or makes a
// new one sized by the counts of that moment; addAfterUpdate and destruction
// delete every pooled state. Single-threaded; nothing here locks.

#include "dbm/clock_accessor.h"
#include "system/channels.h"
#include "system/interval_list.h"
#include "system/location.h"
#include "system/model_element.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QUILL {
struct template_t;
}

class ClockVariable;
class ConcreteState;
class DiscreteState;
class Edge;
class EvaluationContext;
class Expression;
class Process;
class SymbolicState;
class Variable;
struct EdgeReference;

struct ProgressMeasure
{
    std::shared_ptr<Expression> guard;  ///< null when the measure has none
    std::shared_ptr<Expression> measure;
};

struct GanttChart
{
    std::string name;
    int32_t number = 0;
    std::vector<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> entries;  ///< (predicate, mapping)
};

class System : public ModelElement, public std::enable_shared_from_this<System>, public ChannelLibrary
{
public:
    System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    ~System() override;

    void accept(ModelVisitor& visitor) override;

    // ---- Filling (the compiler) ----

    void setClockIndexLimit(uint64_t limit) { clockIndexLimit = limit; }
    void reserveLocations(uint64_t count) { locations.reserve(count); }
    /// Gives the process its index and answers a constant holding it.
    std::shared_ptr<Variable> addProcess(std::shared_ptr<Process> process, bool dynamic);
    void initActionNames(const std::map<std::string, int32_t>& names);
    /// Runs after the ones added before; addAfterUpdate also empties the pool.
    void addBeforeUpdate(std::shared_ptr<Expression> expression);
    void addAfterUpdate(std::shared_ptr<Expression> expression);

    // ---- Variable factories ----

    std::shared_ptr<Variable> makeConstant(int32_t value, bool dynamic);
    std::shared_ptr<Variable> makeConstantFP(double value, bool dynamic);
    std::shared_ptr<Variable> makeStateVariable(const std::string& name, int32_t min, int32_t max, int32_t initial,
                                                bool dynamic);
    std::shared_ptr<Variable> makeMetaVariable(const std::string& name, int32_t min, int32_t max, int32_t initial);
    std::shared_ptr<Variable> makeFPVariable(const std::string& name, double initial, bool dynamic);
    std::shared_ptr<Variable> makeSystemMetaVariable(const std::string& name, bool silent, int32_t min, int32_t max,
                                                     int32_t initial, bool dynamic);
    std::shared_ptr<Variable> makeSystemMetaFPVariable(const std::string& name, bool silent, double initial,
                                                       bool dynamic);
    /// One bit variable per element, packed 32 to an integer slot.
    std::vector<std::shared_ptr<Variable>> makeStateBitVariable(const std::string& name, int32_t firstIndex,
                                                                const std::vector<bool>& initial);
    std::vector<std::shared_ptr<Variable>> makeSystemMetaVariables(const std::string& name, bool silent,
                                                                   int32_t firstIndex,
                                                                   const std::vector<bool>& initial);
    std::shared_ptr<Variable> makeLocationVariable(uint64_t slot, Location* location, bool dynamic);
    std::shared_ptr<Variable> makeClock(const std::string& name, double initial, bool dynamic, bool hybrid);

    /// "#depth", counted up by every transition; once per system.
    void addDepthCounter();
    /// "#dist", maintained by the engine; once per system.
    void addDistanceVariable();

    // ---- Lookups ----

    /// The first static variable of that name, or null.
    std::shared_ptr<Variable> findVariable(const std::string& name) const;
    /// The variable of a registry id (static part, then dynamic part), or null.
    Variable* getVariable(int32_t id) const;
    /// Drops the registry entries from id on, and everything the factories
    /// recorded for them (lists, id sets, counts).
    void truncateVariables(int32_t id);
    /// The clock indices of the clocks among the given registry ids.
    IntervalList intersectIntervals(const IntervalList& ids) const;
    /// The clock variable carrying clock index `index`, or null.
    ClockVariable* getClock(uint32_t index) const;
    /// Number of clocks of all three lists.
    std::size_t clockCount() const { return zoneClocks.size() + hybridClocks.size() + dynamicClocks.size(); }
    std::size_t zoneClockCount() const { return zoneClocks.size(); }
    /// The first static process of that name, or null.
    Process* findProcess(const std::string& name) const;
    /// The process of a slot (static, then dynamic), or null.
    Process* getProcess(std::size_t slot) const;
    std::size_t processCount() const { return processes.size() + dynamicProcesses.size(); }
    /// The edge that a client describes; "Invalid edge received" otherwise.
    static std::shared_ptr<Edge> findEdge(const std::vector<EdgeReference>& description, const System& system);
    std::string actionName(int32_t index) const;
    bool hasTimeClock() const { return true; }

    // ---- Channels and priorities ----

    void addChannelPriorities(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower);
    /// Puts every channel not mentioned at the level of index 0.
    void addChannelPriorityGroup(const std::vector<bool>& mentioned);
    /// Closes the relation; false with the contradiction text in message.
    bool checkChannelPriorities(std::string& message);
    /// Sizes the relation to (channels + 1)^2 zero bits.
    void resetPriorityMatrix();
    bool hasPriority(uint32_t higher, uint32_t lower) const;
    void setPriority(uint32_t higher, uint32_t lower, bool value);
    std::size_t priorityIndexCount() const { return channels.size() + 1; }

    // ---- States and evaluation ----

    SymbolicState* allocateState();
    SymbolicState* initialSymbolicState();
    ConcreteState* initialConcreteState();
    void runSystemInitialiser(EvaluationContext& context);
    bool checkInvariants(EvaluationContext& context, std::size_t* failedSlot = nullptr);
    /// checkInvariants without the failed slot in a plain symbolic context
    /// over the state.
    bool applyInvariants(SymbolicState& state, EvaluationContext& context);
    void applyUpdates(EvaluationContext& context, Edge* const* transition);
    /// Fills the stopped set (first half) and the rated set (second half) of
    /// `buffer`, 2 ceil(zone clocks / 32) words; true when a clock stops.
    bool stoppedClocks(EvaluationContext& context, uint32_t* buffer);
    /// Words of one half of the stoppedClocks buffer.
    std::size_t stoppedClockWords() const { return (zoneClocks.size() + 31) / 32; }
    void checkNoStopwatches() const;
    /// Deletes every pooled state.
    void clearStatePool();

    // ---- Life cycle ----

    void runConstructHooks();
    void runDestructHooks();
    void runBeginHooks(EvaluationContext& context);
    void runEndHooks(EvaluationContext& context);
    void clearDynamic();

    // ---- Printing and statistics ----

    void printLocations(const DiscreteState& state, std::ostream& out, const uint8_t* mask = nullptr) const;
    void printValues(const DiscreteState& state, std::ostream& out) const;
    void printState(const DiscreteState& state, std::ostream& out, const uint8_t* mask = nullptr) const;
    void printVariables(std::ostream& out) const;
    void resetStatistics();
    void printStatistics(std::ostream& out) const;

    // ---- Fields (declaration order of the compiled model) ----

    int32_t actionCount = 0;
    std::vector<std::string> actionNames;
    bool modestUpdates = false;
    std::vector<int32_t> modestScratch;  ///< private copy of the integer slots for modest updates
    std::vector<std::shared_ptr<Process>> processes;
    std::vector<std::shared_ptr<Process>> dynamicProcesses;

    std::vector<std::shared_ptr<Variable>> variables;
    std::vector<std::shared_ptr<Variable>> dynamicVariables;
    IntervalList stateVariableIds;
    IntervalList clockIds;
    IntervalList locationVariableIds;
    std::vector<Variable*> intVariables;
    std::vector<Variable*> dynamicIntVariables;
    std::vector<Variable*> metaVariables;
    std::vector<Variable*> observedSystemMetaVariables;
    std::vector<Variable*> stateVariables;
    std::vector<Variable*> dynamicStateVariables;
    std::vector<Variable*> doubleVariables;
    std::vector<Variable*> dynamicDoubleVariables;
    uint64_t clockIndexLimit = 0;
    std::vector<ClockVariable*> zoneClocks;
    std::vector<ClockVariable*> hybridClocks;
    std::vector<ClockVariable*> dynamicClocks;
    uint64_t intCount = 0;
    uint64_t dynamicIntCount = 0;
    uint64_t metaCount = 0;
    uint64_t doubleCount = 0;
    uint64_t dynamicDoubleCount = 0;

    uint32_t timeClockIndex = 1;
    bool hasPriorities = false;
    int32_t syncMode = 0;
    bool hasClockRates = false;
    bool urgentClockGuard = false;
    QUILL::position_t urgentClockGuardAt;  ///< the guard of the first such edge
    bool clockCopies = false;
    bool broadcastClockGuard = false;
    bool usedStopwatches = false;
    bool prioritiesTotal = false;
    bool queryFloatingPoint = false;
    bool complexRates = false;
    bool fractionalValues = false;
    bool floatingPoint = false;
    std::vector<bool> priorityMatrix;
    std::shared_ptr<Expression> beforeUpdate;
    std::shared_ptr<Expression> afterUpdate;
    std::list<ProgressMeasure> progressMeasures;
    std::list<GanttChart> ganttCharts;
    LocationTable locations;
    std::deque<SymbolicState*> freeStates;
    std::shared_ptr<Expression> systemInitialiser;
    std::vector<const QUILL::template_t*> dynamicTemplates;
    std::vector<std::shared_ptr<Expression>> constructHooks;
    std::vector<std::shared_ptr<Expression>> destructHooks;
    std::vector<std::shared_ptr<Expression>> beginHooks;
    std::vector<std::shared_ptr<Expression>> endHooks;
    std::vector<std::string> documentStrings;
    bool constructed = false;

private:
    /// Registers a variable (static or dynamic) and answers its share.
    std::shared_ptr<Variable> registerVariable(std::shared_ptr<Variable> variable, bool dynamic);
    int32_t nextId(bool dynamic) const;
    void runHooks(const std::vector<std::shared_ptr<Expression>>& hooks, EvaluationContext& context);
};

/// Clock names for the text forms of zones: the name of the clock variable
/// that carries each clock index.
class SystemClockAccessor : public dbm::ClockAccessor
{
public:
    SystemClockAccessor(const System& system, const DiscreteState* state = nullptr);
    ~SystemClockAccessor() override;

    const std::string& getClockName(uint32_t index) const override;

private:
    const System& system;
    std::string unknown;
};

#endif
