// Fuzz target: an XML model, as the server's text and as a file descriptor.

#include "fuzz_support.h"

#include "model/parser/model_loading.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        QUILL::Document document;
        zorvel_fuzz::guarded([&] { loadModelFromXmlText(text.c_str(), &document, true, {}); });
        zorvel_fuzz::walk(document);
    }
    // Every byte, NULs included, through the descriptor entry.
    if (std::FILE* file = std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        std::rewind(file);
        QUILL::Document document;
        zorvel_fuzz::guarded([&] { loadModelFromXmlDescriptor(fileno(file), &document, false, {}); });
        zorvel_fuzz::walk(document);
        std::fclose(file);
    }
    return 0;
}
