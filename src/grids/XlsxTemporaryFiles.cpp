#include "grids/XlsxTemporaryFiles.h"

extern "C" {
#include <xlsxwriter/third_party/tmpfileplus.h> // a C header without C++ guards
}

#include <cerrno>

#include <stdio.h>
#include <unistd.h>

struct XlsxTemporaryFiles::File {
    std::FILE *made = nullptr;   // the file as the library's routine made it
    int descriptor = -1;         // read and written directly; `made` buffers nothing
    std::FILE *stream = nullptr; // what the library got
    bool open = true;
};

namespace
{

thread_local XlsxTemporaryFiles *watching = nullptr;

using File = XlsxTemporaryFiles::File;

ssize_t readFile(void *cookie, char *buffer, size_t size)
{
    const int descriptor = static_cast<File *>(cookie)->descriptor;
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Answers the bytes written; fewer than asked mark the stream failed, with the reason in errno,
// as a write of the library's own file would.
ssize_t writeFile(void *cookie, const char *buffer, size_t size)
{
    const int descriptor = static_cast<File *>(cookie)->descriptor;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(descriptor, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

int seekFile(void *cookie, off64_t *offset, int whence)
{
    const off64_t at = ::lseek(static_cast<File *>(cookie)->descriptor, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int closeFile(void *cookie)
{
    auto *file = static_cast<File *>(cookie);
    file->open = false;
    return std::fclose(file->made);
}

} // namespace

// libxlsxwriter's routine for its temporary files, in the program's place: made as the library
// makes them (in its tmpdir, the name removed at once), and watched where a watcher asks.
extern "C" FILE *lxw_tmpfile(char *tmpdir)
{
    std::FILE *made = tmpfileplus(tmpdir, nullptr, nullptr, 0);
    return made && watching ? watching->watch(made) : made;
}

XlsxTemporaryFiles::XlsxTemporaryFiles() : outer_(watching)
{
    watching = this;
}

XlsxTemporaryFiles::~XlsxTemporaryFiles()
{
    for (const auto &file : files_)
        if (file->open)
            std::fclose(file->stream);
    watching = outer_;
}

std::FILE *XlsxTemporaryFiles::watch(std::FILE *made)
{
    auto file = std::make_unique<File>();
    file->made = made;
    file->descriptor = fileno(made);
    file->stream = fopencookie(file.get(), "w+", {readFile, writeFile, seekFile, closeFile});
    if (!file->stream) {
        std::fclose(made);
        return nullptr;
    }
    files_.push_back(std::move(file));
    return files_.back()->stream;
}
