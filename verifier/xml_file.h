#ifndef ZORVEL_VERIFIER_XML_FILE_H
#define ZORVEL_VERIFIER_XML_FILE_H

// A libxml2 text writer over a file whose every write and whose closing are
// watched. A writer made by file name keeps failures of its last buffered
// writes and of closing the file to itself (freeing it answers nothing), so a
// full disk would go unnoticed; here the bytes pass through callbacks that
// record any short write, and close() reports it.

#include <libxml/xmlwriter.h>

#include <cstdio>
#include <memory>

class XmlFile
{
public:
    /// Creates (or replaces) the file and makes the text writer over it;
    /// writer() is null when either fails.
    explicit XmlFile(const char* fileName);
    XmlFile(const XmlFile&) = delete;
    XmlFile& operator=(const XmlFile&) = delete;
    /// Closes the file when close() was not called.
    ~XmlFile();

    xmlTextWriterPtr writer() const { return textWriter; }
    /// Frees the writer, which flushes and closes the file. False when there
    /// was no writer, or a write or the closing failed.
    bool close();
    /// The system's error number of the first failure (opening, a write or
    /// the closing); 0 when there was none or it is not known.
    int error() const { return sink->error; }

private:
    struct Sink
    {
        std::FILE* file = nullptr;
        bool failed = false;
        int error = 0;
    };
    static int write(void* context, const char* bytes, int length);
    static int closeFile(void* context);

    std::unique_ptr<Sink> sink;
    xmlTextWriterPtr textWriter = nullptr;
};

#endif
