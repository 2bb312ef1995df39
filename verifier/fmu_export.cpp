/*
 * Exports a model as the source tree of an FMU, led by a dialogue on the given streams. exportFmu
 * asks for a name, lists the system's variables into a table, checks the chosen inputs and outputs
 * against it, and only then writes files. The directory tree comes first, since the model
 * description, the bindings and the model's bytes are written into it afterwards. Helpers report
 * trouble by throwing FmuError, which exportFmu turns into a message and the result 1.
 */
#include "verifier/fmu_export.h"

#include "system/system.h"
#include "system/variable.h"
#include "verifier/fmu_templates.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// "%f" gives six decimals, so 0.5 becomes "0.500000".
std::string startText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Runs of blanks count as one separator, and an empty line gives no words, which means that no
// variables are chosen.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream words{line};
    std::vector<std::string> out;
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

/// A missing answer (input ended early) reads as an empty line.
std::string readLine(std::istream& in)
{
    std::string line;
    if (!std::getline(in, line))
        line.clear();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Other answers count as no, including "Yes" with a capital and the empty line that stands for
// ended input.
bool isYes(const std::string& answer)
{
    return answer == "y" || answer == "Y" || answer == "yes";
}

// The table is keyed by the variable's own name, so entering the same name again overwrites the
// earlier entry.
void enter(FmuVariableTable& table, FmuVariable variable)
{
    std::string key = variable.name;
    table[key] = std::move(variable);
}

}  // namespace

// Fills the table and prints the listing in the same pass, so that what the user sees is what the
// chosen names are checked against.
void listFmuVariables(const System& system, FmuVariableTable& table, std::ostream& listing)
{
    for (const Variable* variable : system.stateVariables) {
        // The list also holds the doubles and meta variables; only the
        // integers of the state are offered here.
        if (!dynamic_cast<const StateVariable*>(variable) && !dynamic_cast<const StateBitVariable*>(variable))
            continue;
        const std::string& name = variable->getName();
        // The range alone decides the type: an integer declared as int[0,1] is also offered as a
        // bool, with initial value 1 written as "fmi2True".
        if (variable->getMin() == 0 && variable->getMax() == 1) {
            listing << "\t bool " << name << "\n";
            enter(table, {name, "Boolean", "", variable->getInitial() == 1 ? "fmi2True" : "fmi2False"});
        } else {
            listing << "\t int[" << variable->getMin() << "," << variable->getMax() << "] " << name << "\n";
            enter(table, {name, "Integer", "", std::to_string(variable->getInitial())});
        }
    }
    for (const Variable* variable : system.doubleVariables) {
        listing << "\t double " << variable->getName() << "\n";
        enter(table, {variable->getName(), "Real", "", startText(variable->getFPInitial())});
    }
    // Clock 0 is the reference clock, not a variable of the model.
    for (std::size_t i = 1; i < system.zoneClocks.size(); ++i) {
        const ClockVariable* clock = system.zoneClocks[i];
        listing << "\t clock " << clock->getName() << "\n";
        enter(table, {clock->getName(), "Real", "variability=\"continuous\"", startText(clock->getFPInitial())});
    }
}

// Creates one level only, so the parent has to exist already. The status is taken without
// following links, which is how a link is told from a real directory.
void ensureDirectory(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::directory)
        return;
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
        // create_directory also answers false, without an error, when the directory has appeared
        // in the meantime; only a real error is thrown. A path whose status could not be read
        // comes here too, so that the attempt supplies the reason.
        if (!fs::create_directory(path, error) && error)
            throw FmuError("Failed to create " + quotedPath(path) + ": " + error.message());
        return;
    }
    // Writing through a link or over a file would put the tree somewhere else.
    const char* what = status.type() == fs::file_type::symlink ? "a symbolic link is in the way"
                                                                : "something other than a directory is in the way";
    throw FmuError("Failed to create " + quotedPath(path) + ": " + what);
}

void ensureFolder(const fs::path& folder)
{
    // The folder is the user's own: a link to a directory serves.
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::directory)
        return;
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none)
        throw FmuError("Failed to create " + quotedPath(folder) + ": something other than a directory is in the way");
    // The status query reports a missing folder through the same variable, so the old code is
    // cleared before creation. Missing parents are created as well.
    error.clear();
    if (!fs::create_directories(folder, error) && error)
        throw FmuError("Failed to create " + quotedPath(folder) + ": " + error.message());
}

