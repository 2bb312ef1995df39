#ifndef ZORVEL_COMPILER_CHARTS_TRANSLATOR_H
#define ZORVEL_COMPILER_CHARTS_TRANSLATOR_H

// Translation of a live sequence chart into an observer timed automaton and
// the instrumentation of the model so that the observer sees every
// communication the chart speaks of.
//
// A Translator is a document builder over the model's own document, which
// the type checker has accepted and the compiler has compiled into `system`.
// It makes templates, locations, edges, variables and processes through the
// same builder callbacks as the model readers, and changes the model's
// processes in place. Nothing is undone: a failing step leaves the changes
// of the earlier steps in the document, so callers that must keep a loaded
// model unchanged compose a copy of it (chart_composition.h).
//
// The observer has one location per cut (set of chart regions seen so far)
// reachable from the empty cut, "lmin" where the chart is due, "lmax" where
// it has been seen whole and the committed "Err" for a violation; the
// property checked is then <observer>.lmin --> <observer>.lmax.
//
// Errors: std::logic_error "Unresolved symbol" for a name that must resolve
// and does not, "Error in Translator::getMapping()." for a parameter value
// that is no number, std::runtime_error "$No_such_TA_process: <line>" for a
// chart line without a compiled process and "$Too_many_cuts_in_chart: <limit>"
// when the chart has more cuts than the limit. Model errors the builder
// callbacks find go to the document's error list. Single-threaded.

#include "model/document/document.h"
#include "model/parser/document_builder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SystemCompiler;
class System;
struct ProcessParameter;

/// The error of a chart that names something the model does not declare.
inline constexpr const char* unresolvedChartSymbol = "Unresolved symbol";

class Translator : public QUILL::DocumentBuilder
{
public:
    /// Cuts explored before the composition is refused; the cut count can
    /// grow exponentially with the number of independent regions.
    static constexpr std::size_t defaultCutLimit = 10000;

    /// A translator of `chart` (a chart instance of `document`) over the
    /// compiled `system` of the same document. Nothing is owned but the share
    /// of the system.
    Translator(QUILL::Document& document, SystemCompiler& compiler, QUILL::instance_t& chart,
               std::shared_ptr<System> system);
    ~Translator() override;

    // ---- Expression building ----
    // Names are resolved from the builder's current scope outwards; a name
    // that does not resolve raises "Unresolved symbol".

    /// name = value, typed as the variable.
    virtual QUILL::expression_t makeAssign(const std::string& name, int32_t value);
    /// update joined with name = value.
    virtual QUILL::expression_t addAssign(const QUILL::expression_t& update, const std::string& name, int32_t value);
    /// name == value.
    virtual QUILL::expression_t makeEquals(const std::string& name, int32_t value);
    /// guard conjoined with name == value.
    virtual QUILL::expression_t addEquals(const QUILL::expression_t& guard, const std::string& name, int32_t value);

    /// name = true or name = false.
    QUILL::expression_t makeBoolAssign(const std::string& name, bool flag);
    QUILL::expression_t addBoolAssign(const QUILL::expression_t& update, const std::string& name, bool flag);
    /// `extra` alone when `update` is empty or a constant (the default update),
    /// else the sequence update, extra.
    QUILL::expression_t joinUpdates(const QUILL::expression_t& update, const QUILL::expression_t& extra);
    /// `extra` alone when `guard` is empty or the constant 1, else guard && extra.
    QUILL::expression_t conjoin(const QUILL::expression_t& guard, const QUILL::expression_t& extra);
    /// name, or !name when `flag` is false.
    QUILL::expression_t makeBoolTest(const std::string& name, bool flag);
    /// source = 0, destination = 0.
    QUILL::expression_t makeReset();
    /// source == id of the sender line && destination == id of the receiver line.
    QUILL::expression_t makeMessageGuard(const QUILL::message_t& message);

    // ---- Shared services ----

    /// Replaces, in place, every leaf naming a parameter of the instance by
    /// the compile-time value of its argument. Apply to copies only.
    void substituteParameters(QUILL::expression_t& expression, const QUILL::instance_t& instance);
    /// The same on a deep copy, which is returned.
    QUILL::expression_t cloneSubstituted(const QUILL::expression_t& expression, const QUILL::instance_t& instance);
    /// Whether some chart message uses the channel: any element of an
    /// observed channel array, a plain channel by its exact text.
    bool isObservedChannel(const QUILL::expression_t& channel);
    /// The global channel `name`, declared (with the shape of the channel
    /// `sync` synchronises on) when it is missing.
    QUILL::symbol_t declareChannel(const QUILL::expression_t& sync, const std::string& name);
    /// The regions that may happen next after the cut, in region order.
    std::vector<QUILL::simregion_t> nextEvents(const QUILL::cut_t& cut);
    /// Appends to `alternatives` the ways in which the condition fails, each a
    /// conjunction of comparisons and negated atoms; their disjunction is the
    /// negation of the condition. Returns the single alternative when there
    /// is exactly one, else the empty expression.
    QUILL::expression_t negate(const QUILL::expression_t& condition, bool topLevel);
    /// The parameter records of a compiled process as a map from parameter
    /// symbol to integer constant; the first record of a name wins.
    std::map<QUILL::symbol_t, QUILL::expression_t> getMapping(const std::vector<ProcessParameter>& parameters);

    // ---- The observer (chart translation) ----

