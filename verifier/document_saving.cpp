/*
 * Derives the name of an observer query file, opens that file early and later fills it with one
 * leads-to property. An ObserverQueryFile owns its handle from construction until write closes it,
 * so write may be called only once per object.
 */
#include "verifier/document_saving.h"

#include "base/resources.h"
#include "verifier/diagnostics.h"

#include <cerrno>
#include <filesystem>

std::string observerQueryFileName(const std::string& documentName)
{
    const std::string::size_type at = documentName.rfind(".xml");
    if (at == std::string::npos)
        return documentName + ".q";
    // "a.xml" becomes "a.q", and whatever follows the suffix is kept: "a.xml.bak" becomes
    // "a.q.bak".
    return documentName.substr(0, at) + ".q" + documentName.substr(at + 4);
}

ObserverQueryFile::ObserverQueryFile(std::string name): name{std::move(name)}
{
    file = std::fopen(this->name.c_str(), "w");
    if (file == nullptr)
        fatalFileError("Failed to create ", std::filesystem::path{this->name}, ": ", base::systemErrorText(errno));
}

ObserverQueryFile::~ObserverQueryFile()
{
    if (file != nullptr)
        std::fclose(file);
}

void ObserverQueryFile::write(const std::string& observer)
{
    const std::string text = "/*\nThe observer TA is satisfied.\n"
                             "This is equivalent to \"The LSC scenario is satisfied\".\n*/\n" +
                             observer + ".lmin --> " + observer + ".lmax\n";
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered text may reach the disk only on closing, so the result of fclose counts as much as
    // that of fwrite.
    const bool closed = std::fclose(file) == 0;
    // Tells the destructor that the handle is already closed.
    file = nullptr;
    if (!written || !closed)
        fatalFileError("Failed to write ", std::filesystem::path{name}, ": ", base::systemErrorText(errno));
}