void writeFmuSourceTree(const fs::path& folder, const std::string& name, const std::string& guid)
{
    const fs::path src = folder / "src";
    const fs::path sources = src / "sources";
    // Parents come before children, because ensureDirectory does not create missing parents. Only
    // the outer folder may be a link; the directories below it may not.
    ensureFolder(folder);
    ensureDirectory(src);
    ensureDirectory(src / "documentation");
    ensureDirectory(sources);
    for (const FmuTemplate& file : fmuSourceTemplates())
        writeTemplateFile(sources / file.fileName, file.bytes);
    writeTemplateFile(sources / (name + ".c"), fmuBridgeSource());
    std::error_code error;
    // The execute bits are added to whatever permissions the file has, so this has to follow the
    // writing of the templates. The error is collected but not acted on: the export goes on
    // without the bits.
    fs::permissions(sources / "build_fmu", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
    writeTemplateFile(src / "model.png", fmuIcon());
    writeTemplateFile(sources / "defines.h", fmuDefines(name, guid));
    writeMakefile(sources / "makefile", name, "\ninclude fmu.mk");
    writeMakefile(folder / "makefile", name, "\ninclude ../fmus.mk");
    writeTemplateFile(src / "documentation" / "_main.html", "\n");
}

// Gives a fresh random UUID in its usual 36-character text form, so two exports of the same model
// carry different identifiers.
std::string makeFmuGuid()
{
    boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

int exportFmu(const fs::path& location, const System& system, const std::string& modelFile, std::istream& in,
              std::ostream& out, std::ostream& err)
{
    // Flushing the dialogue first keeps the message behind the prompts that led to it when both
    // streams share a terminal.
    auto fail = [&](const std::string& message) {
        out.flush();
        err << message << std::endl;
        return 1;
    };
    try {
        out << "Enter name (no spaces or special characters allowed) " << std::endl;
        const std::string name = readLine(in);
        // Checked before the name becomes part of a path: appending an absolute name such as "/x"
        // to the location would replace the location altogether.
        if (!isFmuName(name))
            return fail("Invalid FMU name " + quotedPath(name) +
                        ": use letters, digits and \"_\", not starting with a digit");
        const fs::path folder = location / name;

        out << "Variables available: " << std::endl;
        FmuVariableTable table;
        listFmuVariables(system, table, out);
        out << "\n";

        FmuInterface chosen;
        out << "Input in a space-separated list the input-variables" << std::endl;
        chosen.inputs = wordsOf(readLine(in));
        out << "\n\n";
        out << "Input in a space-separated list the output variables" << std::endl;
        chosen.outputs = wordsOf(readLine(in));
        // Both lists are checked before the first file is written, so a mistyped name leaves the
        // folder untouched.
        for (const auto* words : {&chosen.inputs, &chosen.outputs})
            if (const std::string* unknown = unknownFmuVariable(table, *words))
                return fail("Unknown variable '" + *unknown + "'");

        out << "\ninput : " << joined(chosen.inputs) << "\noutput : " << joined(chosen.outputs) << std::endl;
        out << "\n Writing to folder " << quotedPath(folder) << std::endl;

        // Drawn once and passed on, because defines.h and modelDescription.xml have to carry the
        // same identifier.
        const std::string guid = makeFmuGuid();
        // Asked before the tree is written, since afterwards the directory exists in any case.
        if (fs::is_directory(fs::symlink_status(folder / "src")))
            err << "Replacing the files of an earlier export in " << quotedPath(folder / "src") << std::endl;
        writeFmuSourceTree(folder, name, guid);

        out << "Expose label-output : Y/N" << std::endl;
        chosen.outputLabel = isYes(readLine(in));
        out << "Expose label-input : Y/N" << std::endl;
        chosen.inputLabel = isYes(readLine(in));
        // Waits for both label answers, which belong to the chosen interface just as the variable
        // lists do.
        writeTemplateFile(folder / "src" / "modelDescription.xml", fmuModelDescription(name, guid, table, chosen));
        writeByteArrayHeader(folder / "src" / "sources" / "bindings.h", "__bindings_h", fmuBindings(chosen));

        // Opened in binary mode so that the embedded bytes match the file, with no line-end
        // conversion.
        std::ifstream model{modelFile, std::ios::binary};
        if (!model) {
            const int code = errno;
            return fail("Failed to open file " + modelFile + ": " + std::strerror(code));
        }
        std::ostringstream bytes;
        bytes << model.rdbuf();
        if (model.bad())
            return fail("Failed to read file " + modelFile + ": " + std::strerror(errno));
        writeByteArrayHeader(folder / "src" / "sources" / "model.h", "__model_h", bytes.str());

        out << "\n\n DONE" << std::endl;
        // A failed stream stays failed, so this one test covers the earlier prompts and listings
        // too. The files have been written by then, but the result is still 1.
        if (!out)
            return fail("Failed to write to standard output");
        return 0;
    } catch (const FmuError& error) {
        return fail(error.what());
    }
}
