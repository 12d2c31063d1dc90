#pragma once
// The inside of a report file writer: one subclass per kind of file. Files are written under
// temporary names (the final name + ".part") and renamed by the writer once complete.

#include <QString>
#include <QStringList>

#include <memory>

#include "printing/ReportExporter.h"

class ReportFileWriter::Impl
{
  public:
    explicit Impl(QString path) : path_(std::move(path)) {}
    virtual ~Impl() = default;
    // Both throw AppException on failure.
    virtual void addPage(PreparedPage page) = 0;
    virtual void finish() = 0;

    // The final names and their temporary names, filled as files are started.
    QStringList finals;
    QStringList temps;
    bool renamed = false; // the files carry their final names

  protected:
    // Registers a file to be written and answers its temporary name.
    QString startFile(const QString &finalName)
    {
        finals << finalName;
        temps << finalName + QStringLiteral(".part");
        return temps.last();
    }
    const QString &path() const { return path_; }

  private:
    QString path_;
};

std::unique_ptr<ReportFileWriter::Impl> MakeSheetFileWriter(ReportFileKind kind,
                                                            const QString &path);
