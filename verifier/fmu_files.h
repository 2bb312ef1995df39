#ifndef ZORVEL_VERIFIER_FMU_FILES_H
#define ZORVEL_VERIFIER_FMU_FILES_H

// The generated files of an exported FMU: the model description, defines.h,
// the makefiles and the byte-array headers that embed the model text and the
// variable bindings. The texts are built as strings (pure functions, so they
// can be compared byte for byte); the writers put a string into a file with
// every step checked and report a failure as an FmuError carrying the whole
// message, which the export prints before it ends with status 1.
//
// Value references are numbered 0, 1, 2, ... over the ScalarVariable elements
// in the order they are written: outputs, inputs, output label, input label.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// One variable offered for export.
struct FmuVariable
{
    std::string name;             ///< as the compiled system names it; may hold "[", "]" and "."
    std::string type;             ///< "Boolean", "Integer" or "Real"
    std::string extraAttributes;  ///< empty, or variability="continuous" for clocks
    std::string start;            ///< the start value as text
};

/// Variables by name, ordered by name.
using FmuVariableTable = std::map<std::string, FmuVariable>;

/// What the user chose to expose.
struct FmuInterface
{
    std::vector<std::string> outputs;  ///< variable names, in the order typed
    std::vector<std::string> inputs;
    bool outputLabel = false;
    bool inputLabel = false;
};

/// A failure of the export; what() is the full message for standard error.
class FmuError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// True when `name` is a C identifier: a letter or "_", then letters, digits
/// and "_". Only such a name is safe as a file name, a make variable and a
/// preprocessor token at once.
bool isFmuName(std::string_view name);

/// The first word of `words` that names no variable of `table`, or nullptr.
const std::string* unknownFmuVariable(const FmuVariableTable& table, const std::vector<std::string>& words);

/// The model description. Every word of the interface must be in `table`
/// (check with unknownFmuVariable first; an unknown word throws FmuError).
std::string fmuModelDescription(const std::string& name, const std::string& guid, const FmuVariableTable& table,
                                const FmuInterface& chosen);

/// "input " + the input bindings + "\n" + "output " + the output bindings,
/// each binding "vr:name ".
std::string fmuBindings(const FmuInterface& chosen);

/// defines.h: the model identifier and the GUID in braces.
std::string fmuDefines(const std::string& name, const std::string& guid);

/// A makefile naming the FMU and including `includeLine` (which starts
/// with its own newline).
std::string fmuMakefile(const std::string& name, const std::string& includeLine);

/// A C header declaring `arrayName` as the bytes of `bytes` and
/// `arrayName`_len as their number, on one line without a final newline.
std::string byteArrayHeader(const std::string& arrayName, std::string_view bytes);

/// A path in double quotes, with each double quote and backslash escaped.
std::string quotedPath(const std::filesystem::path& path);

/// Creates (or truncates) the regular file at `path` and writes `bytes`.
/// A symbolic link at `path` is refused. Throws FmuError "Failed to create "
/// or "Failed to write " + quoted path + ": " + the system's text.
void writeTemplateFile(const std::filesystem::path& path, std::string_view bytes);

/// writeTemplateFile with fmuMakefile(name, includeLine).
void writeMakefile(const std::filesystem::path& path, const std::string& name, const std::string& includeLine);

/// writeTemplateFile with byteArrayHeader(arrayName, bytes).
void writeByteArrayHeader(const std::filesystem::path& path, const std::string& arrayName, std::string_view bytes);

#endif
