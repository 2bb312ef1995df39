#ifndef ZORVEL_TESTS_COMPILER_FIXTURES_H
#define ZORVEL_TESTS_COMPILER_FIXTURES_H

// Tiny textual models loaded end to end for the compiler tests.

#include "model/document/document.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace compiler_test {

/// A model in the new syntax, loaded (and type-checked) into a new document;
/// the test fails when the model holds errors, unless they are allowed.
inline std::unique_ptr<QUILL::Document> load(const std::string& text, bool allowErrors = false)
{
    auto document = std::make_unique<QUILL::Document>();
    loadModelFromText(text.c_str(), document.get(), true);
    if (!allowErrors) {
        for (const QUILL::error_t& e : document->errors)
            ADD_FAILURE() << "model error: " << e.message << "\n" << text;
    }
    return document;
}

/// The declarations, a template P and a system line.
inline std::string withSystem(const std::string& declarations, const std::string& body = "state s; init s;")
{
    return declarations + "\nprocess P() { " + body + " }\nsystem P;\n";
}

}  // namespace compiler_test

#endif
