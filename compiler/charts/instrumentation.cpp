// The chart translator: changes to the model so that the observer takes
// part in every communication a chart message stands for. Before the
// observer is built: the id variables, chart lines bound to processes,
// process sets expanded, process ids and one template per process. After
// it: the mirror suffix, observed sends split in two halves through a
// committed location (the second half synchronises with the observer on the
// mirrored channel), the observer moved onto the mirrors, the commit flag
// and the sender and receiver ids.

#include "compiler/charts/translator.h"

#include "system/process.h"
#include "system/system.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace QUILL;

namespace {

// A null location, as at an edge end that is a branchpoint, counts as not committed.
bool isCommitted(const location_t* location)
{
    return location != nullptr && location->symbol.get_type().is(COMMITTED);
}

bool isChannelType(const type_t& type)
{
    return type.is(CHANNEL) || (type.is(ARRAY) && type.strip_array().is(CHANNEL));
}

// Code 1 is the sending side; addSenderReceiverIds treats every other code as receiving.
bool sends(const expression_t& sync) { return !sync.empty() && sync.get_sync() == 1; }

/// The name of the channel a synchronisation designates; empty when it designates none.
std::string channelName(const expression_t& sync)
{
    // An empty synchronisation yields an empty symbol before any name is asked for, so callers may
    // pass the label of an edge that has none.
    const symbol_t channel = sync.empty() ? symbol_t{} : sync.get_symbol();
    return channel.empty() ? std::string{} : channel.get_name();
}

std::string hexColour(int32_t colour)
{
    // Sixteen bytes hold the longest result: the hash, eight hex digits and the terminator. Digits
    // are not padded, so 255 gives "#ff" and -1 gives "#ffffffff".
    char text[16];
    std::snprintf(text, sizeof text, "#%x", static_cast<unsigned>(colour));
    return text;
}

}  // namespace

// Preparation.

void Translator::prepareModel()
{
    // Starting names only: the declare functions, buildObserver and chooseChannelSuffix change
    // them on a clash, so later steps must read the members and not repeat these literals.
    observerTemplateName = "obsTATemplate";
    sourceVariable = "src";
    destinationVariable = "dst";
    commitFlag = "nxtCmt";
    fireFlag = "mayFire";
    suffix = "_o";
    declareIdVariable(sourceVariable);
    declareIdVariable(destinationVariable);
    // Lines are matched while the processes still carry the names of the compiled system;
    // splitProcessSets then renames a process and its line together.
    bindInstanceLines();
    splitProcessSets();
    // Numbered after splitProcessSets, which removes and adds processes, so that the ids cover the
    // final list. They begin at 1: processes A, B and C get 1, 2 and 3.
    int32_t id = 0;
    for (const instance_t& process : document->processes)
        processIds[process.symbol.get_name()] = ++id;
    regions = chartTemplate.get_simregions();

    // Every process that shares its template with a later one gets a copy.
    for (instance_t& process : document->processes) {
        // Example: A, B and C share T. A finds itself and B, so it gets a copy; B then finds
        // itself and C and gets one too; C finds only itself and keeps T. Later steps write ids
        // and guards meant for one process onto template edges, which would reach the other
        // processes if a template were still shared.
        int32_t sharing = 0;
        for (const instance_t& other : document->processes) {
            if (other.template_ptr != process.template_ptr)
                continue;
            if (++sharing == 2) {
                process.template_ptr = copyTemplate(*process.template_ptr, process.symbol.get_name());
                break;
            }
        }
    }
}

// Lengthens the name until it is free, "src" becoming "src_o" and then "src_o_o". The name is
// taken by reference, so the member passed in holds the declared name afterwards. The process ids
// assigned to the variable must fit its range of -32768 to 32767.
void Translator::declareIdVariable(std::string& name)
{
    symbol_t clash;
    while (lookupSymbol(name, clash))
        name += "_o";
    const type_t type = type_t::create_range(type_t::create_primitive(INT), expression_t::create_constant(-32768),
                                             expression_t::create_constant(32767));
    document->add_variable(document->globals, type, name, {}, currentPosition);
}

// Finds a free name as declareIdVariable does, then declares a global boolean. The constant 1 or 0
// is given the BOOL type so that the initialiser has the type of the variable.
void Translator::declareFlag(std::string& name, bool initialValue)
{
    symbol_t clash;
    while (lookupSymbol(name, clash))
        name += "_o";
    const type_t type = type_t::create_primitive(BOOL);
    expression_t initialiser = expression_t::create_constant(initialValue ? 1 : 0);
    initialiser.set_type(type);
    document->add_variable(document->globals, type, name, initialiser, {});
}

