/*
 * Exercises the document as the owner of a model: templates, instances, processes, variables,
 * options, queries and diagnostics. The tests build small documents directly through the add and
 * set calls, then check both the stored records and the symbols that lead to them through the
 * global frame. Much of the attention goes to what is left behind when a call throws or a name is
 * used twice. Binding follows a chain, from a template to an instance with arguments to a process
 * made from either.
 */
#include "fixtures.h"

#include "model/document/document.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace QUILL;
using namespace fixtures;

namespace {

// Builds a frame without a parent, with one plain integer symbol for each name in the given order.
// Order matters to the callers, because arguments are bound by position.
frame_t parameters(std::initializer_list<const char*> names)
{
    frame_t frame = frame_t::create();
    for (const char* name : names)
        frame.add_symbol(name, plain_int());
    return frame;
}

std::vector<std::string> names(const frame_t& frame)
{
    std::vector<std::string> result;
    for (const symbol_t& s : frame)
        result.push_back(s.get_name());
    return result;
}

}  // namespace

TEST(Document, NewDocument)
{
    Document d;
    // A new document starts with each supported method switched on; set_supported_methods narrows
    // this later.
    EXPECT_EQ(d.supported_methods, (supported_methods_t{true, true, true}));
    EXPECT_TRUE(d.errors.empty());
    EXPECT_TRUE(d.warnings.empty());
    EXPECT_TRUE(d.queries_empty());
    EXPECT_FALSE(d.globals.frame.is_null());
    EXPECT_FALSE(d.globals.frame.has_parent());
    EXPECT_FALSE(d.has_priorities || d.has_non_broadcast_channels || d.has_strict_invariants);
    EXPECT_EQ(d.sync_mode, 0);
    EXPECT_TRUE(d.get_before_update().empty());
    // The second names of the flags are the same flags.
    d.has_strict_invariant = true;
    d.has_clock_rate = true;
    d.has_strict_lower_bound_on_controllable_edge = true;
    d.has_clock_guard_on_broadcast_receiver = true;
    EXPECT_TRUE(d.has_strict_invariants && d.has_clock_rates && d.has_strict_lower_bound_on_controllable_edges &&
                d.has_guarded_broadcast_receivers);
}

TEST(Document, PrioritiesAndChannels)
{
    Document d;
    d.set_proc_priority("P", 0);
    // Priority 0 is also what an unlisted process such as "Q" reports, so storing it does not mark
    // the model as using priorities. The entry is kept all the same.
    EXPECT_FALSE(d.has_priorities);
    EXPECT_EQ(d.proc_priorities.at("P"), 0);
    EXPECT_EQ(d.get_proc_priority("Q"), 0);
    d.set_proc_priority("P", 2);
    EXPECT_TRUE(d.has_priorities);
    EXPECT_EQ(d.get_proc_priority("P"), 2);

    Document c;
    // Entries are appended to the priority list that begin_chan_priority opens. With none open
    // there is nothing to extend, and the call throws.
    EXPECT_THROW(c.add_chan_priority(',', expression_t{}), std::logic_error);
    c.begin_chan_priority(expression_t{});
    EXPECT_TRUE(c.has_priorities);
    c.add_chan_priority('<', expression_t{});
    ASSERT_EQ(c.chan_priorities.size(), 1u);
    EXPECT_EQ(c.chan_priorities.back().tail.size(), 1u);

    c.note_channel(true);
    EXPECT_FALSE(c.has_non_broadcast_channels);
    // The flag is sticky: one non-broadcast channel sets it, and the broadcast channel noted
    // afterwards must not clear it.
    c.note_channel(false);
    c.note_channel(true);
    EXPECT_TRUE(c.has_non_broadcast_channels);
}

TEST(Document, DynamicTemplates)
{
    Document d;
    template_t* a = d.add_dynamic_template("A", frame_t::create(), {});
    template_t* b = d.add_dynamic_template("B", frame_t::create(), {});
    EXPECT_EQ(a->dynamic_index, 0);
    EXPECT_EQ(b->dynamic_index, 1);
    EXPECT_TRUE(b->is_dynamic && b->is_timed_automaton && !b->is_defined);
    EXPECT_EQ(d.get_dynamic_templates(), (std::vector<template_t*>{a, b}));
    // The list has already been asked for once above, so this addition checks that a later request
    // includes the new template and does not repeat the earlier answer.
    template_t* c = d.add_dynamic_template("C", frame_t::create(), {});
    EXPECT_EQ(d.get_dynamic_templates(), (std::vector<template_t*>{a, b, c}));
    EXPECT_EQ(d.find_dynamic_template("B"), b);
    EXPECT_EQ(d.find_dynamic_template("X"), nullptr);

    // A static template may share its name with a dynamic one. find_template then prefers the
    // static "B", while "C", which exists only as a dynamic template, is still found.
    template_t* plain = d.add_template("B", frame_t::create(), {});
    EXPECT_EQ(d.find_template("B"), plain);
    EXPECT_EQ(d.find_template("C"), c);
    EXPECT_EQ(d.find_dynamic_template("B"), b);
}

