/*
 * Passes each character of a stream on to a C file and reports failures in the stream buffer's
 * terms.
 */
#include "base/file_stream_buffer.h"

namespace io {

FileStreamBuffer::~FileStreamBuffer()
{
    std::fflush(file);
}

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c)
{
    // There is no character to write; any value but eof means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    return std::fputc(traits_type::to_char_type(c), file);
}

int FileStreamBuffer::sync()
{
    return std::fflush(file) == 0 ? 0 : -1;
}

}  // namespace io