// Gives each line with arguments the name its process has in the compiled system: template P with
// arguments 1 and 2 becomes "P(1,2)". The chart's own arguments are substituted first, so a line
// that passes on a chart parameter is matched by that parameter's value. The comparison is by
// exact text, and a line that names no process raises an error.
void Translator::bindInstanceLines()
{
    std::vector<std::string> names;
    for (const auto& process : system->processes)
        names.push_back(process->getName());
    for (instance_line_t& line : chartTemplate.instance_lines) {
        std::string text = line.symbol.get_name();
        if (line.template_ptr != nullptr) {
            text = line.template_ptr->symbol.get_name();
            if (!line.argument_map.empty()) {
                text += "(";
                bool first = true;
                for (const expression_t& argument :
                     argumentsInParameterOrder(line.argument_map, line.template_ptr->parameters)) {
                    text += (first ? "" : ",") + cloneSubstituted(argument, chart).str();
                    first = false;
                }
                text += ")";
                line.symbol.set_name(text);
            }
        }
        if (std::find(names.begin(), names.end(), text) == names.end())
            throw std::runtime_error{"$No_such_TA_process: " + text};
    }
}

void Translator::splitProcessSets()
{
    // remove_process changes the list being walked, so the scan starts afresh after each removal
    // and ends with a pass that finds no process set.
    for (bool removed = true; removed;) {
        removed = false;
        for (const instance_t& process : document->processes) {
            if (!process.symbol.empty() && process.symbol.get_type().get_kind() == PROCESS_SET) {
                document->remove_process(process.symbol);
                removed = true;
                break;
            }
        }
    }
    // Walks the compiled system and not the document, whose process sets have just been removed;
    // the system still holds the processes compiled before that.
    for (const auto& process : system->processes) {
        const std::string& name = process->getName();
        const symbol_t templateSymbol = resolve(process->templateName);
        auto* declared = static_cast<instance_t*>(templateSymbol.get_data());
        if (declared == nullptr)
            throw std::logic_error{unresolvedChartSymbol};
        // Looked up under the old name, because the line is renamed along with its process further
        // down.
        instance_line_t* line = nullptr;
        for (instance_line_t& candidate : chartTemplate.instance_lines)
            if (candidate.symbol.get_name() == name)
                line = &candidate;
        // A name without parentheses carries no arguments; such a process stays as it is.
        if (name.find('(') == std::string::npos)
            continue;
        // Makes a plain identifier of the name: "P(1,2)" becomes "P(1_2)", then "P1_2)" and
        // finally "P1_2".
        std::string newName = name;
        std::replace(newName.begin(), newName.end(), ',', '_');
        newName.erase(newName.find('('), 1);
        if (const auto close = newName.find(')'); close != std::string::npos)
            newName.erase(close, 1);
        // The parameter names are those of the template, not of the scope
        // the composition stands in.
        pushFrame(declared->template_ptr != nullptr ? declared->template_ptr->frame : declared->parameters);
        std::map<symbol_t, expression_t> mapping;
        // The frame pushed above has to be popped on both paths, or later name lookups would still
        // go through the template's frame.
        try {
            mapping = getMapping(process->parameters);
        } catch (...) {
            popFrame();
            throw;
        }
        popFrame();
        // Supplies as many arguments as the template leaves unbound, so the new instance has 0
        // unbound parameters.
        instantiate(newName, process->templateName, declared->unbound_count, mapping, 0);
        this->process(newName.c_str());
        if (line != nullptr)
            line->symbol.set_name(newName);
    }
}

