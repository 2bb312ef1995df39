/*
 * Builds the model up record by record. Adding a template, instance or process appends it to a
 * std::list and enters a symbol in the global frame whose user data is the record's address; a
 * list does not move its nodes as it grows, so that address stays good. Instances bind their
 * arguments before they get a symbol, and a process starts as a copy of an instance. Errors and
 * warnings are matched to lines when they are added, so line positions have to be recorded before
 * them.
 */
#include "model/document/document.h"

#include "model/document/statement.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace QUILL {

// chan_priority_t

namespace {

void print_channel(std::ostream& os, const expression_t& channel)
{
    const std::string text = channel.empty() ? std::string{} : channel.str();
    os << (text.empty() ? "default" : text);
}

}  // namespace

std::ostream& chan_priority_t::print(std::ostream& os) const
{
    os << "chan priority ";
    print_channel(os, head);
    for (const auto& [separator, channel] : tail) {
        // Only '<' gets a space in front, while other separators follow the channel directly: the
        // tail entries (',', b) and ('<', c) print as ", b" and " < c".
        if (separator == '<')
            os << ' ';
        os << separator << ' ';
        print_channel(os, channel);
    }
    return os;
}

std::ostream& operator<<(std::ostream& os, const chan_priority_t& priority) { return priority.print(os); }

// Document

Document::Document() { globals.frame = frame_t::create(); }

Document::~Document() = default;

namespace {

// The steps shared by both kinds of template: the scope sees the parameters
// and the globals, and the global name leads to the template.
template_t& append_template(std::list<template_t>& list, frame_t& globals, const std::string& name,
                            const frame_t& parameters, const position_t& position, const type_t& type)
{
    // Appended before it is filled in, because template_ptr and the symbol below keep the record's
    // address; a local template copied into the list later would leave both pointing at the wrong
    // object.
    template_t& templ = list.emplace_back();
    templ.parameters = parameters;
    templ.frame = frame_t::create(globals);
    templ.frame.add(parameters);
    templ.template_ptr = &templ;
    // Readers take a template's user data as the instance it is.
    templ.symbol = globals.add_symbol(name, type, position, static_cast<instance_t*>(&templ));
    // Nothing is bound yet: a template with three parameters starts with 0 arguments and 3
    // unbound, and add_process reads the unbound count to tell a process set from a single
    // process.
    templ.argument_count = 0;
    templ.unbound_count = parameters.get_size();
    return templ;
}

}  // namespace

template_t* Document::add_template(const std::string& name, const frame_t& parameters, const position_t& position,
                                   bool is_timed_automaton, const std::string& type, const std::string& mode)
{
    const type_t instance_type =
        is_timed_automaton ? type_t::create_instance(parameters) : type_t::create_lsc_instance(parameters);
    template_t& templ = append_template(templates, globals.frame, name, parameters, position, instance_type);
    templ.is_timed_automaton = is_timed_automaton;
    templ.is_instantiated = false;
    templ.type_text = type;
    templ.mode_text = mode;
    return &templ;
}

template_t* Document::add_dynamic_template(const std::string& name, const frame_t& parameters,
                                           const position_t& position)
{
    const type_t instance_type = type_t::create_instance(parameters);
    template_t& templ = append_template(dynamic_templates, globals.frame, name, parameters, position, instance_type);
    templ.is_timed_automaton = true;
    templ.is_dynamic = true;
    templ.is_defined = false;
    // The new template is already counted, hence the minus one: the third one gets index 2, its
    // place in the list and so in the table of get_dynamic_templates.
    templ.dynamic_index = static_cast<int32_t>(dynamic_templates.size()) - 1;
    return &templ;
}

std::vector<template_t*>& Document::get_dynamic_templates()
{
    // Comparing sizes is enough to spot a stale table as long as templates are only appended; code
    // that removed one and added another would have to clear the table itself, since the sizes
    // would still agree.
    if (dynamic_template_table.size() != dynamic_templates.size()) {
        dynamic_template_table.clear();
        for (template_t& templ : dynamic_templates)
            dynamic_template_table.push_back(&templ);
    }
    return dynamic_template_table;
}

namespace {

template_t* find_named(std::list<template_t>& templates, const std::string& name)
{
    // A linear search in list order, so of two templates with one name the earlier is found.
    // Records without a symbol are passed over because they have no name to compare.
    for (template_t& templ : templates)
        if (!templ.symbol.empty() && templ.symbol.get_name() == name)
            return &templ;
    return nullptr;
}

}  // namespace

