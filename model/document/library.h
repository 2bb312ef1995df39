#ifndef ZORVEL_MODEL_DOCUMENT_LIBRARY_H
#define ZORVEL_MODEL_DOCUMENT_LIBRARY_H

// Dynamic libraries named by a model. Loading one runs its initialisation
// code inside the engine, and the model's external functions are native code
// called by the engine: that is the feature, so only load what a model names.

#include <cstdint>
#include <memory>
#include <string>

/// `text` + ": error " + `code` in unsigned decimal, then ": " and the
/// system's message for the code when it has one (strerror; none for 0).
std::string libraryErrorText(const std::string& text, uint32_t code);
/// The same with the system message given by the caller (a dlerror text);
/// an empty message adds nothing after the code.
std::string libraryErrorText(const std::string& text, uint32_t code, const std::string& systemMessage);

namespace QUILL {

/// One loaded dynamic library, exclusively owned (movable, never copied);
/// the library is unloaded exactly once, when the handle holding it dies.
class library_t
{
public:
    /// Loads `path` as given; when that fails and the path's extension is not
    /// exactly ".so", retries once with ".so" appended. Throws
    /// std::runtime_error "Failed to open dynamic library <name tried last>"
    /// with the error code and the loader's message; nothing is held then.
    explicit library_t(const std::string& path);
    library_t(library_t&& other) noexcept;
    library_t& operator=(library_t&& other) noexcept;
    library_t(const library_t&) = delete;
    library_t& operator=(const library_t&) = delete;
    ~library_t();

    static std::unique_ptr<library_t> open(const std::string& path);

    /// Address of the exported symbol. Throws std::runtime_error
    /// "Failed to find symbol" (without the name) with code and message when
    /// there is none; the library stays loaded.
    void* get_symbol(const char* name) const;

    /// The platform's library suffix tried on the second attempt.
    static const std::string& default_suffix();

private:
    void* handle{nullptr};
};

}  // namespace QUILL

#endif