TEST(Document, TemplatesSeeTheirParametersAndTheGlobals)
{
    Document d;
    const symbol_t g = d.globals.frame.add_symbol("g", plain_int());
    const frame_t p = parameters({"a", "b"});
    template_t* t = d.add_template("T", p, {1, 2});
    template_t* chart = d.add_template("C", frame_t::create(), {}, false, "type", "invariant");

    EXPECT_EQ(t->template_ptr, t);
    EXPECT_EQ(t->parameters, p);
    EXPECT_EQ(t->unbound_count, 2u);
    EXPECT_EQ(t->argument_count, 0u);
    EXPECT_TRUE(t->is_timed_automaton && !t->is_instantiated);
    EXPECT_EQ(t->symbol.get_type().get_kind(), INSTANCE);
    EXPECT_EQ(t->symbol.get_type().size(), 2u);
    EXPECT_EQ(chart->symbol.get_type().get_kind(), LSC_INSTANCE);
    EXPECT_EQ(chart->mode_text, "invariant");
    EXPECT_EQ(chart->type_text, "type");

    symbol_t found;
    ASSERT_TRUE(t->frame.resolve("b", found));
    // The template's frame holds the very parameter symbols that were passed in, so expressions
    // built on either refer to the same parameter. "g" is not among them and is found in the
    // enclosing global frame.
    EXPECT_EQ(found, p[1]);
    ASSERT_TRUE(t->frame.resolve("g", found));
    EXPECT_EQ(found, g);
    // A template's user data reads as the instance it is.
    ASSERT_TRUE(d.globals.frame.resolve("T", found));
    EXPECT_EQ(static_cast<instance_t*>(found.get_data()), static_cast<instance_t*>(t));
}

TEST(Document, InstancesBindTheFirstParameters)
{
    Document d;
    template_t* t = d.add_template("T", parameters({"a", "b", "c"}), {});
    const frame_t own = parameters({"n"});
    // Two arguments for the three parameters a, b, c bind the first two by position: a to 1 and b
    // to 2, with no entry for c. The instance's parameter list starts with its own n, followed by
    // the template's three.
    instance_t* i = d.add_instance("I", *t, own, {num(1), num(2)}, {});

    EXPECT_EQ(i->argument_count, 2u);
    EXPECT_EQ(i->unbound_count, 1u);
    EXPECT_EQ(i->template_ptr, t);
    // The frame passed in still equals the instance's parameters, although these now list four
    // symbols: the caller's frame is extended, not left as it was.
    EXPECT_EQ(i->parameters, own);
    EXPECT_EQ(names(i->parameters), (std::vector<std::string>{"n", "a", "b", "c"}));
    ASSERT_EQ(i->argument_map.size(), 2u);
    EXPECT_EQ(i->argument_map.at(t->parameters[0]).str(), "1");
    EXPECT_EQ(i->argument_map.at(t->parameters[1]).str(), "2");
    EXPECT_EQ(i->argument_map.count(t->parameters[2]), 0u);
    EXPECT_TRUE(i->restricted_symbols.empty());
    // The type lists only the instance's own free parameters.
    EXPECT_EQ(i->symbol.get_type().get_kind(), INSTANCE);
    EXPECT_EQ(i->symbol.get_type().size(), 1u);

    // Binding further keeps what the source bound.
    instance_t* j = d.add_instance("J", *i, frame_t::create(), {num(9)}, {});
    EXPECT_EQ(j->argument_map.size(), 3u);
    EXPECT_EQ(j->argument_map.at(own[0]).str(), "9");
    EXPECT_EQ(j->template_ptr, t);

    instance_t* l = d.add_LSC_instance("L", *t, frame_t::create(), {}, {});
    EXPECT_EQ(l->symbol.get_type().get_kind(), LSC_INSTANCE);
    EXPECT_EQ(d.lsc_instances.size(), 1u);
}

