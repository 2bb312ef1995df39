// Runs one of the fuzz targets over files and folders of inputs, for builds
// without libFuzzer: `fuzz_replay TARGET PATH...`, each file one input. Exit
// status 0 when every input ran.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Looks up the target named by the first argument and feeds it the files given by the remaining
// paths, searching folders recursively. main combines the results into one exit status: 2 when no
// target matches, 1 when a file cannot be opened or no input is found, 0 otherwise.
extern "C" int zorvel_fuzz_text_model(const uint8_t* data, std::size_t size);
extern "C" int zorvel_fuzz_xml_model(const uint8_t* data, std::size_t size);
extern "C" int zorvel_fuzz_queries(const uint8_t* data, std::size_t size);
extern "C" int zorvel_fuzz_expression(const uint8_t* data, std::size_t size);

namespace {

using Target = int (*)(const uint8_t*, std::size_t);

struct NamedTarget
{
    const char* name;
    Target target;
};

constexpr NamedTarget targets[] = {
    {"text_model", zorvel_fuzz_text_model},
    {"xml_model", zorvel_fuzz_xml_model},
    {"queries", zorvel_fuzz_queries},
    {"expression", zorvel_fuzz_expression},
};

bool replay(Target target, const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // Stream iterators do not convert to char, so the braces pick the iterator-range constructor.
    // An empty file gives an empty vector, and the target then runs with size 0.
    const std::vector<char> bytes{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Target target = nullptr;
    for (const NamedTarget& t : targets)
        if (argc > 1 && std::strcmp(argv[1], t.name) == 0)
            target = t.target;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s text_model|xml_model|queries|expression PATH...\n", argv[0]);
        return 2;
    }
    std::size_t count = 0;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path{argv[i]};
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator{path})
                if (entry.is_regular_file()) {
                    // replay() stands left of && so that it still runs after an earlier failure
                    // has made ok false.
                    ok = replay(target, entry.path()) && ok;
                    ++count;
                }
        } else {
            // A path that does not exist is no directory either, so it lands here and replay()
            // reports it.
            ok = replay(target, path) && ok;
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // count includes files that could not be opened, so ok is needed as well; count alone catches
    // empty folders and a missing PATH.
    return ok && count > 0 ? 0 : 1;
}
