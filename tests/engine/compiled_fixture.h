#ifndef ZORVEL_TESTS_ENGINE_COMPILED_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_COMPILED_FIXTURE_H

// Models loaded from text and compiled as the model checker compiles them,
// their locations by name, and a goal condition over their locations.

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/clock_copies.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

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

    /// The location of that name in the process of that name ("P.l").
    const Location* location(const std::string& process, const std::string& name) const
    {
        for (const auto& p : system->processes) {
            if (p->name != process) {
                continue;
            }
            for (const Location* l : p->locations) {
                if (l->name == name) {
                    return l;
                }
            }
        }
        ADD_FAILURE() << "no location " << process << "." << name;
        return nullptr;
    }

    /// The location of that name in the process of that index.
    const Location* location(std::size_t process, const std::string& name) const
    {
        for (const Location* l : system->processes[process]->locations) {
            if (l->name == name) {
                return l;
            }
        }
        ADD_FAILURE() << "no location " << name;
        return nullptr;
    }

    /// Every named location ("P", "l") at once.
    std::shared_ptr<Expression> at(const std::vector<std::pair<std::string, std::string>>& names) const
    {
        std::vector<const Location*> locations;
        for (const auto& [process, name] : names) {
            locations.push_back(location(process, name));
        }
        return std::make_shared<AllAt>(std::move(locations));
    }

    QUILL::Document document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
};


}  // namespace enginetest

#endif
