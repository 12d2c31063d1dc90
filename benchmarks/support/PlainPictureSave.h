#pragma once
// The reference of the save with pictures: a plain program that saves a claim with picture
// attachments as the save engine does. Before the transaction, a note of its work folder (a file
// made exclusively, flushed with its folder and the folder above), the work folder made by
// mkdtemp in the attachment folder with a folder for the files, each picture copied in through a
// fixed buffer and its smaller pictures written beside it (the upload copy fitted into 800 x 800,
// then from it the three squares of the large, small and medium sizes, each read, scaled and
// written by Qt's image classes as any Qt program does it, into a temporary file renamed over
// its name), and then every file flushed (their writing started first), their folder and the
// attachment folder. In the transaction of the claim's rows (PlainClaimWriter), a key and a row
// of aa_picfile per picture, then the list of files and rows written, flushed and renamed, and
// its folder flushed. After the commit, each file renamed into the attachment folder, that folder
// flushed, the work folder and the note removed.

#include "support/BareSqlite.h"
#include "support/PlainClaimWriter.h"
#include "support/PlainNumbering.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One picture attachment as the plain program holds it.
struct PlainPicture {
    QByteArray storedName, sourcePath, userName, fileType, fileSize, opDate;
    int operatorId = 0;
};

class PlainPictureSave
{
  public:
    // The office's sizes of the large, small and medium pictures (those a new program folder has).
    static constexpr int LargeEdge = 256, SmallEdge = 64, MediumEdge = 90;

    PlainPictureSave(PlainClaimWriter &writer, const QString &programFolder)
        : writer_(writer), attachments_(QFile::encodeName(programFolder) + "/MyFile"),
          notes_(QFile::encodeName(programFolder) + "/plain-notes")
    {
    }
    ~PlainPictureSave() { sqlite3_finalize(insert_); }
    PlainPictureSave(const PlainPictureSave &) = delete;
    PlainPictureSave &operator=(const PlainPictureSave &) = delete;

    // Saves the claim with the pictures; answers its key.
    qint64 save(const std::vector<PlainPicture> &pictures)
    {
        const std::string note = writeNote();
        std::string staging = attachments_.toStdString() + "/.staging-plainXXXXXX";
        if (!::mkdtemp(staging.data()))
            fail("mkdtemp", staging);
        const std::string files = staging + "/files";
        if (::mkdir(files.c_str(), 0700) != 0)
            fail("mkdir", files);
        std::vector<std::string> names;
        for (const PlainPicture &picture : pictures) {
            const std::string name = picture.storedName.toStdString();
            copyFile(picture.sourcePath.constData(), files + "/" + name);
            writeSmallerPictures(files, name);
            for (const char *prefix : {"", "u_", "l_", "s_", "m_"})
                names.push_back(prefix + name);
        }
        flushFiles(files, names);
        flushPath(attachments_.toStdString());
        const qint64 saleId = writer_.write([&](BareDb &bare, PlainBillSteps &steps, qint64 id) {
            std::string rows;
            for (const PlainPicture &picture : pictures) {
                const qint64 key = steps.reserveKeys("aa_picfile", 1);
                insertRow(bare, picture, id, key);
                rows += (rows.empty() ? "" : ",") + std::to_string(key);
            }
            writeList(staging, names, rows);
        });
        const std::string placed = attachments_.toStdString() + "/";
        for (const std::string &name : names)
            if (::rename((files + "/" + name).c_str(), (placed + name).c_str()) != 0)
                fail("rename", name);
        flushPath(attachments_.toStdString());
        removeTree(staging);
        ::unlink(note.c_str());
        ::rmdir(notes_.constData());
        return saleId;
    }

  private:
    [[noreturn]] static void fail(const char *what, const std::string &path)
    {
        qFatal("plain program: %s %s: %s", what, path.c_str(), std::strerror(errno));
    }

    static void flushFd(int fd, const std::string &path)
    {
        if (fd < 0 || ::fsync(fd) != 0)
            fail("fsync", path);
    }
    static void flushPath(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        flushFd(fd, path);
        ::close(fd);
    }

