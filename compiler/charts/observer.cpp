// The chart translator: the observer automaton. One location per cut
// reachable from the empty cut, explored depth first; region steps between
// cuts, channel loops for communications no message stands for, cold
// failures back to the start, prechart resets, and edges into "Err" for
// messages out of order and hot conditions that fail.

#include "compiler/bytecode/expression_analyser.h"
#include "compiler/charts/translator.h"
#include "compiler/system_compiler.h"
#include "model/parser/parser.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

using namespace QUILL;

namespace {

constexpr const char* edgeColour = "#000000";
constexpr const char* edgeAction = "SKIP";

// Sorted and without duplicates, so a cut's key does not depend on the order in which its regions
// were added: 3, 1 and 1, 3 both give 1, 3.
std::vector<int32_t> regionNumbers(const cut_t& cut)
{
    std::vector<int32_t> numbers;
    numbers.reserve(cut.simregions.size());
    for (const simregion_t& region : cut.simregions)
        numbers.push_back(region.number);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

bool isCommitted(const location_t& location) { return location.symbol.get_type().is(COMMITTED); }

}  // namespace

// The cut table. Entries stay in cut-number order; the index by region
// numbers spares the linear search for every successor.

const Translator::CutEntry* Translator::findCut(const cut_t& cut) const
{
    // Null means that the cut has no location yet, which exploreCut takes as the sign to make one.
    const auto it = cutIndex.find(regionNumbers(cut));
    return it == cutIndex.end() ? nullptr : &cutTable[it->second];
}

Translator::CutEntry& Translator::enterCut(const cut_t& cut, int32_t index)
{
    // Checked before adding, so the table holds at most cutLimit cuts; with a limit of 2 the third
    // one throws. The limit matters because independent regions multiply the cuts: 10 regions in
    // no order at all give 1024.
    if (cutTable.size() >= cutLimit)
        throw std::runtime_error{"$Too_many_cuts_in_chart: " + std::to_string(cutLimit)};
    CutEntry& entry = cutTable.emplace_back(CutEntry{cut, index});
    // The cut's number is its place in cutTable, and cutIndex stores the same place, so entries
    // must not be removed or reordered. The location index is kept beside it as a separate value.
    entry.cut.number = static_cast<int32_t>(cutTable.size()) - 1;
    cutIndex.emplace(regionNumbers(cut), cutTable.size() - 1);
    return entry;
}

// Chart labels refer to symbols of the chart; the clone refers to those of the observer template.
// An empty label is returned as it is, which lets callers pass labels that may be missing.
expression_t Translator::rebound(const expression_t& expression) const
{
    if (expression.empty())
        return expression;
    return expression.deep_clone(observerTemplatePtr->frame, frame_t::create());
}

// False means that the builder made no edge, and currentEdge must then be left alone. Callers call
// closeEdge in either case, so that each begin has its end.
bool Translator::openEdge(const std::string& from, const std::string& to)
{
    proc_edge_begin(from.c_str(), to.c_str(), false, edgeColour, edgeAction);
    return currentEdge != nullptr;
}

void Translator::closeEdge(const std::string& from, const std::string& to)
{
    proc_edge_end(from.c_str(), to.c_str());
    // Cleared so that a labelling call with no open edge returns at once instead of writing to the
    // edge closed last.
    currentEdge = nullptr;
}

// Building the observer.

void Translator::buildObserver()
{
    // The steps below depend on their order. prepareModel fills in the regions and process ids;
    // buildCutLocations fills cutTable, which the later steps walk; addInvariantLoops looks at
    // loops already present at "lpmin"; and addErrorEdges comes last, so that "Err" gets no
    // channel loops. proc_end closes the template before it is instantiated.
    prepareModel();
    symbol_t clash;
    while (lookupSymbol(observerTemplateName, clash))
        observerTemplateName += "_o";
    openObserverTemplate(chartTemplate, observerTemplateName);
    observerTemplatePtr = currentTemplate;

    buildCutLocations();
    addChannelLoops();
    addColdConditionEdges();
    if (chartTemplate.has_prechart) {
        addPrechartResets();
        if (chartTemplate.is_invariant())
            addInvariantLoops();
    }
    addErrorEdges();
    proc_end();

    std::string name = "obsTA";
    while (lookupSymbol(name, clash))
        name += "_o";
    document->observer_name = name;
    observer = instantiate(name, observerTemplateName, chart.argument_count, chart.argument_map, chart.unbound_count);
}

// Opens a new template as currentTemplate with the parameters, variables and functions of the
// source; the caller adds locations and edges and then calls proc_end. copyTemplate uses it too.
// Functions are printed as text and parsed again, so that their bodies are built against the
// symbols of the new template and not those of the source.
void Translator::openObserverTemplate(template_t& source, const std::string& name)
{
    parameters = source.parameters;
    proc_begin(name.c_str(), true, "", "");
    template_t& made = *currentTemplate;
    document->copy_variables_from_to(source, made);
    std::ostringstream functions;
    for (const function_t& function : source.functions)
        functions << function << '\n';
    const std::string text = functions.str();
    if (!text.empty())
        QUILL::runModelParser(text.c_str(), *this, true, MODE_DECLARATION, "");
    made.unbound_count = source.unbound_count;
}

// Cuts and locations.

void Translator::buildCutLocations()
{
    // Zero stands for "not reached yet". With a prechart, index 0 is "lpmin", and locationName
    // tests for 0 first, so the unset values are not mistaken for a location; without one, 0
    // really is "lmin".
    lminIndex = 0;
    lmaxIndex = 0;
    const std::string start = chartTemplate.has_prechart ? "lpmin" : "lmin";
    proc_location(start.c_str(), false, false);
    proc_location_init(start.c_str());
    cut_t empty{0};
    // Entered by hand because exploreCut looks up its starting cut in the table and throws when it
    // is not there.
    enterCut(empty, 0);
    exploreCut(empty);
    // A chart without regions has no "lmax": the builder records the refusal.
    openEdge("lmax", start);
    closeEdge("lmax", start);
    // Committed, with the edge above as its way out, so the observer returns to the start without
    // letting time pass.
    proc_location_commit("lmax");
}

// Must agree with the names newLocationName hands out: index 4 is "id4" unless it was recorded as
// the index of "lmin", "lmax" or "Err".
std::string Translator::locationName(int32_t index) const
{
    if (index == 0)
        return chartTemplate.has_prechart ? "lpmin" : "lmin";
    if (index == lminIndex)
        return "lmin";
    if (index == lmaxIndex)
        return "lmax";
    if (index == errIndex)
        return "Err";
    return "id" + std::to_string(index);
}

std::pair<std::string, int32_t> Translator::newLocationName(bool prechartDone, bool complete)
{
    // Read before the location is added, so the count is the index the new one will have: with 4
    // locations present it is 4. A complete cut is named "lmax" whatever prechartDone says.
    const auto index = static_cast<int32_t>(currentTemplate->locations.size());
    if (complete) {
        lmaxIndex = index;
        return {"lmax", index};
    }
    if (prechartDone) {
        lminIndex = index;
        return {"lmin", index};
    }
    return {"id" + std::to_string(index), index};
}

// Acts only when the region is the first enabled one and has no message. A step with a message has
// to wait for a communication, so its source must let time pass.
void Translator::commitSource(const simregion_t& region, int32_t sourceIndex, const std::vector<simregion_t>& enabled)
{
    // Entering a condition or an update leaves no time to pass.
    if (!enabled.empty() && enabled.front().number == region.number && region.message == nullptr)
        proc_location_commit(locationName(sourceIndex).c_str());
}

// Extends the cut by each enabled region in turn and goes deeper only for cuts not yet in the
// table. With two independent regions 1 and 2, it makes locations for {1} and then {1, 2}, comes
// back, makes {2}, and finds {1, 2} known, so only an edge is added. The cut must be in the table
// on entry and is unchanged on return.
void Translator::exploreCut(cut_t& cut)
{
    if (cut.simregions.size() == regions.size())
        return;
    const std::vector<simregion_t> enabled = nextEvents(cut);
    const CutEntry* source = findCut(cut);
    if (source == nullptr || source->index == -1)
        throw std::logic_error{"Source not found"};
    // Copied out of the entry, since the recursion below adds to cutTable and may move its
    // entries.
    const int32_t sourceIndex = source->index;
    const std::string sourceName = locationName(sourceIndex);

    for (const simregion_t& region : enabled) {
        cut.simregions.push_back(region);
        std::string targetName;
        if (const CutEntry* known = findCut(cut)) {
            targetName = locationName(known->index);
        } else {
            commitSource(region, sourceIndex, enabled);
            const bool complete = cut.simregions.size() == regions.size();
            bool prechartDone = false;
            if (!complete) {
                const std::vector<simregion_t> next = nextEvents(cut);
                // Marks the cut that ends the prechart: it still counts as prechart itself, but
                // its next event lies outside.
                prechartDone = !next.empty() && !next.front().is_in_prechart() && cut.is_in_prechart();
            }
            auto [name, index] = newLocationName(prechartDone, complete);
            proc_location(name.c_str(), false, false);
            enterCut(cut, index);
            exploreCut(cut);
            targetName = name;
        }
        // Opened only after the recursion, because the deeper calls use currentEdge for edges of
        // their own.
        if (openEdge(sourceName, targetName))
            labelRegionEdge(region);
        closeEdge(sourceName, targetName);
        // Takes the region out again, so that the next round starts from the source cut.
        cut.erase(region);
    }
}

// Takes the region's condition and update, or what the builder put on the edge where the region
// has none. A message adds its own guard, puts the reset after the update and makes the edge wait
// on its channel.
void Translator::labelRegionEdge(const simregion_t& region)
{
    if (currentEdge == nullptr)
        return;
    edge_t& edge = *currentEdge;
    expression_t guard = region.condition != nullptr ? region.condition->label : expression_t{};
    expression_t update = region.update != nullptr ? region.update->label : expression_t{};
    if (region.message != nullptr) {
        guard = conjoin(guard.empty() ? edge.guard : guard, makeMessageGuard(*region.message));
        update = joinUpdates(update.empty() ? edge.assign : update, makeReset());
        edge.sync = rebound(region.message->label);
    }
    if (!guard.empty())
        edge.guard = rebound(guard);
    if (!update.empty())
        edge.assign = rebound(update);
}

// The reset is written only along with the guard. addErrorEdges asks for the guard alone,
// addPrechartResets for both.
void Translator::labelMessageEdge(const message_t& message, bool withGuard, bool withReset)
{
    if (currentEdge == nullptr)
        return;
    if (withGuard) {
        currentEdge->guard = makeMessageGuard(message);
        if (withReset)
            currentEdge->assign = makeReset();
    }
    currentEdge->sync = message.label;
}

// Channel loops.

std::vector<expression_t> Translator::collectModelSyncs()
{
    // Lists one synchronisation per channel text, whatever process or direction it came from.
    // Process arguments are put in first, so that equal channels have equal text. An index of
    // range type stands for all its values: c[i] with i from 0 to 2 is listed as c[0], c[1] and
    // c[2].
    std::vector<expression_t> syncs;
    const auto add = [&syncs](const expression_t& sync) {
        const std::string text = sync[0].str();
        const bool known = std::any_of(syncs.begin(), syncs.end(),
                                       [&text](const expression_t& listed) { return listed[0].str() == text; });
        if (!known)
            syncs.push_back(sync);
    };
    for (instance_t& process : document->processes) {
        if (process.template_ptr == nullptr)
            continue;
        for (const edge_t& edge : process.template_ptr->edges) {
            if (edge.sync.empty() || edge.sync.get_size() == 0)
                continue;
            const expression_t sync = cloneSubstituted(edge.sync, process);
            const expression_t& channel = sync[0];
            if (channel.get_size() > 1 && channel[1].get_type().is(RANGE)) {
                const ExpressionAnalyser::Range range = compiler.getAnalyser().getRange(channel[1]);
                // The counter has 64 bits because an int32 would overflow after an upper bound of
                // 2147483647. An empty range, with low above high, adds nothing.
                for (int64_t v = range.lo; v <= range.hi; ++v) {
                    expression_t element = sync.deep_clone();
                    element[0][1] = makeConstant(static_cast<int32_t>(v));
                    add(element);
                }
            } else {
                add(sync);
            }
        }
    }
    return syncs;
}

// Compares sender and receiver ids and not the messages themselves, so two messages between the
// same processes add only one term to the loop's guard.
bool Translator::isNewPair(const message_t& message, const std::vector<const message_t*>& pairs)
{
    const auto ids = [this](const message_t& m) {
        const auto id = [this](const instance_line_t* line) {
            return processId(line != nullptr ? line->symbol.get_name() : std::string{});
        };
        return std::pair{id(m.sender), id(m.receiver)};
    };
    const auto own = ids(message);
    return std::none_of(pairs.begin(), pairs.end(), [&](const message_t* listed) { return ids(*listed) == own; });
}

// Lets the observer take part in communications the chart does not describe, which it would
// otherwise block. Each uncommitted location gets a receiving loop per observed channel. If
// messages A to B and A to C use the channel, the guard excludes both pairs and leaves them to the
// region, reset and error edges; if no message uses it, the loop keeps the guard the builder gave
// it.
void Translator::addChannelLoops()
{
    for (const expression_t& sync : collectModelSyncs()) {
        const expression_t& channel = sync[0];
        if (!isObservedChannel(channel))
            continue;
        const std::string text = channel.str();
        std::vector<const message_t*> pairs;
        for (const message_t& message : chartTemplate.messages) {
            if (message.label.empty())
                continue;
            if (cloneSubstituted(message.label, chart)[0].str() == text && isNewPair(message, pairs))
                pairs.push_back(&message);
        }
        // Indexed: edges are added to the same template while its locations are read.
        const size_t locationCount = observerTemplatePtr->locations.size();
        for (size_t i = 0; i < locationCount; ++i) {
            const location_t& location = observerTemplatePtr->locations[i];
            if (isCommitted(location))
                continue;
            const std::string name = location.symbol.get_name();
            if (openEdge(name, name)) {
                currentEdge->sync = expression_t::create_sync(channel, 0);
                if (!pairs.empty()) {
                    expression_t guard = currentEdge->guard;
                    for (const message_t* pair : pairs)
                        guard = conjoin(guard, expression_t::create_unary(NOT, makeMessageGuard(*pair)));
                    currentEdge->guard = guard;
                    currentEdge->assign = makeReset();
                }
            }
            closeEdge(name, name);
        }
    }
}

// Failures, resets and invariant loops.

void Translator::addColdConditionEdges()
{
    // A cold condition may fail without breaking the chart: each way in which it can be false
    // becomes an edge back to the start. If the region also has a message, that edge waits for the
    // message and does the reset.
    const std::string start = locationName(0);
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const std::string from = locationName(cutTable[k].index);
        for (const simregion_t& region : nextEvents(cutTable[k].cut)) {
            if (region.condition == nullptr || region.condition->hot)
                continue;
            // Emptied so that the list holds the ways of this condition only, then copied, because
            // the member is used again for the next one.
            alternatives.clear();
            negate(region.condition->label, true);
            const std::vector<expression_t> ways = alternatives;
            for (const expression_t& way : ways) {
                if (!openEdge(from, start)) {
                    closeEdge(from, start);
                    continue;
                }
                expression_t guard = way;
                if (region.message != nullptr) {
                    guard = conjoin(guard, makeMessageGuard(*region.message));
                    currentEdge->sync = region.message->label;
                    currentEdge->assign = makeReset();
                }
                currentEdge->guard = rebound(guard);
                closeEdge(from, start);
            }
        }
    }
}

