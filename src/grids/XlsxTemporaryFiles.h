#pragma once
// The temporary files libxlsxwriter works in: the row file of a sheet written in constant-memory
// mode, and one file for each part of the package it assembles when the workbook is closed. The
// library closes them only on its way to success: a close that fails half-way (a full disk)
// frees the workbook but leaves them open, each holding a descriptor and, as its name is
// already gone, its space on the disk until the process ends. The library opens every one of
// them through lxw_tmpfile, a routine it lets a program replace; the program's own opens them as
// the library does and, while an XlsxTemporaryFiles watches on the thread, hands each to it, so
// that what the library leaves open is closed as soon as the workbook is done.

#include <cstdio>
#include <memory>
#include <vector>

class XlsxTemporaryFiles
{
  public:
    // Watches the temporary files libxlsxwriter opens on this thread from now on, until this
    // object ends; one made meanwhile watches instead, and hands back when it ends. Lives and
    // ends on the thread that made it.
    XlsxTemporaryFiles();
    // Closes every watched file the library has not closed, which gives back its descriptor and
    // its space at once. Ends once the workbook is closed: the library then uses none of them.
    ~XlsxTemporaryFiles();
    XlsxTemporaryFiles(const XlsxTemporaryFiles &) = delete;
    XlsxTemporaryFiles &operator=(const XlsxTemporaryFiles &) = delete;

    // A watched file: the stream the library got, over the file it asked for.
    struct File;
    // The stream the library gets for a file it opened while this object watches (the
    // program's lxw_tmpfile asks for it).
    std::FILE *watch(std::FILE *made);

  private:
    XlsxTemporaryFiles *outer_ = nullptr;
    std::vector<std::unique_ptr<File>> files_;
};
