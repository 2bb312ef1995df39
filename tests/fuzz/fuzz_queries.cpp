// Fuzz target: a query text, every byte of it, against a fixed model, with
// the game and ATL forms enabled.

#include "fuzz_support.h"

#include "model/parser/game_property_builder.h"
#include "model/parser/model_loading.h"

#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    QUILL::Document document;
    if (!loadModelFromText(zorvel_fuzz::fixedModel, &document, true))
        std::abort();
    zorvel_fuzz::guarded([&] {
        auto builder = std::make_shared<QUILL::AtlPropertyBuilder>(document);
        builder->parseText(std::string_view{reinterpret_cast<const char*>(data), size}, "", {});
        for (const QUILL::PropertyRecord& record : builder->properties())
            if (!record.expression.empty())
                (void)record.expression.str();
    });
    zorvel_fuzz::walk(document);
    return 0;
}
