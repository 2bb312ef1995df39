// Loads and type-checks one model file, then prints the time taken, the peak
// resident memory and the number of errors and warnings. Textual models in
// the new syntax; names ending in ".xml" are read as XML.

#include "model/document/document.h"
#include "model/parser/model_loading.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zorvel_load_model MODEL" << std::endl;
        return 2;
    }
    const std::string name = argv[1];
    const auto start = std::chrono::steady_clock::now();
    QUILL::Document document;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
        if (loadModelFromXmlFile(name.c_str(), &document, true, {}) != 0) {
            std::cerr << name << ": cannot be read" << std::endl;
            return 1;
        }
    } else {
        std::FILE* file = std::fopen(name.c_str(), "r");
        if (!file) {
            std::perror(name.c_str());
            return 1;
        }
        loadModelFromTextFile(file, &document, true);
        std::fclose(file);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& error : document.errors)
        std::cerr << error.str() << std::endl;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: load %.3f s, peak memory %ld KiB, %zu errors, %zu warnings\n", name.c_str(), seconds,
                usage.ru_maxrss, document.errors.size(), document.warnings.size());
    return document.errors.empty() ? 0 : 1;
}