template_t* Document::find_dynamic_template(const std::string& name) { return find_named(dynamic_templates, name); }

template_t* Document::find_template(const std::string& name)
{
    template_t* templ = find_named(templates, name);
    return templ != nullptr ? templ : find_named(dynamic_templates, name);
}

instance_t* Document::add_instance_to(std::list<instance_t>& list, const type_t& type, const std::string& name,
                                      const instance_t& source, const frame_t& parameters,
                                      const std::vector<expression_t>& arguments, const position_t& position)
{
    instance_t& instance = list.emplace_back();
    try {
        // Binding comes before the symbol is added, so when it throws, the global frame has not
        // gained a name and only the list needs undoing.
        instance.bind_arguments(source, parameters, arguments);
    } catch (...) {
        list.pop_back();
        throw;
    }
    instance.symbol = globals.frame.add_symbol(name, type, position, &instance);
    return &instance;
}

instance_t* Document::add_instance(const std::string& name, const instance_t& source, const frame_t& parameters,
                                   const std::vector<expression_t>& arguments, const position_t& position)
{
    // The type lists only the instance's own free parameters, so it is made
    // before the source's parameters join the frame.
    const type_t type = type_t::create_instance(parameters);
    return add_instance_to(instances, type, name, source, parameters, arguments, position);
}

instance_t* Document::add_LSC_instance(const std::string& name, const instance_t& source, const frame_t& parameters,
                                       const std::vector<expression_t>& arguments, const position_t& position)
{
    const type_t type = type_t::create_lsc_instance(parameters);
    return add_instance_to(lsc_instances, type, name, source, parameters, arguments, position);
}

instance_t* Document::add_process(const instance_t& instance, const position_t& position)
{
    // The copy arrives with the instance's own symbol, which is replaced at the end;
    // remove_process finds a process by its symbol, so the two must not share one.
    instance_t& process = processes.emplace_back(instance);
    // Free parameters make a set of processes, none make a single one over the template's frame. A
    // template with two parameters passed in directly has unbound_count 2 and becomes a set; one
    // without parameters becomes a plain process. An instance with no template gets a default
    // frame_t.
    type_t type;
    if (instance.unbound_count > 0)
        type = type_t::create_process_set(instance.symbol.empty() ? type_t{} : instance.symbol.get_type());
    else if (instance.template_ptr != nullptr)
        type = type_t::create_process(instance.template_ptr->frame);
    else
        type = type_t::create_process(frame_t{});
    const std::string name = instance.symbol.empty() ? std::string{} : instance.symbol.get_name();
    process.symbol = globals.frame.add_symbol(name, type, position, &process);
    return &process;
}

void Document::remove_process(const symbol_t& symbol)
{
    globals.frame.remove(symbol);
    const auto it = std::find_if(processes.begin(), processes.end(),
                                 [&](const instance_t& process) { return process.symbol == symbol; });
    if (it == processes.end())
        return;
    // Expressions may still hold the symbol; it must not lead to a freed record.
    if (!symbol.empty())
        it->symbol.set_data(nullptr);
    // Callers may pass the symbol stored in the record itself, so the reference must not be read
    // after this line.
    processes.erase(it);
}

variable_t* Document::add_variable(declarations_t& declarations, const type_t& type, const std::string& name,
                                   expression_t initialiser, const position_t& position)
{
    variable_t* variable = append_variable(declarations.variables, declarations.frame, type, name, position);
    // When the name was already in the frame, append_variable throws after adding the variable, so
    // this line is not reached and the variable stays in the list without the initialiser.
    variable->initialiser = std::move(initialiser);
    return variable;
}

variable_t* Document::add_variable_to_function(function_t& function, frame_t frame, const type_t& type,
                                               const std::string& name, expression_t initialiser,
                                               const position_t& position)
{
    variable_t* variable = append_variable(function.variables, frame, type, name, position);
    variable->initialiser = std::move(initialiser);
    return variable;
}

void Document::copy_variables_from_to(const template_t& source, template_t& target)
{
    // Counted first: copying a template onto itself appends to the list being read.
    auto variable = source.variables.begin();
    // With three variables copied onto their own template the loop runs three times and leaves
    // six, where a test against end() would never stop. Appending to a std::list leaves the
    // iterator valid.
    for (size_t count = source.variables.size(); count > 0; --count, ++variable) {
        variable_t& copy = target.variables.emplace_back();
        copy.symbol = variable->symbol;
        copy.initialiser = variable->initialiser;
        target.frame.add(variable->symbol);
    }
}

