#ifndef ZORVEL_VERIFIER_FMU_EXPORT_H
#define ZORVEL_VERIFIER_FMU_EXPORT_H

// The FMU export of the verifier (-G dir): a short dialogue that lists the
// compiled system's variables, reads the FMU name, the input and output
// variables and whether to expose the synchronisation labels (one line each
// from `in`), then writes the FMU source tree under dir/<name>. The folder
// dir/<name> is made with any missing parents; its src tree is made as real
// directories only.
//
// The name must be a C identifier: it becomes a directory, a file name, a
// make variable and a preprocessor token. Any failure is reported on `err`
// with a clear message and gives status 1; "DONE" is printed only when every
// file was written.

#include "verifier/fmu_files.h"

#include <filesystem>
#include <iosfwd>
#include <string>

class System;

/// The variables of `system` offered for export, in listing order: static
/// integers (a [0,1] range is a bool; meta variables are left out), doubles,
/// then the zone clocks after the reference clock (the global time first). Writes one "\t kind name\n" line per variable to
/// `listing` and enters each into `table`.
void listFmuVariables(const System& system, FmuVariableTable& table, std::ostream& listing);

/// Creates the one directory `path` when nothing is there. An existing
/// directory is kept; a symbolic link, a file or anything else is refused.
/// Throws FmuError.
void ensureDirectory(const std::filesystem::path& path);

/// Makes `folder` and its missing parents; an existing directory, or a link
/// to one, is kept, anything else is refused. Throws FmuError.
void ensureFolder(const std::filesystem::path& folder);

/// `folder` itself, src, src/documentation and src/sources under it, the fixed
/// templates, the bridge source, the icon, defines.h, both makefiles and
/// _main.html. Throws FmuError.
void writeFmuSourceTree(const std::filesystem::path& folder, const std::string& name, const std::string& guid);

/// A random version-4 UUID in lower case, 8-4-4-4-12.
std::string makeFmuGuid();

/// The whole export; returns the process status (0, or 1 after a message on `err`).
int exportFmu(const std::filesystem::path& location, const System& system, const std::string& modelFile,
              std::istream& in, std::ostream& out, std::ostream& err);

#endif
