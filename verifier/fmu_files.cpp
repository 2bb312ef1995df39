/*
 * Turns the choices made in an export into the texts of the generated files and puts those texts
 * on disk. Names, the GUID, the variable table and the chosen interface go in as plain values,
 * string builders return complete file contents, and the writers pass them to writeTemplateFile,
 * the one function here that touches the file system. The model description and the bindings
 * number the variables separately, so both must count outputs first and inputs next, or the
 * runtime would read a different variable than the simulator asked for.
 */
#include "verifier/fmu_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Spelled out as ASCII ranges so the answer does not depend on the locale, and a negative char is
// simply not a letter.
bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierPart(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

/// Text for an XML attribute value.
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just added is never escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

/// Array elements and process-local names are not valid FMI variable names.
std::string descriptionName(std::string name)
{
    // For example "P1.x[2]" becomes "P1_x_2_". Only the name shown in the XML changes; the table
    // key and the bindings keep the original spelling.
    for (char& c : name)
        if (c == '[' || c == ']' || c == '.')
            c = '_';
    return xmlEscaped(name);
}

const FmuVariable& lookup(const FmuVariableTable& table, const std::string& word)
{
    auto found = table.find(word);
    if (found == table.end())
        throw FmuError("Unknown variable '" + word + "'");
    return found->second;
}

void appendScalar(std::string& out, const FmuVariable& variable, unsigned reference, const char* causality)
{
    out += "\t<ScalarVariable name=\"";
    out += descriptionName(variable.name);
    out += "\" valueReference=\"";
    out += std::to_string(reference);
    out += "\" description=\"\" causality=\"";
    out += causality;
    out += "\" ";
    out += variable.extraAttributes;
    out += "><";
    out += variable.type;
    out += " start=\"";
    out += xmlEscaped(variable.start);
    out += "\" /></ScalarVariable>\n";
}

std::string systemText(int code)
{
    return std::strerror(code);
}

}  // namespace

bool isFmuName(std::string_view name)
{
    if (name.empty() || !isIdentifierStart(name.front()))
        return false;
    for (char c : name)
        if (!isIdentifierPart(c))
            return false;
    return true;
}

const std::string* unknownFmuVariable(const FmuVariableTable& table, const std::vector<std::string>& words)
{
    // The result points into `words`, so it is valid only while that vector is alive and
    // unchanged.
    for (const std::string& word : words)
        if (table.find(word) == table.end())
            return &word;
    return nullptr;
}

std::string fmuModelDescription(const std::string& name, const std::string& guid, const FmuVariableTable& table,
                                const FmuInterface& chosen)
{
    const std::string escapedName = xmlEscaped(name);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n <fmiModelDescription fmiVersion=\"2.0\" modelName=\"";
    out += escapedName;
    out += "\" guid=\"{";
    out += xmlEscaped(guid);
    out += "}\" numberOfEventIndicators=\"0\"> <CoSimulation modelIdentifier=\"";
    out += escapedName;
    out += "\" canHandleVariableCommunicationStepSize=\"true\" canGetAndSetFMUstate=\"true\" "
           "canGetMaxStepSize=\"true\" canNotUseMemoryManagementFunctions=\"true\" />\n"
           " <LogCategories>\n <Category name=\"logAll\"/>\n <Category name=\"logError\"/>\n"
           " <Category name=\"logFmiCall\"/>\n <Category name=\"logEvent\"/>\n </LogCategories>\n"
           " <ModelVariables>\n ";

    // One counter runs through all four groups. With outputs x and y, input u and both labels
    // chosen, x is 0, y is 1, u is 2, output_label is 3 and input_label is 4.
    unsigned reference = 0;
    for (const std::string& word : chosen.outputs)
        appendScalar(out, lookup(table, word), reference++, "output");
    out += "\n\n";
    for (const std::string& word : chosen.inputs)
        appendScalar(out, lookup(table, word), reference++, "input");

    // Kept because the counter moves on below. In the example above it is 3, which gives the
    // output label the Unknown index 4, after 1 and 2 for x and y.
    const unsigned outputLabelReference = reference;
    if (chosen.outputLabel) {
        out += "<ScalarVariable name=\"output_label\" valueReference=\"" + std::to_string(reference++) +
               "\" description=\"output synchronization label\" variability=\"discrete\" causality=\"output\" "
               "initial=\"exact\"> <String start=\"absent\" /> </ScalarVariable>\n";
    }
    if (chosen.inputLabel) {
        out += "<ScalarVariable name=\"input_label\" valueReference=\"" + std::to_string(reference++) +
               "\" description=\"input synchronization label\" variability=\"discrete\" causality=\"input\" "
               "initial=\"exact\"> <String start=\"absent\" /> </ScalarVariable>\n";
    }

    // An Unknown's index is its element's 1-based position in the variable
    // list; outputs come first, so that is the value reference + 1.
    out += "</ModelVariables>\n<ModelStructure><Outputs>\n";
    for (unsigned i = 0; i < chosen.outputs.size(); ++i)
        out += "<Unknown index=\"" + std::to_string(i + 1) + "\" />\n";
    if (chosen.outputLabel)
        out += "<Unknown index=\"" + std::to_string(outputLabelReference + 1) + "\" />\n";
    out += "\n</Outputs></ModelStructure>\n</fmiModelDescription>";
    return out;
}