void Document::add_progress(declarations_t& declarations, expression_t guard, expression_t measure)
{
    declarations.add_progress(std::move(guard), std::move(measure));
}

void Document::add_gantt(declarations_t& declarations, gantt_t gantt) { declarations.add_gantt(std::move(gantt)); }

iodecl_t* Document::add_io_decl() { return &globals.io_decls.emplace_back(); }

void Document::begin_chan_priority(expression_t channel)
{
    has_priorities = true;
    chan_priority_t& priority = chan_priorities.emplace_back();
    priority.head = std::move(channel);
}

void Document::add_chan_priority(char separator, expression_t channel)
{
    // Entries join the declaration begun last: "a, b < c" is built by begin_chan_priority(a),
    // add_chan_priority(',', b) and add_chan_priority('<', c).
    if (chan_priorities.empty())
        throw std::logic_error("Channel priority entry not started");
    chan_priorities.back().tail.emplace_back(separator, std::move(channel));
}

void Document::set_proc_priority(const std::string& name, int32_t level)
{
    // Level 0 is what a name without an entry reports anyway, so it does not turn priorities on.
    // The flag is not turned off again here: setting 2 and then 0 leaves it true.
    if (level != 0)
        has_priorities = true;
    proc_priorities[name] = level;
}

int32_t Document::get_proc_priority(const std::string& name) const
{
    const auto it = proc_priorities.find(name);
    return it == proc_priorities.end() ? 0 : it->second;
}

// Once a channel that is not broadcast has been noted, later calls leave the flag true; a
// broadcast channel leaves it as it was.
void Document::note_channel(bool is_broadcast) { has_non_broadcast_channels = has_non_broadcast_channels || !is_broadcast; }

void Document::set_before_update(expression_t expression) { before_update = std::move(expression); }
expression_t Document::get_before_update() const { return before_update; }
void Document::set_after_update(expression_t expression) { after_update = std::move(expression); }
expression_t Document::get_after_update() const { return after_update; }

std::vector<option_t>& Document::get_options() { return model_options; }
const std::vector<option_t>& Document::get_options() const { return model_options; }
void Document::set_options(std::vector<option_t> options) { model_options = std::move(options); }

void Document::add_query(query_t query) { queries.push_back(std::move(query)); }
bool Document::queries_empty() const { return queries.empty(); }

void Document::add_library(std::unique_ptr<library_t> library)
{
    // A null pointer is dropped so that last_library can dereference the last entry without a test
    // of its own.
    if (library)
        libraries.push_back(std::move(library));
}

void Document::add_library(library_t&& library) { libraries.push_back(std::make_unique<library_t>(std::move(library))); }

library_t& Document::last_library()
{
    if (libraries.empty())
        throw std::runtime_error("$No_library_loaded");
    return *libraries.back();
}

error_t Document::make_error(const position_t& position, const std::string& message, const std::string& context) const
{
    // The lookup throws on an empty index, and a problem found before any line is recorded must
    // still be reported, so this case does not reach find.
    if (positions.empty()) {
        // Records past every position make the text read "(Unknown position in document)".
        const position_index_t::line_t unknown{std::numeric_limits<uint32_t>::max(), 0, 0, nullptr};
        return error_t{unknown, unknown, position, message, context};
    }
    const position_index_t::line_t end = positions.find(position.end);
    const position_index_t::line_t start = positions.find(position.start);
    return error_t{start, end, position, message, context};
}

void Document::add_error(const position_t& position, const std::string& message, const std::string& context)
{
    errors.push_back(make_error(position, message, context));
}

void Document::add_warning(const position_t& position, const std::string& message, const std::string& context)
{
    warnings.push_back(make_error(position, message, context));
}

void Document::add_position(uint32_t position, int32_t offset, uint32_t line, std::shared_ptr<std::string> path)
{
    positions.add(position, offset, line, std::move(path));
}

const position_index_t::line_t& Document::find_position(uint32_t position) const { return positions.find(position); }

void Document::set_supported_methods(const supported_methods_t& methods) { supported_methods = methods; }

}  // namespace QUILL
