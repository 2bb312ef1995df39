/*
 * Compiles a model given as text into a system that tests can inspect, and turns field writers and
 * readers into plain string functions. compileModel loads the text, reports each load error as a
 * test failure, compiles twice and analyses the locations; the CompiledModel it returns owns the
 * results and looks up locations and clocks by name. composed and parsed run a callback between
 * the braces of one object, so a test can compare or supply wire text without running a request
 * loop.
 */
#ifndef ZORVEL_TESTS_SERVER_MODEL_FIXTURE_H
#define ZORVEL_TESTS_SERVER_MODEL_FIXTURE_H

// Small textual models compiled as the server compiles uploads, and helpers
// that write and read states through the wire forms.

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"
#include "system/concrete_state.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace server_test {

// Members are destroyed in reverse order of declaration, so the hold on the system is released
// before the compiler and the document it was made from.
struct CompiledModel
{
    std::unique_ptr<QUILL::Document> document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;

    Process& process(std::size_t slot) const { return *system->processes.at(slot); }
    Location* location(std::size_t slot, const std::string& name) const
    {
        for (Location* l : process(slot).locations)
            if (l != nullptr && l->name == name)
                return l;
        // ADD_FAILURE does not stop the test, so a caller goes on with null and has to check it
        // before use.
        ADD_FAILURE() << "no location " << name;
        return nullptr;
    }
    uint32_t clockIndex(const std::string& name) const
    {
        for (const auto* list : {&system->zoneClocks, &system->hybridClocks})
            for (ClockVariable* c : *list)
                if (c->getName() == name)
                    return c->getIndex();
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
    std::unique_ptr<ConcreteState> initialConcrete() const
    {
        return std::unique_ptr<ConcreteState>{system->initialConcreteState()};
    }
};

/// The model (new textual syntax) loaded without errors and compiled twice,
/// the second time with the first system's clock count as index limit.
inline CompiledModel compileModel(const std::string& text)
{
    CompiledModel model;
    model.document = std::make_unique<QUILL::Document>();
    loadModelFromText(text.c_str(), model.document.get(), true);
    for (const QUILL::error_t& e : model.document->errors)
        ADD_FAILURE() << "model error: " << e.message << "\n" << text;
    model.compiler = std::make_unique<SystemCompiler>(*model.document);
    auto first = model.compiler->compile(0);
    // The limit comes from the first result: two zone clocks and one hybrid clock make it 3.
    model.system = model.compiler->compile(first->zoneClocks.size() + first->hybridClocks.size());
    for (const auto& process : model.system->processes)
        process->analyseLocations(*model.system, false);
    for (const auto& process : model.system->dynamicProcesses)
        process->analyseLocations(*model.system, true);
    return model;
}

/// "{fields}" as writeFields writes them with a writer.
template <class WriteFields>
std::string composed(WriteFields&& writeFields)
{
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << '{';
    // The brace went straight to the stream, so the writer is told that the next field is the
    // first and needs no comma before it.
    writer.first = true;
    writeFields(writer);
    writer.stream() << '}';
    writer.endReply();
    std::string text = out.str();
    // One trailing newline is dropped so that the text can be embedded in a longer expected
    // string.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

/// Reads "{fields}" from text with readFields(reader).
template <class ReadFields>
void parsed(const std::string& text, ReadFields&& readFields)
{
    std::istringstream in{text};
    json_reader reader{in};
    reader.readObject([&] { readFields(reader); });
}

}  // namespace server_test

#endif
