#ifndef ZORVEL_TESTS_COMPILER_COMPILER_FIXTURE_H
#define ZORVEL_TESTS_COMPILER_COMPILER_FIXTURE_H

// Models compiled end to end, and helpers that read what the compiler made.

#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/system_compiler.h"
#include "fixtures.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/evaluation_errors.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace compiler_test {

struct CompiledModel
{
    std::string text;
    std::unique_ptr<QUILL::Document> document;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;

    Program& program() const { return *compiler->getProgram(); }
};

/// The model loaded without errors and compiled once with the given limit.
inline CompiledModel compileModel(const std::string& text, uint64_t clockIndexLimit = 0)
{
    CompiledModel model;
    model.text = text;
    model.document = load(text);
    model.compiler = std::make_unique<SystemCompiler>(*model.document);
    model.system = model.compiler->compile(clockIndexLimit);
    return model;
}

/// The part of the model text an error covers; "?" outside it.
inline std::string snippet(const std::string& text, const QUILL::error_t& entry)
{
    if (entry.position.isUnknown())
        return "?";
    const int64_t begin = entry.start.offset + (int64_t{entry.position.start} - entry.start.position);
    const int64_t end = entry.end.offset + (int64_t{entry.position.end} - entry.end.position);
    if (begin < 0 || end < begin || end > static_cast<int64_t>(text.size()))
        return "?";
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

/// "message@covered text" of the error compiling the model ends with; "" when
/// it compiles. Other exceptions pass through.
inline std::string compileError(const std::string& text, uint64_t clockIndexLimit = 0)
{
    auto document = load(text);
    SystemCompiler compiler{*document};
    try {
        compiler.compile(clockIndexLimit);
    } catch (const CompileError& failure) {
        document->add_error(failure.position(), failure.what());
        return document->errors.back().message + "@" + snippet(text, document->errors.back());
    }
    return "";
}

/// "message@covered text" of every document error (findings that do not stop compilation).
inline std::vector<std::string> documentErrors(const CompiledModel& model)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& entry : model.document->errors)
        result.push_back(entry.message + "@" + snippet(model.text, entry));
    return result;
}

inline Variable* variableNamed(const System& system, const std::string& name)
{
    for (const auto& variable : system.variables)
        if (variable->getName() == name)
            return variable.get();
    for (const auto& variable : system.dynamicVariables)
        if (variable->getName() == name)
            return variable.get();
    ADD_FAILURE() << "no variable " << name;
    return nullptr;
}

/// The dump line of a variable.
inline std::string dumpLine(const Variable& variable)
{
    std::ostringstream out;
    variable.print(out);
    return out.str();
}

/// The instructions from `from` up to `to` as "mnemonic args", jump targets
/// written relative to `from` ("jmpz @5").
inline std::vector<std::string> code(const Program& program, int32_t from, int32_t to)
{
    std::vector<std::string> lines;
    for (int32_t address = from; address < to;) {
        const int32_t opcode = program.wordAt(address);
        std::string line{op::name(opcode)};
        const int32_t count = Program::argumentCount(opcode);
        for (int32_t k = 1; k <= count; ++k) {
            const int32_t word = program.wordAt(address + k);
            if (opcode == op::jmp || opcode == op::jmpz)
                line += " @" + std::to_string(word - from);
            else
                line += " " + std::to_string(word);
        }
        lines.push_back(line);
        address += 1 + count;
    }
    return lines;
}

}  // namespace compiler_test

#endif
