#ifndef ZORVEL_BASE_FILE_STREAM_BUFFER_H
#define ZORVEL_BASE_FILE_STREAM_BUFFER_H

#include <cstdio>
#include <streambuf>

namespace io {

/// Unbuffered stream buffer over a C FILE*, so that printers written for
/// std::ostream also write to files. It does not own the file: destruction
/// flushes it and leaves it open.
class FileStreamBuffer : public std::streambuf
{
public:
    explicit FileStreamBuffer(std::FILE* file): file{file} {}
    ~FileStreamBuffer() override;

    FileStreamBuffer(const FileStreamBuffer&) = delete;
    FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;

protected:
    /// Writes c with fputc; its result (c, or EOF on failure) is the answer.
    int_type overflow(int_type c) override;
    /// Lets std::flush reach the file.
    int sync() override;

private:
    std::FILE* file;
};

}  // namespace io

#endif