// Two messages are alike when the same processes exchange them on the same channel, once the
// chart's arguments are put in. At run time the observer sees no difference between them. A
// message without a label matches nothing.
bool Translator::sameCommunication(const message_t& one, const message_t& other)
{
    if (one.label.empty() || other.label.empty())
        return false;
    const auto id = [this](const instance_line_t* line) {
        return processId(line != nullptr ? line->symbol.get_name() : std::string{});
    };
    return id(one.sender) == id(other.sender) && id(one.receiver) == id(other.receiver) &&
           cloneSubstituted(one.label, chart)[0].str() == cloneSubstituted(other.label, chart)[0].str();
}

// Suppose A sends go to B twice in a chart. While the first is enabled, the second counts as
// awaited too; otherwise the same communication would have both a region step and a reset or error
// edge from one location.
bool Translator::awaited(const message_t& message, const std::vector<simregion_t>& enabled)
{
    return std::any_of(enabled.begin(), enabled.end(), [&](const simregion_t& r) {
        return r.message != nullptr && (r.message->number == message.number || sameCommunication(*r.message, message));
    });
}

void Translator::addPrechartResets()
{
    // Covers the cuts that addErrorEdges passes over: both the cut and its next event lie in the
    // prechart. The main chart has not begun there, so an unexpected message leads back to "lpmin"
    // and not to "Err".
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const cut_t& cut = cutTable[k].cut;
        const std::vector<simregion_t> enabled = nextEvents(cut);
        // The empty cut too: a message of the chart seen before the prechart
        // has begun keeps the observer at the start instead of blocking the
        // model's communication.
        if (!cut.is_in_prechart() || enabled.empty() || !enabled.front().is_in_prechart())
            continue;
        const std::string from = locationName(cutTable[k].index);
        for (const message_t& message : chartTemplate.messages) {
            if (awaited(message, enabled))
                continue;
            if (openEdge(from, "lpmin"))
                labelMessageEdge(message, true, true);
            closeEdge(from, "lpmin");
        }
    }
}

