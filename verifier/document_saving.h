#ifndef ZORVEL_VERIFIER_DOCUMENT_SAVING_H
#define ZORVEL_VERIFIER_DOCUMENT_SAVING_H

// Saving what the translation of a live sequence chart added to the model:
// beside the document named by --save-document, a query file holding the one
// property that says the chart's scenario is satisfied (the observer process
// reaches its location lmax from lmin).

#include <cstdio>
#include <string>

/// The observer query file for a document saved as `documentName`: the name
/// with its last ".xml" replaced by ".q", or with ".q" appended when it holds
/// no ".xml". Never the document's own name.
std::string observerQueryFileName(const std::string& documentName);

/// The observer query file, created (or emptied) before the document is
/// written so that a name that cannot be used stops the run before anything
/// is saved. Ends the process with "Failed to create " and the quoted name on failure.
class ObserverQueryFile
{
public:
    explicit ObserverQueryFile(std::string name);
    ObserverQueryFile(const ObserverQueryFile&) = delete;
    ObserverQueryFile& operator=(const ObserverQueryFile&) = delete;
    ~ObserverQueryFile();

    /// Writes the comment and the property for the observer process; ends
    /// the process with "Failed to write " and the quoted name when the file cannot be written.
    void write(const std::string& observer);

    const std::string& fileName() const { return name; }

private:
    std::string name;
    std::FILE* file{nullptr};
};

#endif
