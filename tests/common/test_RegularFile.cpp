// Opening the files of fixed names for reading: regular files only, and never an open that waits.

#include "ChildProcess.h"

#include "common/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A socket bound to the path (the descriptor stays open for the test's length).
bool makeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    return ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool makeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("[A]\nx=1\n") == 8;
}

// Each kind of name, opened in a child that is killed should the open wait: only a regular
// file, directly or through a link, is opened and read; nothing else is opened at all.
TEST(RegularFile, OnlyRegularFilesAreOpenedAndNoOpenWaits)
{
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(name); };
    struct Case {
        const char *name;
        std::function<bool()> make;
        FileOpening expected;
    };
    const Case cases[] = {
        {"file", [&] { return makeFile(at("file")); }, FileOpening::Opened},
        {"link to a file", [&] { return QFile::link(at("file"), at("link to a file")); },
         FileOpening::Opened},
        {"missing", [] { return true; }, FileOpening::Missing},
        {"link to nothing", [&] { return QFile::link(at("nothing"), at("link to nothing")); },
         FileOpening::Missing},
        {"pipe", [&] { return makePipe(at("pipe")); }, FileOpening::NotRegular},
        {"link to a pipe", [&] { return QFile::link(at("pipe"), at("link to a pipe")); },
         FileOpening::NotRegular},
        {"folder", [&] { return QDir(dir.path()).mkdir("folder"); }, FileOpening::NotRegular},
        {"socket", [&] { return makeSocket(at("socket")); }, FileOpening::NotRegular},
        {"link to a device", [&] { return QFile::link("/dev/zero", at("link to a device")); },
         FileOpening::NotRegular},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        const QString path = at(c.name);
        EXPECT_EQ(IsRegularFile(path), c.expected == FileOpening::Opened);
        const ChildOutcome outcome = RunInChild(
            [&] {
                QFile file(path);
                const FileOpening opening = OpenRegularFile(file);
                if (opening != c.expected)
                    return 1;
                if (opening != FileOpening::Opened)
                    return file.isOpen() ? 2 : 0;
                return file.readAll() == "[A]\nx=1\n" ? 0 : 3;
            },
            {.wallSeconds = 20});
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0) << "1: another answer, 2: left open, 3: read wrong";
    }
}

} // namespace