std::string fmuBindings(const FmuInterface& chosen)
{
    // Inputs are written first here but numbered after the outputs, so the count starts at the
    // number of outputs. Outputs x and y with input u give "input 2:u ", a newline, then "output
    // 0:x 1:y ". The labels are not listed.
    unsigned reference = static_cast<unsigned>(chosen.outputs.size());
    std::string out = "input ";
    for (const std::string& word : chosen.inputs)
        out += std::to_string(reference++) + ":" + word + " ";
    out += "\noutput ";
    reference = 0;
    for (const std::string& word : chosen.outputs)
        out += std::to_string(reference++) + ":" + word + " ";
    return out;
}

std::string fmuDefines(const std::string& name, const std::string& guid)
{
    return "#define MODEL_IDENTIFIER " + name + "\n#define MODEL_GUID {" + guid + "}";
}

std::string fmuMakefile(const std::string& name, const std::string& includeLine)
{
    // FMU_NAME has to come before the include, because make expands the rule targets of fmu.mk
    // while reading them.
    return "FMU_NAME = " + name + includeLine;
}

std::string byteArrayHeader(const std::string& arrayName, std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "unsigned char " + arrayName + "[] = {";
    out.reserve(out.size() + bytes.size() * 6 + arrayName.size() + 40);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte such as 0xe9 could be a negative char, and the shift below would
        // index before the start of `digits`.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += i == 0 ? "0x" : ", 0x";
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    out += "};\n\nunsigned int " + arrayName + "_len = " + std::to_string(bytes.size()) + ";";
    return out;
}

std::string quotedPath(const std::filesystem::path& path)
{
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void writeTemplateFile(const std::filesystem::path& path, std::string_view bytes)
{
    // O_NOFOLLOW: a link planted at a target path must not redirect the write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw FmuError("Failed to create " + quotedPath(path) + ": " + systemText(errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`. Empty input skips it
    // and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close, which may overwrite errno.
            const int code = errno;
            ::close(fd);
            throw FmuError("Failed to write " + quotedPath(path) + ": " + systemText(code));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    if (::close(fd) != 0)
        throw FmuError("Failed to write " + quotedPath(path) + ": " + systemText(errno));
}

void writeMakefile(const std::filesystem::path& path, const std::string& name, const std::string& includeLine)
{
    writeTemplateFile(path, fmuMakefile(name, includeLine));
}

void writeByteArrayHeader(const std::filesystem::path& path, const std::string& arrayName, std::string_view bytes)
{
    writeTemplateFile(path, byteArrayHeader(arrayName, bytes));
}
