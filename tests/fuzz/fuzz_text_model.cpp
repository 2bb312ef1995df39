// Fuzz target: a textual model, every byte of it, in both syntaxes.

#include "fuzz_support.h"

#include "model/parser/model_loading.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        // Through a stream, so that NUL bytes are read as input.
        QUILL::Document document;
        if (std::FILE* stream = fmemopen(text.data(), text.size(), "r")) {
            zorvel_fuzz::guarded([&] { loadModelFromTextFile(stream, &document, true); });
            std::fclose(stream);
        }
        zorvel_fuzz::walk(document);
    }
    QUILL::Document old;
    zorvel_fuzz::guarded([&] { loadModelFromText(text.c_str(), &old, false); });
    zorvel_fuzz::walk(old);
    return 0;
}
