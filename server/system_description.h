#ifndef ZORVEL_SERVER_SYSTEM_DESCRIPTION_H
#define ZORVEL_SERVER_SYSTEM_DESCRIPTION_H

// What the client learns of a model after its upload: the document's
// warnings, the analysis methods the model supports, the names of its
// variables and clocks (hidden ones included), its processes with their
// templates and bound parameters, and its Gantt charts. The writers write
// fields only; the caller writes the braces around them and sets the
// writer's `first` flag.

#include <vector>

class Process;
class System;
class json_writer;

namespace QUILL {
class Document;
struct error_t;
}

/// "warnings", "supportedMethods", "vars", "clocks", "procs", "gantt".
void writeSystemDescription(const QUILL::Document& document, const System& system, json_writer& writer);

/// "name", "templ", "args": the reference and constant parameters with
/// the arguments the compiler recorded for them.
void writeProcessJson(const Process& process, json_writer& writer);

/// The seven fields of the error's record, made without a text.
void writeErrorEntry(const QUILL::error_t& error, json_writer& writer);

/// A field holding an array of error entries, in list order.
void writeErrorEntries(const char* key, const std::vector<QUILL::error_t>& errors, json_writer& writer);

#endif
