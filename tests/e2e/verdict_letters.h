#ifndef ZORVEL_TESTS_E2E_VERDICT_LETTERS_H
#define ZORVEL_TESTS_E2E_VERDICT_LETTERS_H

// The verdicts of a verifier report as letters, a scratch folder for the
// model and query files a test writes, and the small helpers the report
// tests share.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace e2e {

/// The verdict lines of a report, one letter each: S satisfied, N not
/// satisfied, s maybe satisfied, n maybe not satisfied, A aborted.
inline std::string verdicts(const std::string& report)
{
    std::string letters;
    std::istringstream lines{report};
    for (std::string line; std::getline(lines, line);) {
        // The progress eraser may precede a verdict.
        const auto start = line.find(" -- ");
        if (start == std::string::npos)
            continue;
        const std::string rest = line.substr(start);
        if (rest == " -- Formula is satisfied.")
            letters += 'S';
        else if (rest == " -- Formula is NOT satisfied.")
            letters += 'N';
        else if (rest == " -- Formula MAY be satisfied.")
            letters += 's';
        else if (rest == " -- Formula MAY NOT be satisfied.")
            letters += 'n';
        else if (rest == " -- Aborted.")
            letters += 'A';
    }
    return letters;
}

/// Whether a report holds the part.
inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

#ifdef ZORVEL_SOURCE_DIR
/// The bundled example models.
inline const std::string examples = std::string{ZORVEL_SOURCE_DIR} + "/examples";
#endif

/// A fresh folder "zorvel-e2e-<tag>-<pid>" in the temporary directory, removed afterwards.
struct ScratchFolder
{
    std::filesystem::path path;
    explicit ScratchFolder(const std::string& tag)
        : path{std::filesystem::temp_directory_path() / ("zorvel-e2e-" + tag + "-" + std::to_string(getpid()))}
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = path / name;
        std::ofstream{file} << text;
        return file.string();
    }
};

}  // namespace e2e

#endif
