#pragma once
// Reading a stream of an OLE2 compound file (the container of an xls workbook) piece by piece
// from the file. Every sector number, chain and size is checked against the file before it is
// used; a damaged file raises AppException and nothing is read outside it. Memory stays at a
// few bytes per sector of the file, whatever the file declares.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

class CompoundStream
{
  public:
    // Opens the named stream (any case) of the compound file at `path`; `maxSize` bounds the
    // stream. Throws AppException when the file is no readable compound file or has no such
    // stream; answers false from found() when only the stream is missing.
    CompoundStream(const QString &path, const QStringList &names, qint64 maxSize);

    bool found() const { return size_ >= 0; }
    QString name() const { return name_; }
    qint64 size() const { return size_; }
    // Copies `length` bytes from `position` of the stream into `out`; false when they are not
    // all within the stream.
    bool read(qint64 position, char *out, qint64 length);
    // The bytes of the stream read so far.
    qint64 bytesRead() const { return bytesRead_; }

  private:
    struct Header;
    QByteArray readAt(qint64 offset, qint64 length);
    // Copies from the file through a window of it kept in memory: the records of a stream are
    // read a few bytes at a time.
    bool readFile(qint64 offset, char *out, qint64 length);
    QVector<quint32> chain(const QVector<quint32> &table, quint32 start, qint64 maxLength) const;
    QVector<quint32> readTable(const QVector<quint32> &sectors);
    void locate(const Header &header, const QStringList &names, qint64 maxSize);

    QFile file_;
    qint64 fileSize_ = 0;
    int sectorShift_ = 9;
    qint64 sectorCount_ = 0; // sectors that lie (at least partly) within the file
    QString name_;
    qint64 size_ = -1;
    int pieceSize_ = 512;    // bytes of one piece of the stream: a sector or a mini sector
    QVector<qint64> pieces_; // file offset of each piece of the stream
    static constexpr qint64 WindowBytes = 8 * 1024;
    QByteArray window_; // the bytes of the file from windowStart_
    qint64 windowStart_ = 0;
    qint64 bytesRead_ = 0;
};
