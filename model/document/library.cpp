/*
 * Loads a shared library, looks up symbols in it and unloads it when its owner dies. The
 * constructor tries the given name and then, if allowed, the name with the suffix; both attempts
 * go through try_load, which records why it failed. Failures become exceptions whose text
 * libraryErrorText puts together. A moved-from object holds a null handle, which the destructor
 * skips and get_symbol rejects.
 */
#include "model/document/library.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>
#include <utility>

std::string libraryErrorText(const std::string& text, uint32_t code, const std::string& systemMessage)
{
    std::string result = text + ": error " + std::to_string(code);
    if (!systemMessage.empty())
        result += ": " + systemMessage;
    return result;
}

std::string libraryErrorText(const std::string& text, uint32_t code)
{
    // Code 0 passes an empty message, since strerror would describe it as a success.
    return libraryErrorText(text, code, code == 0 ? std::string{} : std::string{std::strerror(static_cast<int>(code))});
}

namespace QUILL {

namespace {

// The loader's message for the last failure; dlerror also clears it.
std::string loader_message()
{
    const char* message = dlerror();
    return message != nullptr ? std::string{message} : std::string{};
}

struct load_failure
{
    uint32_t code;
    std::string message;
};

// dlopen reports no code of its own; errno holds what the attempt left, if anything.
void* try_load(const std::string& name, load_failure& failure)
{
    // Both error states are cleared first, so that what is read after a failure does not stem from
    // an earlier call.
    errno = 0;
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read before loader_message, whose own calls could change errno.
        failure.code = static_cast<uint32_t>(errno);
        failure.message = loader_message();
    }
    return handle;
}

[[noreturn]] void fail_to_open(const std::string& name, const load_failure& failure)
{
    throw std::runtime_error(libraryErrorText("Failed to open dynamic library " + name, failure.code, failure.message));
}

}  // namespace

const std::string& library_t::default_suffix()
{
    static const std::string suffix{".so"};
    return suffix;
}

library_t::library_t(const std::string& path)
{
    load_failure failure{};
    handle = try_load(path, failure);
    if (handle != nullptr)
        return;
    // Path "m.so" fails at once, while "m" goes on to "m.so" and "m.so.1" to "m.so.1.so".
    if (std::filesystem::path{path}.extension() == default_suffix())
        fail_to_open(path, failure);
    const std::string second = path + default_suffix();
    // Overwrites the first failure, so the exception describes the second attempt alone.
    handle = try_load(second, failure);
    if (handle == nullptr)
        fail_to_open(second, failure);
}

library_t::library_t(library_t&& other) noexcept: handle{std::exchange(other.handle, nullptr)} {}

library_t& library_t::operator=(library_t&& other) noexcept
{
    if (this != &other) {
        // Unloads the library held so far; addresses obtained from it must not be used afterwards.
        if (handle != nullptr)
            dlclose(handle);
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

library_t::~library_t()
{
    if (handle != nullptr)
        dlclose(handle);
}

std::unique_ptr<library_t> library_t::open(const std::string& path) { return std::make_unique<library_t>(path); }

void* library_t::get_symbol(const char* name) const
{
    // A null handle would make dlsym search the whole process (RTLD_DEFAULT).
    if (handle == nullptr || name == nullptr)
        throw std::runtime_error(libraryErrorText("Failed to find symbol", 0));
    errno = 0;
    dlerror();
    void* address = dlsym(handle, name);
    // A symbol whose address is null counts as missing too.
    if (address == nullptr) {
        const auto code = static_cast<uint32_t>(errno);
        throw std::runtime_error(libraryErrorText("Failed to find symbol", code, loader_message()));
    }
    return address;
}

}  // namespace QUILL
