/*
 * Loads the text into a document, compiles that into a system, runs the construct hooks and then
 * takes the initial state, all in one constructor. The lookups return references into the system,
 * so they must not be used after the CompiledModel is gone. A name that is not found is recorded
 * as a test failure and also thrown.
 */
#ifndef ZORVEL_TESTS_SMC_COMPILED_MODEL_H
#define ZORVEL_TESTS_SMC_COMPILED_MODEL_H

// A small textual model compiled end to end, with lookups by name.

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace smc_regions_test {

struct CompiledModel
{
    std::unique_ptr<QUILL::Document> document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> initial;

    explicit CompiledModel(const std::string& text)
    {
        document = std::make_unique<QUILL::Document>();
        loadModelFromText(text.c_str(), document.get(), true);
        // Recording a failure does not stop the constructor: compilation is still attempted after
        // model errors, and the text is printed to help find them.
        for (const QUILL::error_t& e : document->errors) {
            ADD_FAILURE() << "model error: " << e.message << "\n" << text;
        }
        compiler = std::make_unique<SystemCompiler>(*document);
        system = compiler->compile(0);
        system->runConstructHooks();
        // Takes ownership of the raw pointer returned, after the hooks have run.
        initial.reset(system->initialConcreteState());
    }

    Variable& variable(const std::string& name) const
    {
        const std::shared_ptr<Variable> found = system->findVariable(name);
        if (found == nullptr) {
            ADD_FAILURE() << "no variable " << name;
            throw std::runtime_error{"no variable " + name};
        }
        return *found;
    }

    /// The edge of a process by its position in the process's edge list.
    Edge& edge(std::size_t process, std::size_t number) const
    {
        return *system->getProcess(process)->edges.at(number);
    }

    Location& location(std::size_t process, const std::string& name) const
    {
        for (Location* location : system->getProcess(process)->locations) {
            if (location->name == name) {
                return *location;
            }
        }
        // The failure alone would not leave the function, and a reference cannot be null, hence
        // the throw.
        ADD_FAILURE() << "no location " << name;
        throw std::runtime_error{"no location " + name};
    }
};

}  // namespace smc_regions_test

#endif