// Rebuilds a template through the builder under a name made from the process, "P1" giving
// "P1Template". Locations are added before edges because proc_edge_begin is given its ends by
// name. openObserverTemplate changes currentTemplate, so the earlier value is remembered and put
// back at the end.
template_t* Translator::copyTemplate(template_t& source, const std::string& processName)
{
    template_t* remembered = currentTemplate;
    const std::string name = processName + "Template";
    openObserverTemplate(source, name);
    template_t& copy = *currentTemplate;

    for (const location_t& location : source.locations) {
        const std::string& locationName = location.symbol.get_name();
        copy.add_location(locationName, location.invariant, {}, location.symbol.get_position());
        if (source.initial_location == location.symbol)
            proc_location_init(locationName.c_str());
        if (location.symbol.get_type().is(COMMITTED))
            proc_location_commit(locationName.c_str());
        else if (location.symbol.get_type().is(URGENT))
            proc_location_urgent(locationName.c_str());
    }

    for (const edge_t& edge : source.edges) {
        const std::string from = edge.source_location != nullptr ? edge.source_location->symbol.get_name()
                                 : edge.source_branchpoint != nullptr ? edge.source_branchpoint->symbol.get_name()
                                                                      : std::string{};
        const std::string to = edge.target_location != nullptr ? edge.target_location->symbol.get_name()
                               : edge.target_branchpoint != nullptr ? edge.target_branchpoint->symbol.get_name()
                                                                    : std::string{};
        proc_edge_begin(from.c_str(), to.c_str(), edge.controllable, hexColour(edge.color).c_str(),
                        edge.action.c_str());
        if (currentEdge != nullptr) {
            if (!edge.select.is_null() && edge.select.get_size() > 0) {
                pushType(edge.select[0].get_type());
                proc_select(edge.select[0].get_name().c_str());
            }
            const frame_t& select = currentEdge->select;
            // Rebinds a label's symbols to the new edge's select variable and to the copy's frame,
            // so that it no longer refers to the source template. The select is therefore made
            // before any label is bound.
            const auto bound = [&](const expression_t& label) { return label.deep_clone(select, copy.frame); };
            if (!edge.guard.empty())
                currentEdge->guard = bound(edge.guard);
            if (!edge.sync.empty())
                currentEdge->sync = bound(edge.sync);
            if (!edge.assign.empty())
                currentEdge->assign = bound(edge.assign);
        }
        proc_edge_end(from.c_str(), to.c_str());
        currentEdge = nullptr;
    }

    if (!source.restricted_symbols.empty())
        copy.restricted_symbols = source.restricted_symbols;
    copy.progress = source.progress;
    proc_end();
    currentTemplate = remembered;
    return &copy;
}

// After the observer is built.

bool Translator::hasChannelWithSuffix()
{
    for (const variable_t& variable : document->globals.variables) {
        const std::string& name = variable.symbol.get_name();
        if (isChannelType(variable.symbol.get_type()) && endsWithSuffix(name))
            return true;
    }
    return false;
}

// Settles on a suffix that no global channel ends in, because addCommitFlag and
// addSenderReceiverIds take that ending as the mark of a mirrored channel and skip such edges. If
// some channel already ends in "_o", "_o0" is tried next, then "_o1".
void Translator::chooseChannelSuffix()
{
    int32_t counter = 0;
    while (hasChannelWithSuffix())
        suffix = "_o" + std::to_string(counter++);
}

// Replaces each observed send from L to M on channel c by two edges: L to "o_id0" on c, and
// "o_id0" to M on the mirror "c_o". The first half carries the old guard and updates, requires
// fireFlag to be true and clears it; the second sets it again, so no other split send can begin
// between the two. Relies on prepareModel for one template per process.
void Translator::splitObservedSends()
{
    declareFlag(fireFlag, true);

    // Edges are collected as copies before anything changes, since the second loop adds edges to
    // the same templates and removes others.
    std::vector<std::pair<instance_t*, std::vector<edge_t>>> observed;
    for (instance_t& process : document->processes) {
        template_t* templ = process.template_ptr;
        if (templ == nullptr || !templ->is_timed_automaton || templ == observerTemplatePtr)
            continue;
        std::vector<edge_t> edges;
        for (const edge_t& edge : templ->edges)
            if (sends(edge.sync) && isObservedChannel(cloneSubstituted(edge.sync, process)[0]))
                edges.push_back(edge);
        if (!edges.empty())
            observed.emplace_back(&process, std::move(edges));
    }

    for (auto& [process, edges] : observed) {
        template_t& templ = *process->template_ptr;
        int32_t k = 0;
        for (const edge_t& edge : edges) {
            if (edge.source_location == nullptr || edge.target_location == nullptr)
                continue;  // ends at a branchpoint: left as it is
            std::string name = "o_id" + std::to_string(k);
            symbol_t clash;
            // On a clash "o_id0" becomes "o_o_id0", until the template's frame does not know the
            // name.
            while (templ.frame.resolve(name, clash))
                name = "o_" + name;
            // The new location takes over the target's invariant. As the first half carries the
            // updates, it cannot be taken when the target's invariant would be false after them.
            templ.add_location(name, edge.target_location->invariant, {}, {});
            symbol_t intermediate;
            if (!templ.frame.resolve(name, intermediate))
                throw std::logic_error{unresolvedChartSymbol};
            // Committed, so that no time passes between the two halves.
            intermediate.set_type(intermediate.get_type().create_prefix(COMMITTED));
            ++k;

            edge_t* first = templ.add_edge(edge.source_location->symbol, intermediate, false, "SKIP");
            first->sync = edge.sync;
            first->assign = addBoolAssign(edge.assign, fireFlag, false);
            first->guard = conjoin(edge.guard, makeBoolTest(fireFlag, true));
            first->select = frame_t::create(innermostFrame());
            first->probability = expression_t::create_constant(1);

            const symbol_t channel = edge.sync.get_symbol();
            // mirrorObserverChannels forms the mirror's name in the same way, "go" giving "go_o";
            // that is how sender and observer meet on one channel.
            const symbol_t mirror = declareChannel(edge.sync, channelName(edge.sync) + suffix);

            edge_t* second = templ.add_edge(intermediate, edge.target_location->symbol, false, "SKIP");
            second->guard = expression_t::create_constant(1);
            second->assign = makeBoolAssign(fireFlag, true);
            second->sync = edge.sync.replace_symbol(channel, mirror);
            second->select = frame_t::create(innermostFrame());
            second->probability = expression_t::create_constant(1);

            // The loop variable is a copy, so the original is found by its number. Left in place,
            // it would let the send happen without the observer.
            const int32_t number = edge.number;
            std::erase_if(templ.edges, [number](const edge_t& e) { return e.number == number; });
        }
    }
}

