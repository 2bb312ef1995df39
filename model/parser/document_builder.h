#ifndef ZORVEL_MODEL_PARSER_DOCUMENT_BUILDER_H
#define ZORVEL_MODEL_PARSER_DOCUMENT_BUILDER_H

#include "model/document/declarations.h"
#include "model/document/query.h"
#include "model/document/template.h"
#include "model/parser/statement_builder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QUILL {

/// Fills a document from a whole model: templates with their locations and
/// edges, instances, the system, priorities, charts, gantt charts, options
/// and stored queries, on top of the statement builder's declarations.
///
/// Labels (guards, synchronisations, chart labels) go to the element opened
/// last. When opening an element fails, the labels that follow it are
/// dropped instead of going to an earlier element.
class DocumentBuilder : public StatementBuilder
{
public:
    /// The document is not owned; see StatementBuilder for the search paths.
    DocumentBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths);
    ~DocumentBuilder() override;

    // Templates, locations and edges.
    void proc_begin(const char* name, bool isAutomaton, const std::string& type, const std::string& mode) override;
    void proc_end() override;
    void proc_location(const char* name, bool hasInvariant, bool hasRate) override;
    void proc_location_commit(const char* name) override;
    void proc_location_urgent(const char* name) override;
    void proc_location_init(const char* name) override;
    void proc_branchpoint(const char* name) override;
    void proc_edge_begin(const char* source, const char* target, bool controllable, const char* color,
                         const char* action) override;
    void proc_edge_end(const char* source, const char* target) override;
    void proc_select(const char* name) override;
    void proc_guard() override;
    void proc_sync(int32_t syncKind) override;
    void proc_update() override;
    void proc_prob() override;

    // Instances, the system and priorities.
    void instantiation_begin(const char* name, int32_t parameters, const char* templateName) override;
    void instantiation_end(const char* name, int32_t parameters, const char* templateName,
                           int32_t arguments) override;
    void process(const char* name) override;
    void process_list_end() override;
    void done() override;
    void proc_priority_inc() override;
    void proc_priority(const std::string& name) override;
    void chan_priority_begin() override;
    void chan_priority_add(int32_t separator) override;
    void chan_priority_default() override;
    void decl_progress(bool hasGuard) override;
    void before_update() override;
    void after_update() override;
    void decl_dynamic_template(const std::string& name) override;

    // Live sequence charts and gantt charts.
    instance_line_t* proc_instance_line() override;
    void instance_name(const char* name, bool hasArguments) override;
    void instance_name_begin(const char* name) override;
    void instance_name_end(const char* name, int32_t arguments) override;
    void proc_message(const char* source, const char* target, int32_t location, bool inPrechart) override;
    void proc_message(int32_t syncKind) override;
    void proc_condition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                        bool hot) override;
    void proc_condition() override;
    void proc_LSC_update(const char* anchor, int32_t location, bool inPrechart) override;
    void proc_LSC_update() override;
    void prechart_set(bool hasPrechart) override;
    void gantt_decl_begin(const char* name) override;
    void gantt_decl_select(const char* name) override;
    void gantt_decl_end() override;
    void gantt_entry_begin() override;
    void gantt_entry_select(const char* name) override;
    void gantt_entry_end() override;

    // Model options and stored queries.
    void model_option(const char* key, const char* value) override;
    void query_begin() override;
    void query_formula(const char* formula, const char* location) override;
    void query_comment(const char* comment) override;
    void query_options(const char* key, const char* value) override;
    void expectation_begin() override;
    void expectation_end() override;
    void expectation_value(const char* result, const char* type, const char* value) override;
    void expect_resource(const char* name, const char* value, const char* unit) override;
    void query_results_begin() override;
    void query_results_end() override;
    void query_end() override;

    /// Locals of the current function, else of the current template, else globals.
    variable_t* addVariable(const type_t& type, const std::string& name, const expression_t& initialiser,
                            const position_t& position) override;
    /// In the current template, else in the globals.
    bool addFunction(const type_t& type, const std::string& name, const position_t& position) override;

protected:
    /// The declarations that variables and functions outside function bodies go to.
    declarations_t& currentDeclarations();

    /// The edge made by the last successful proc_edge_begin; none after a failed one.
    edge_t* currentEdge{nullptr};
    /// Processes after the k-th '<' of the system line get level k.
    int32_t priorityLevel{0};
    instance_line_t* currentInstanceLine{nullptr};
    message_t* currentMessage{nullptr};
    condition_t* currentCondition{nullptr};
    update_t* currentUpdate{nullptr};

private:
    /// Expectation fields collected between expectation_begin and expectation_end.
    struct expectation_t
    {
        // Written out so that the enclosing class can hold an optional of it
        // while that class is still incomplete.
        expectation_t() {}

        int32_t valueKind{0};
        int32_t status{0};
        std::string value;
        std::vector<resource_t> resources;
    };

    /// Closes a template or function a syntax error left open, and the
    /// scopes above the global one, before a construct of the model's top level.
    void enterTopLevel();
    template_t& openTemplate();
    /// Declares a select or gantt variable of the top type in `scope`.
    void declareSelect(const char* name, frame_t scope);
    /// The edge a label belongs to; null when the label is to be dropped
    /// (its edge failed to open, which was reported then).
    edge_t* labelledEdge();
    /// Takes the top fragment for a label (throws when there is none).
    expression_t takeLabel();
    /// Restricts, in `target`, what the arguments read for the parameters
    /// that are restricted in `source`.
    void restrictArguments(const instance_t& source, const std::vector<expression_t>& arguments,
                           symbol_set_t& target) const;
    /// The instance a name stands for (INSTANCE or, when allowed, LSC_INSTANCE), else null.
    instance_t* lookupInstance(const std::string& name, bool chartsToo) const;
    /// Closes the argument scope of an instantiation or an instance line name
    /// (it becomes `ownParameters`) and takes the arguments, when `name` is an
    /// instance with exactly that many parameters to bind: that instance, its
    /// symbol and the arguments, first one first. Otherwise the arguments are
    /// dropped (a wrong count reported) and the result is null.
    instance_t* closeArguments(const char* name, int32_t arguments, bool charts, frame_t& ownParameters,
                               symbol_t& symbol, std::vector<expression_t>& argumentList);
    query_t& openQuery(const char* operation);
    expectation_t& openExpectation(const char* operation);

    /// Scope-stack depth right after the current template's scope was pushed; 0 when none.
    size_t templateScopeDepth{0};
    /// Scope-stack depth right after the current edge's select scope was pushed; 0 when none.
    size_t edgeScopeDepth{0};
    /// Set by a failed proc_edge_begin until the edge's end.
    bool edgeFailed{false};
    /// The gantt chart being declared and the depth right after its scope was pushed.
    std::unique_ptr<gantt_t> currentGantt;
    size_t ganttScopeDepth{0};
    std::optional<query_t> currentQuery;
    std::optional<expectation_t> currentExpectation;
};

}  // namespace QUILL

#endif