    void buildObserver();
    void openObserverTemplate(QUILL::template_t& chartTemplate, const std::string& name);
    void buildCutLocations();
    void exploreCut(QUILL::cut_t& cut);
    void labelRegionEdge(const QUILL::simregion_t& region);
    void commitSource(const QUILL::simregion_t& region, int32_t sourceIndex,
                      const std::vector<QUILL::simregion_t>& enabled);
    /// The name of a new location for a successor cut and its index.
    std::pair<std::string, int32_t> newLocationName(bool prechartDone, bool complete);
    std::string locationName(int32_t index) const;
    void addChannelLoops();
    std::vector<QUILL::expression_t> collectModelSyncs();
    bool isNewPair(const QUILL::message_t& message, const std::vector<const QUILL::message_t*>& pairs);
    void addColdConditionEdges();
    void addPrechartResets();
    void addInvariantLoops();
    void addErrorEdges();
    void labelMessageEdge(const QUILL::message_t& message, bool withGuard, bool withReset);
    /// Two messages on the same channel text between the same processes:
    /// the observer cannot tell them apart.
    bool sameCommunication(const QUILL::message_t& one, const QUILL::message_t& other);
    /// The message is, or cannot be told from, the message of an enabled region.
    bool awaited(const QUILL::message_t& message, const std::vector<QUILL::simregion_t>& enabled);
    bool findEdge(const std::string& from, const std::string& to, const QUILL::expression_t& sync);
    void removeEdges(const std::string& from, const std::string& to, const QUILL::expression_t& sync);
    QUILL::instance_t* instantiate(const std::string& name, const std::string& templateName, uint64_t argumentCount,
                                   const std::map<QUILL::symbol_t, QUILL::expression_t>& arguments,
                                   uint64_t unboundCount);

    // ---- The model (instrumentation) ----

    void prepareModel();
    void declareIdVariable(std::string& name);
    void declareFlag(std::string& name, bool initialValue);
    void bindInstanceLines();
    void splitProcessSets();
    QUILL::template_t* copyTemplate(QUILL::template_t& source, const std::string& processName);
    void chooseChannelSuffix();
    bool hasChannelWithSuffix();
    void splitObservedSends();
    void mirrorObserverChannels();
    void addCommitFlag();
    void addSenderReceiverIds();

    // ---- What the composition has chosen (read by callers and tests) ----

    const std::string& templateName() const { return observerTemplateName; }
    const std::string& sourceName() const { return sourceVariable; }
    const std::string& destinationName() const { return destinationVariable; }
    const std::string& commitFlagName() const { return commitFlag; }
    const std::string& fireFlagName() const { return fireFlag; }
    const std::string& channelSuffix() const { return suffix; }
    /// The id of a process of the document; a name not seen is entered with 0.
    int32_t processId(const std::string& name) { return processIds[name]; }
    QUILL::template_t* observerTemplate() const { return observerTemplatePtr; }
    QUILL::instance_t* observerInstance() const { return observer; }
    const std::vector<QUILL::expression_t>& negationAlternatives() const { return alternatives; }
    std::vector<QUILL::expression_t>& negationAlternatives() { return alternatives; }
    /// The regions of the chart (set by prepareModel, or by the caller).
    std::vector<QUILL::simregion_t>& chartRegions() { return regions; }
    std::size_t cutCount() const { return cutTable.size(); }
    void setCutLimit(std::size_t limit) { cutLimit = limit; }

protected:
    /// One entry of the cut table: a cut reached and its observer location.
    struct CutEntry
    {
        QUILL::cut_t cut;
        int32_t index;
    };

    /// The symbol the name resolves to from the current scope; "Unresolved symbol" otherwise.
    QUILL::symbol_t resolve(const std::string& name) const;
    /// The entry of the cut equal to `cut`; null when it was not reached yet.
    const CutEntry* findCut(const QUILL::cut_t& cut) const;
    CutEntry& enterCut(const QUILL::cut_t& cut, int32_t index);
    /// The argument map's values in the order of the template's parameters
    /// (entries of other symbols after them, in map order).
    static std::vector<QUILL::expression_t> argumentsInParameterOrder(
        const std::map<QUILL::symbol_t, QUILL::expression_t>& arguments, const QUILL::frame_t& parameters);
    /// A copy whose identifiers are bound again by name in the observer's scope.
    QUILL::expression_t rebound(const QUILL::expression_t& expression) const;
    /// Opens an observer edge; false when the builder refused it.
    bool openEdge(const std::string& from, const std::string& to);
    void closeEdge(const std::string& from, const std::string& to);
    /// Whether a channel name is one of the mirrors (ends with the suffix).
    bool endsWithSuffix(const std::string& name) const;

    std::vector<CutEntry> cutTable;  ///< in cut-number order
    std::map<std::vector<int32_t>, std::size_t> cutIndex;  ///< sorted region numbers to table entry
    SystemCompiler& compiler;
    QUILL::instance_t& chart;
    QUILL::template_t& chartTemplate;
    QUILL::instance_t* observer{nullptr};
    QUILL::template_t* observerTemplatePtr{nullptr};
    std::shared_ptr<System> system;
    std::map<std::string, int32_t> processIds;
    std::string observerTemplateName{"obsTATemplate"};
    std::string sourceVariable{"src"};
    std::string destinationVariable{"dst"};
    std::string commitFlag{"nxtCmt"};
    std::string fireFlag{"mayFire"};
    std::string suffix{"_o"};
    int32_t lminIndex{-1};
    int32_t lmaxIndex{-1};
    int32_t errIndex{-1};
    std::vector<QUILL::simregion_t> regions;
    std::vector<QUILL::expression_t> alternatives;
    std::size_t cutLimit{defaultCutLimit};
};

#endif
