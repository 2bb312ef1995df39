#ifndef ZORVEL_TESTS_MODEL_PARSER_PROPERTY_FIXTURE_H
#define ZORVEL_TESTS_MODEL_PARSER_PROPERTY_FIXTURE_H

// A small model loaded once per test and the ATL property builder over it,
// as both front ends use them.

#include "model/document/document.h"
#include "model/parser/game_property_builder.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace property_test {

using namespace QUILL;

/// Globals of every variant of the test model.
inline constexpr const char* globals =
    "clock x; clock y; int i; int[0,3] k; bool b; double d; hybrid clock h; broadcast chan go;\n"
    "int side() { i = 1; return i; }\n";

/// The default template: one broadcast send, one receive.
inline constexpr const char* automaton =
    "process P() { state s0, s1 { x <= 5 }; init s0;\n"
    "  trans s0 -> s1 { guard x >= 1; sync go!; assign i = 1; }, s1 -> s0 { sync go?; }; }\n";

inline std::vector<std::string> messages(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : list)
        result.push_back(e.message);
    return result;
}

/// A document loaded from the parts, which must load without errors.
inline std::unique_ptr<Document> loadModel(const std::string& declarations = "",
                                           const std::string& templates = automaton,
                                           const std::string& system = "system P;\n")
{
    auto document = std::make_unique<Document>();
    const std::string text = std::string{globals} + declarations + "\n" + templates + system;
    const bool loaded = loadModelFromText(text.c_str(), document.get(), true);
    EXPECT_TRUE(loaded) << text << "\n" << testing::PrintToString(messages(document->errors));
    return document;
}

/// The builder and its document.
struct Queries
{
    std::unique_ptr<Document> document;
    std::shared_ptr<AtlPropertyBuilder> builder;

    explicit Queries(std::unique_ptr<Document> model = loadModel()):
        document{std::move(model)}, builder{std::make_shared<AtlPropertyBuilder>(*document)}
    {}

    /// Parses the text and answers the records it added.
    std::vector<const PropertyRecord*> parse(const std::string& text)
    {
        const size_t before = builder->properties().size();
        builder->parse(text.c_str());
        std::vector<const PropertyRecord*> added;
        for (size_t i = before; i < builder->properties().size(); ++i)
            added.push_back(&builder->properties()[i]);
        return added;
    }

    /// Parses the text as a query file; the builder's parseFile result.
    int32_t parseFile(const std::string& text)
    {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        if (file == nullptr)
            return -2;
        std::fputs(text.c_str(), file);
        std::rewind(file);
        const int32_t result = builder->parseFile(file);
        std::fclose(file);
        return result;
    }

    std::vector<std::string> errors() const { return messages(document->errors); }
    std::vector<std::string> warnings() const { return messages(document->warnings); }
};

}  // namespace property_test

#endif
