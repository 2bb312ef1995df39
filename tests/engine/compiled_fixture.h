#ifndef ZORVEL_TESTS_ENGINE_COMPILED_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_COMPILED_FIXTURE_H

// Models loaded from text and compiled as the model checker compiles them,
// and a goal condition over their locations.

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/clock_copies.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

/// A model loaded from text and compiled twice (the second pass with the
/// clock index limit of the first), with its construct hooks run and the
/// local bounds computed from empty query bounds.
struct CompiledText
{
    explicit CompiledText(const std::string& text)
    {
        loadModelFromText(text.c_str(), &document, true);
        for (const QUILL::error_t& e : document.errors) {
            ADD_FAILURE() << "model error: " << e.message;
        }
        compiler = std::make_unique<SystemCompiler>(document);
        const auto first = compiler->compile(0);
        system = compiler->compile(first->zoneClockCount() + first->hybridClocks.size());
        system->runConstructHooks();
        const ExtrapolationInfo query;
        computeNetworkLocalBounds(*system, query);
    }

    QUILL::Document document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
};

/// Every listed location holds at once (the goal of a search).
class AllAt : public TrivialExpression
{
public:
    explicit AllAt(std::vector<const Location*> locations): locations{std::move(locations)} {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override
    {
        for (const Location* location : locations) {
            if (context.getLocation(location->processIndex) != location) {
                return 0;
            }
        }
        return 1;
    }
    std::ostream& print(std::ostream& out) const override { return out << "all at"; }

private:
    std::vector<const Location*> locations;
};

}  // namespace enginetest

#endif
