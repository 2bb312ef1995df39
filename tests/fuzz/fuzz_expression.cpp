// Fuzz target: one expression against the global declarations of a fixed model.

#include "fuzz_support.h"

#include "model/parser/model_loading.h"

#include <cstdlib>
#include <string>

// Loads the fixed model afresh for each input, parses the input against it, and prints both the
// expression and the document so that printing is exercised too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QUILL::Document document;
    if (!loadModelFromText(zorvel_fuzz::fixedModel, &document, true))
        std::abort();
    zorvel_fuzz::guarded([&] {
        // Passing c_str() ends the expression at the first NUL byte.
        const QUILL::expression_t expression = parseSingleExpression(text.c_str(), &document, true);
        if (!expression.empty())
            (void)expression.str();
    });
    zorvel_fuzz::walk(document);
    return 0;
}