void Translator::addInvariantLoops()
{
    // Only regions with a message count, and a message whose label already has an unconditional
    // loop at "lpmin" is passed over.
    for (const simregion_t& region : regions) {
        if (region.message == nullptr)
            continue;
        const message_t& message = *region.message;
        if (findEdge("lpmin", "lpmin", message.label))
            continue;
        if (openEdge("lpmin", "lpmin"))
            labelMessageEdge(message, false, true);
        closeEdge("lpmin", "lpmin");
        removeEdges("lpmin", "lpmin", cloneSubstituted(message.label, chart));
    }
}

// With an empty sync, any edge between the two locations will do. Otherwise the edge must have an
// equal sync and the constant guard 1, that is, be unconditional. Edges with a branchpoint at
// either end have no location there and are skipped.
bool Translator::findEdge(const std::string& from, const std::string& to, const expression_t& sync)
{
    const symbol_t source = resolve(from);
    const symbol_t target = resolve(to);
    for (const edge_t& edge : observerTemplatePtr->edges) {
        if (edge.source_location == nullptr || edge.target_location == nullptr ||
            edge.source_location->symbol != source || edge.target_location->symbol != target)
            continue;
        if (sync.empty())
            return true;
        if (!edge.sync.empty() && edge.sync.equal(sync) && edge.guard.get_kind() == CONSTANT &&
            edge.guard.get_value() == 1)
            return true;
    }
    return false;
}