TEST(Document, TooManyArgumentsAddNothing)
{
    Document d;
    template_t* t = d.add_template("T", parameters({"a"}), {});
    // The frame size is taken before the call, to show that the failed instance leaves no symbol
    // in the global frame.
    const uint32_t globals = d.globals.frame.get_size();
    try {
        d.add_instance("I", *t, frame_t::create(), {num(1), num(2)}, {});
        FAIL() << "instance made";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Wrong_number_of_arguments");
    }
    EXPECT_TRUE(d.instances.empty());
    EXPECT_EQ(d.globals.frame.get_size(), globals);

    instance_t target;
    // The argument count is checked before the target is written, so its template pointer is still
    // null after the exception.
    EXPECT_THROW(target.bind_arguments(*t, frame_t::create(), {num(1), num(2)}), TypeException);
    EXPECT_EQ(target.template_ptr, nullptr);
}

TEST(Document, ProcessesAndTheirTypes)
{
    Document d;
    template_t* t = d.add_template("T", parameters({"a"}), {});
    t->add_location("L", {}, {}, {});
    instance_t* free = d.add_instance("F", *t, parameters({"k"}), {num(1)}, {});
    instance_t* bound = d.add_instance("B", *t, frame_t::create(), {num(1)}, {});

    // F still has the free parameter k, so its process stands for a set, with k as the one entry
    // of its type. B has no free parameter left and becomes a single process.
    instance_t* set = d.add_process(*free, {});
    instance_t* single = d.add_process(*bound, {});
    EXPECT_EQ(set->symbol.get_type().get_kind(), PROCESS_SET);
    EXPECT_EQ(set->symbol.get_type().size(), 1u);
    EXPECT_EQ(single->symbol.get_type().get_kind(), PROCESS);
    // The process type lists the template's local symbols: its parameter and its location.
    EXPECT_EQ(single->symbol.get_type().size(), t->frame.get_size());
    EXPECT_EQ(single->argument_map, bound->argument_map);
    symbol_t found;
    // Process and instance share the name "B"; after add_process the name leads to the process.
    ASSERT_TRUE(d.globals.frame.resolve("B", found));
    EXPECT_EQ(found.get_data(), single);
}

TEST(Document, RemovedProcessLeavesNoLinkBehind)
{
    Document d;
    template_t* t = d.add_template("T", frame_t::create(), {});
    instance_t* p = d.add_process(*t, {});
    // A copy of the symbol shares its data with the original. Removal must clear that data, or an
    // expression still holding the symbol would reach a process that is gone.
    const symbol_t held = p->symbol;  // as an expression would hold it
    d.add_process(*t, {});
    d.remove_process(held);
    EXPECT_EQ(d.processes.size(), 1u);
    EXPECT_EQ(held.get_data(), nullptr);
    EXPECT_FALSE(d.globals.frame.get_index_of(held).has_value());
    // A symbol that belongs to no process is ignored, and the remaining process stays.
    d.remove_process(d.globals.frame.add_symbol("other", plain_int()));
    EXPECT_EQ(d.processes.size(), 1u);
}