    // The note of the work folder, on the disk with its folder's name before the folder is made.
    std::string writeNote()
    {
        ::mkdir(notes_.constData(), 0700);
        const std::string path = notes_.toStdString() + "/staging-" + std::to_string(++notesMade_);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, attachments_.constData(), size_t(attachments_.size())) < 0)
            fail("note", path);
        flushFd(fd, path);
        ::close(fd);
        flushPath(notes_.toStdString());
        flushPath(notes_.toStdString() + "/..");
        return path;
    }

    static void copyFile(const char *from, const std::string &to)
    {
        const int in = ::open(from, O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (in < 0 || out < 0)
            fail("copy", to);
        static char buffer[1 << 16];
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
            if (::write(out, buffer, size_t(n)) != n)
                fail("write", to);
        ::close(in);
        if (::close(out) != 0)
            fail("close", to);
    }

    static QImage readPicture(const std::string &path)
    {
        QImageReader reader(QString::fromStdString(path));
        reader.setAutoTransform(false);
        return reader.read();
    }

    // The picture fitted into a square of the edge (never enlarged), drawn smoothly into a 32-bit
    // ARGB picture of the resolution and written as JPEG with the writer's defaults.
    static void writeFitted(const QImage &picture, double dpiX, double dpiY, int edge,
                            const std::string &path)
    {
        const qint64 w = picture.width(), h = picture.height();
        QSize fitted{int(w), int(h)};
        if (w > edge || h > edge)
            fitted = w > h ? QSize(edge, int(h * edge / w)) : QSize(int(w * edge / h), edge);
        QImage scaled = picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
        scaled.setDotsPerMeterX(qRound(float(dpiX) / 0.0254));
        scaled.setDotsPerMeterY(qRound(float(dpiY) / 0.0254));
        const std::string temporary = path + ".part";
        QFile file(QString::fromStdString(temporary));
        if (!file.open(QIODevice::WriteOnly) || !QImageWriter(&file, "jpeg").write(scaled))
            fail("image", path);
        file.close();
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            fail("rename", path);
    }

    // Any smaller pictures of an earlier picture of the name go first.
    static void writeSmallerPictures(const std::string &folder, const std::string &name)
    {
        for (const char *prefix : {"u_", "l_", "s_", "m_"})
            ::unlink((folder + "/" + prefix + name).c_str());
        QImage picture = readPicture(folder + "/" + name);
        const double dpiX = picture.dotsPerMeterX() * 0.0254;
        const double dpiY = picture.dotsPerMeterY() * 0.0254;
        writeFitted(picture, dpiX, dpiY, 800, folder + "/u_" + name);
        picture = readPicture(folder + "/u_" + name);
        const std::pair<const char *, int> smaller[] = {
            {"l_", LargeEdge}, {"s_", SmallEdge}, {"m_", MediumEdge}};
        for (const auto &[prefix, edge] : smaller)
            writeFitted(picture, dpiX, dpiY, edge, folder + "/" + prefix + name);
    }

    // Every file's writing started, then each flushed, then their folder.
    static void flushFiles(const std::string &folder, const std::vector<std::string> &names)
    {
        for (const std::string &name : names) {
            const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(fd);
        }
        for (const std::string &name : names)
            flushPath(folder + "/" + name);
        flushPath(folder);
    }

    void insertRow(BareDb &bare, const PlainPicture &p, qint64 saleId, qint64 key)
    {
        if (!insert_)
            insert_ = bare.prepare(
                "insert into aa_picfile(opid,opdate,referbilltype,defaultflag,bm,username,"
                "filename,remark,filetype,filesize,filepath,dfileuid,upstatus,showflag,"
                "refermasterid,referdetailid,picfileid)values(?,?,2,-1,0,?,?,'',?,?,?,'',0,1,?,?,"
                "?)");
        sqlite3_bind_int(insert_, 1, p.operatorId);
        PlainBindText(insert_, 2, p.opDate);
        PlainBindText(insert_, 3, p.userName);
        PlainBindText(insert_, 4, p.storedName);
        PlainBindText(insert_, 5, p.fileType);
        PlainBindText(insert_, 6, p.fileSize);
        PlainBindText(insert_, 7, p.sourcePath);
        sqlite3_bind_int64(insert_, 8, saleId);
        sqlite3_bind_int64(insert_, 9, saleId);
        sqlite3_bind_int64(insert_, 10, key);
        PlainStepDone(insert_);
    }

    // The list of the staged files and of the rows they belong to, on the disk with its name.
    static void writeList(const std::string &staging, const std::vector<std::string> &names,
                          const std::string &rows)
    {
        std::string list = "{\"files\":[";
        for (size_t i = 0; i < names.size(); ++i)
            list += (i ? ",\"" : "\"") + names[i] + "\"";
        list += "],\"remove\":[],\"rows\":[" + rows + "]}";
        const std::string temporary = staging + "/list.json.part";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, list.data(), list.size()) != ssize_t(list.size()))
            fail("list", temporary);
        flushFd(fd, temporary);
        ::close(fd);
        if (::rename(temporary.c_str(), (staging + "/list.json").c_str()) != 0)
            fail("rename", temporary);
        flushPath(staging);
    }

    static void removeTree(const std::string &folder)
    {
        if (DIR *dir = ::opendir(folder.c_str())) {
            while (const dirent *entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string path = folder + "/" + name;
                if (entry->d_type == DT_DIR)
                    removeTree(path);
                else
                    ::unlink(path.c_str());
            }
            ::closedir(dir);
        }
        ::rmdir(folder.c_str());
    }

    PlainClaimWriter &writer_;
    QByteArray attachments_;
    QByteArray notes_;
    int notesMade_ = 0;
    sqlite3_stmt *insert_ = nullptr;
};