// Takes away unconditional edges only, those whose guard is the constant 1; loops that
// addChannelLoops guarded against message pairs stay.
void Translator::removeEdges(const std::string& from, const std::string& to, const expression_t& sync)
{
    const symbol_t source = resolve(from);
    const symbol_t target = resolve(to);
    auto& edges = observerTemplatePtr->edges;
    const auto matches = [&](const edge_t& edge) {
        return edge.source_location != nullptr && edge.target_location != nullptr &&
               edge.source_location->symbol == source && edge.target_location->symbol == target &&
               !edge.sync.empty() && edge.sync.equal(sync) && !edge.guard.empty() &&
               edge.guard.get_kind() == CONSTANT && edge.guard.get_value() == 1;
    };
    edges.erase(std::remove_if(edges.begin(), edges.end(), matches), edges.end());
}

void Translator::addErrorEdges()
{
    proc_location("Err", false, false);
    // "Err" has just been appended, so its index is the last one: 9 when there are 10 locations.
    errIndex = static_cast<int32_t>(currentTemplate->locations.size()) - 1;
    proc_location_commit("Err");
    for (size_t k = 0; k < cutTable.size(); ++k) {
        const cut_t& cut = cutTable[k].cut;
        const int32_t index = cutTable[k].index;
        const std::vector<simregion_t> enabled = nextEvents(cut);
        // "lmax" is committed and leads straight back to the start, so no message is expected or
        // out of order there.
        if (index == lmaxIndex)
            continue;
        if (cut.is_in_prechart() && !enabled.empty() && enabled.front().is_in_prechart())
            continue;
        const std::string from = locationName(index);
        // If message m2 must follow m1, then m2 seen before m1 leads from that cut to "Err", while
        // m1 itself is awaited and gets no such edge.
        for (const simregion_t& region : regions) {
            if (region.message == nullptr || awaited(*region.message, enabled))
                continue;
            if (openEdge(from, "Err"))
                labelMessageEdge(*region.message, true, false);
            closeEdge(from, "Err");
        }
        // A hot condition has to hold, so each way in which it can fail leads to "Err", where a
        // cold one would lead back to the start. With a message in the region, the failure is
        // judged when that message occurs.
        for (const simregion_t& region : enabled) {
            if (region.condition == nullptr || !region.condition->hot)
                continue;
            alternatives.clear();
            negate(region.condition->label, true);
            const std::vector<expression_t> ways = alternatives;
            for (const expression_t& way : ways) {
                if (!openEdge(from, "Err")) {
                    closeEdge(from, "Err");
                    continue;
                }
                expression_t guard = way;
                if (region.message != nullptr) {
                    guard = conjoin(guard, makeMessageGuard(*region.message));
                    currentEdge->sync = region.message->label;
                }
                currentEdge->guard = rebound(guard);
                closeEdge(from, "Err");
            }
        }
    }
}