// Moves the observer from c to "c_o", so that it takes part in the second half of a send. By then
// sender and receiver have taken their own step on c and written their ids.
void Translator::mirrorObserverChannels()
{
    for (edge_t& edge : observerTemplatePtr->edges) {
        if (edge.sync.empty() || channelName(edge.sync).empty())
            continue;
        const symbol_t channel = edge.sync.get_symbol();
        const symbol_t mirror = declareChannel(edge.sync, channelName(edge.sync) + suffix);
        edge.sync = edge.sync.replace_symbol(channel, mirror);
    }
}

// The flag is true while the observer stands in a committed location. Edges into one set it, and
// edges from one to an uncommitted location clear it; the target is tested first, so a step
// between two committed locations leaves it true. Observed sends that start in a committed
// location of the model wait until it is false, which lets the observer finish its chain of steps
// first.
void Translator::addCommitFlag()
{
    declareFlag(commitFlag, false);
    for (edge_t& edge : observerTemplatePtr->edges) {
        if (isCommitted(edge.target_location))
            edge.assign = addBoolAssign(edge.assign, commitFlag, true);
        else if (isCommitted(edge.source_location))
            edge.assign = addBoolAssign(edge.assign, commitFlag, false);
    }
    for (instance_t& process : document->processes) {
        if (process.template_ptr == nullptr)
            continue;
        for (edge_t& edge : process.template_ptr->edges) {
            // Mirrored second halves get no such guard: their process already stands in the
            // committed location between the halves and has to be able to leave it.
            if (edge.sync.empty() || endsWithSuffix(channelName(edge.sync)))
                continue;
            if (isCommitted(edge.source_location) && sends(edge.sync) &&
                isObservedChannel(cloneSubstituted(edge.sync[0], process)))
                edge.guard = conjoin(edge.guard, makeBoolTest(commitFlag, false));
        }
    }
}

// Writes the process id into the source variable on observed sends and into the destination
// variable on observed receives. When process 1 sends to process 3, the variables hold 1 and 3
// before the mirrored half runs, where the observer's guards can read them.
void Translator::addSenderReceiverIds()
{
    for (instance_t& process : document->processes) {
        if (process.template_ptr == nullptr)
            continue;
        const int32_t id = processId(process.symbol.get_name());
        for (edge_t& edge : process.template_ptr->edges) {
            if (edge.sync.empty() || endsWithSuffix(channelName(edge.sync)))
                continue;
            // Compared with the process's arguments put in, because a template may name the
            // channel through a parameter.
            if (!isObservedChannel(cloneSubstituted(edge.sync[0], process)))
                continue;
            edge.assign = addAssign(edge.assign, sends(edge.sync) ? sourceVariable : destinationVariable, id);
        }
    }
}
