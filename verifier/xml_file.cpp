/*
 * Opens a file with stdio and hands libxml2 two callbacks that do its writing and closing, so
 * failures land in a heap-held record whose address stays fixed for the callbacks.
 */
#include "verifier/xml_file.h"

#include <cerrno>

XmlFile::XmlFile(const char* fileName): sink{std::make_unique<Sink>()}
{
    errno = 0;
    sink->file = std::fopen(fileName, "wb");
    if (sink->file == nullptr) {
        sink->error = errno;
        return;
    }
    xmlOutputBufferPtr output = xmlOutputBufferCreateIO(&XmlFile::write, &XmlFile::closeFile, sink.get(), nullptr);
    if (output == nullptr) {
        // There is no output buffer to run the closing callback, so the file is closed directly.
        std::fclose(sink->file);
        sink->file = nullptr;
        return;
    }
    textWriter = xmlNewTextWriter(output);
    if (textWriter == nullptr)
        xmlOutputBufferClose(output);  // closes the file through the callback
}

XmlFile::~XmlFile() { close(); }

bool XmlFile::close()
{
    if (textWriter == nullptr)
        return false;
    xmlFreeTextWriter(textWriter);
    // Cleared so that a second call, such as the destructor's after an explicit close, frees
    // nothing and answers false.
    textWriter = nullptr;
    return !sink->failed;
}

int XmlFile::write(void* context, const char* bytes, int length)
{
    auto* sink = static_cast<Sink*>(context);
    if (length <= 0)
        return 0;
    errno = 0;
    if (sink->file == nullptr || std::fwrite(bytes, 1, static_cast<size_t>(length), sink->file) != static_cast<size_t>(length)) {
        // Only the first failure sets the error number; a later one would hide the original cause.
        if (!sink->failed)
            sink->error = errno;
        sink->failed = true;
        return -1;
    }
    return length;
}

int XmlFile::closeFile(void* context)
{
    auto* sink = static_cast<Sink*>(context);
    if (sink->file == nullptr)
        return 0;
    errno = 0;
    const int result = std::fclose(sink->file);
    sink->file = nullptr;
    if (result != 0) {
        if (!sink->failed)
            sink->error = errno;
        sink->failed = true;
        return -1;
    }
    return 0;
}
