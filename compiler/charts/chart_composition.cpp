/*
 * Turns a chart's name into a compiled observer property on a private copy of the model. A fresh
 * document is read and the chart instance looked up in it; a first, temporary compiler supplies
 * the processes to which the Composer binds the chart lines, and the Composer then rewrites the
 * document. ExpressionBuilder makes the property from the result, and a second compiler, kept in
 * the ChartComposition, compiles the rewritten document and both tests. The document's error list
 * is checked after reading and again after composing, because the builder records errors there
 * instead of throwing.
 */
#include "compiler/charts/chart_composition.h"

#include "base/exceptions.h"
#include "compiler/charts/composer.h"
#include "compiler/system_compiler.h"
#include "model/parser/expression_builder.h"
#include "system/expression.h"
#include "system/system.h"

#include <exception>

using namespace QUILL;

// Defined here, where Expression, SystemCompiler and System are complete types: the header only
// forward-declares them, and unique_ptr needs the full type to delete its object.
ChartComposition::ChartComposition() = default;
ChartComposition::ChartComposition(ChartComposition&&) noexcept = default;
ChartComposition& ChartComposition::operator=(ChartComposition&&) noexcept = default;

ChartComposition::~ChartComposition()
{
    // The compiled expressions and the system refer into the compiler's
    // program, and the compiler into the document: release in that order.
    lmin.reset();
    lmax.reset();
    system.reset();
    compiler.reset();
    document.reset();
}

namespace {

/// Compiles the document as the model checker does: once to count the
/// clocks, then with the hybrid clocks numbered after the zone clocks.
std::shared_ptr<System> compileTwice(SystemCompiler& compiler)
{
    const std::shared_ptr<System> first = compiler.compile(0);
    // With 3 zone clocks and 1 hybrid clock found by the first pass, the second compile gets 4.
    return compiler.compile(first->zoneClocks.size() + first->hybridClocks.size());
}

}  // namespace

ChartComposition composeChart(const ModelReader& readModel, const std::string& chartName,
                              const QUILL::position_t& position, std::size_t cutLimit)
{
    ChartComposition result;
    result.document = readModel();
    if (!result.document)
        throw CompileError{"$No_such_scenario: " + chartName, position};
    Document& document = *result.document;
    if (!document.errors.empty())
        throw CompileError{document.errors.front().message, position};

    symbol_t chartSymbol;
    if (!document.globals.frame.resolve(chartName, chartSymbol) || chartSymbol.get_data() == nullptr)
        throw CompileError{"$No_such_scenario: " + chartName, position};
    // Must come before the cast below, which takes the symbol's data for an instance_t.
    if (chartSymbol.get_type().get_kind() != LSC_INSTANCE)
        throw CompileError{"$Not_a_LSC_template: " + chartName, position};
    auto& chart = *static_cast<instance_t*>(chartSymbol.get_data());
    if (chart.template_ptr == nullptr)
        throw CompileError{"$Not_a_LSC_template: " + chartName, position};

    try {
        // The lines are bound to the processes of the model as it was.
        SystemCompiler modelCompiler{document};
        // Local to this block: composer, model and first compiler are gone before the changed
        // document is compiled again.
        const std::shared_ptr<System> model = modelCompiler.compile(0);
        Composer composer{document, modelCompiler, chart, model};
        composer.setCutLimit(cutLimit);
        composer.compose();
    } catch (const CompileError&) {
        // A CompileError keeps its own message and position; other standard exceptions are given
        // the property's position.
        throw;
    } catch (const std::exception& failure) {
        throw CompileError{failure.what(), position};
    }
    if (!document.errors.empty())
        throw CompileError{document.errors.front().message, position};

    ExpressionBuilder builder{document};
    result.property = builder.makeObserverProperty();
    if (result.property.empty()) {
        const std::string message =
            document.errors.empty() ? std::string{"Unresolved observer TA symbol"} : document.errors.front().message;
        throw CompileError{message, position};
    }

    result.compiler = std::make_unique<SystemCompiler>(document);
    try {
        result.system = compileTwice(*result.compiler);
        result.lmin = result.compiler->compileCondition(result.property[0]);
        result.lmax = result.compiler->compileCondition(result.property[1]);
    } catch (const CompileError&) {
        throw;
    } catch (const std::exception& failure) {
        throw CompileError{failure.what(), position};
    }
    return result;
}

ChartComposition composeChart(const ModelReader& readModel, const QUILL::expression_t& scenario, std::size_t cutLimit)
{
    std::string name;
    if (!scenario.empty() && scenario.get_kind() == SCENARIO && scenario.get_size() > 0 &&
        !scenario[0].get_symbol().empty())
        name = scenario[0].get_symbol().get_name();
    // An empty expression gets a default position; it has no name either, so the next check
    // refuses it.
    const position_t position = scenario.empty() ? position_t{} : scenario.get_position();
    if (name.empty())
        throw CompileError{"$No_such_scenario: ", position};
    return composeChart(readModel, name, position, cutLimit);
}