// Instantiation.

instance_t* Translator::instantiate(const std::string& name, const std::string& templateName, uint64_t argumentCount,
                                    const std::map<symbol_t, expression_t>& arguments, uint64_t unboundCount)
{
    // Works the builder through its own sequence: begin, one pushed expression per argument, end.
    // The instance is then looked up by name; the result is null when its symbol carries no data.
    instantiation_begin(name.c_str(), 0, templateName.c_str());
    symbol_t templateSymbol;
    frame_t parameterFrame;
    // The data is read as an instance_t only for these two kinds; for others the parameter frame
    // stays empty.
    if (lookupSymbol(templateName, templateSymbol) && templateSymbol.get_data() != nullptr &&
        (templateSymbol.get_type().get_kind() == INSTANCE || templateSymbol.get_type().get_kind() == LSC_INSTANCE))
        parameterFrame = static_cast<instance_t*>(templateSymbol.get_data())->parameters;
    // Exactly as many values as the builder takes, so that none is left on its stack.
    std::vector<expression_t> values = argumentsInParameterOrder(arguments, parameterFrame);
    // Values stand in parameter order and are cut at the end: with 3 known values and an
    // argumentCount of 2, the third is dropped.
    if (values.size() > argumentCount)
        values.resize(argumentCount);
    for (const expression_t& argument : values)
        pushExpression(argument);
    instantiation_end(name.c_str(), 0, templateName.c_str(), static_cast<int32_t>(argumentCount));
    instance_t* instance = static_cast<instance_t*>(resolve(name).get_data());
    // Set after instantiation_end, so that the caller's count is the one that remains.
    if (instance != nullptr)
        instance->unbound_count = unboundCount;
    return instance;
}