TEST(Document, VariablesAndDuplicates)
{
    Document d;
    variable_t* x = d.add_variable(d.globals, plain_int(), "x", num(3), {});
    EXPECT_EQ(x->initialiser.str(), "3");
    EXPECT_EQ(x->symbol.get_data(), x);
    // The duplicate is reported by the exception, yet the second variable has been added by then
    // and the name now resolves to it. A caller that catches the exception goes on with two
    // variables named x. This differs from an instance with too many arguments, which adds
    // nothing.
    EXPECT_THROW(d.add_variable(d.globals, prim(BOOL), "x", num(4), {}), TypeException);
    ASSERT_EQ(d.globals.variables.size(), 2u);
    symbol_t found;
    ASSERT_TRUE(d.globals.frame.resolve("x", found));
    EXPECT_EQ(found, d.globals.variables.back().symbol);

    function_t* f = nullptr;
    d.globals.add_function(type_t::create_function(plain_int(), {}, {}), "f", {}, f);
    const frame_t body = frame_t::create(d.globals.frame);
    // A local goes both into the function's variable list and into the block's frame. Duplicates
    // are looked for in that frame, so a second "l" there throws.
    variable_t* local = d.add_variable_to_function(*f, body, plain_int(), "l", num(1), {});
    EXPECT_EQ(&f->variables.front(), local);
    EXPECT_EQ(body.get_size(), 1u);
    EXPECT_THROW(d.add_variable_to_function(*f, body, plain_int(), "l", {}, {}), TypeException);

    template_t* source = d.add_template("S", frame_t::create(), {});
    template_t* target = d.add_template("T", frame_t::create(), {});
    variable_t* v = d.add_variable(*source, plain_int(), "v", num(2), {});
    // The target receives the same symbols, not new ones of the same name, so expressions over v
    // hold in both templates.
    d.copy_variables_from_to(*source, *target);
    ASSERT_EQ(target->variables.size(), 1u);
    EXPECT_EQ(target->variables.front().symbol, v->symbol);
    EXPECT_EQ(target->variables.front().initialiser, v->initialiser);
    ASSERT_TRUE(target->frame.resolve("v", found));
    EXPECT_EQ(found, v->symbol);
    // The symbol keeps its owner.
    EXPECT_EQ(v->symbol.get_frame(), source->frame);

    // Onto itself: each variable is copied once, not again and again.
    d.copy_variables_from_to(*source, *source);
    ASSERT_EQ(source->variables.size(), 2u);
    EXPECT_EQ(source->variables.back().symbol, v->symbol);
    EXPECT_EQ(source->frame.get_size(), 2u);
}

TEST(Document, ScopeRecordsOptionsAndQueries)
{
    Document d;
    d.add_progress(d.globals, expression_t{}, num(1));
    d.add_gantt(d.globals, gantt_t{"g", frame_t::create(), {}});
    iodecl_t* io = d.add_io_decl();
    EXPECT_EQ(d.globals.progress.size(), 1u);
    EXPECT_EQ(d.globals.gantt_charts.front().name, "g");
    EXPECT_EQ(&d.globals.io_decls.front(), io);

    d.set_before_update(num(1));
    d.set_after_update(num(2));
    EXPECT_EQ(d.get_before_update().str(), "1");
    EXPECT_EQ(d.get_after_update().str(), "2");

    d.get_options().push_back({"a", "1"});
    // get_options gives access to the stored list itself, so the push shows up in model_options.
    // set_options replaces the list, which is why "b" and not "a" comes first below.
    EXPECT_EQ(d.model_options.size(), 1u);
    d.set_options({{"b", "2"}, {"c", "3"}});
    EXPECT_EQ(d.get_options().front().key, "b");

    query_t q;
    q.formula = "E<> true";
    d.add_query(std::move(q));
    EXPECT_FALSE(d.queries_empty());
    EXPECT_EQ(d.queries.front().formula, "E<> true");
    EXPECT_EQ(d.queries.front().status, query_t::status_none);

    d.set_supported_methods({true, false, true});
    EXPECT_FALSE(d.supported_methods.stochastic);
}

TEST(Document, ErrorsWithAndWithoutPositions)
{
    Document d;
    // Before any line record: kept, and placed nowhere.
    d.add_error({5, 9}, "$Early", "ctx");
    d.add_warning({}, "$Early_warning");
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].context, "ctx");
    EXPECT_EQ(d.errors[0].str(), "$Early (Unknown position in document)");
    EXPECT_EQ(d.warnings.at(0).str(), "$Early_warning (Unknown position in document)");
    // Looking up a position without line records throws, while adding an error does not.
    // Diagnostics can therefore be reported before any source has been registered.
    EXPECT_THROW(d.find_position(0), std::logic_error);

    auto path = std::make_shared<std::string>("/nta/declaration");
    d.add_position(0, 0, 1, path);
    d.add_position(10, 10, 2, path);
    d.add_position(20, 20, 3, path);
    // Records have to come in ascending position: 15 after 20 is refused, and the three earlier
    // records stay usable.
    EXPECT_THROW(d.add_position(15, 0, 4, path), std::logic_error);

    d.add_error({12, 23}, "$Late");
    const QUILL::error_t& e = d.errors.back();
    EXPECT_EQ(e.start.line, 2u);
    EXPECT_EQ(e.end.line, 3u);
    EXPECT_EQ(e.str(), "$Late in /nta/declaration at line 2 column 2 to line 3 column 3");
    EXPECT_EQ(d.find_position(12).line, 2u);

    d.add_warning({}, "$Somewhere");
    EXPECT_EQ(d.warnings.back().start.position, 20u);
    EXPECT_EQ(d.warnings.back().end.line, 3u);
}
