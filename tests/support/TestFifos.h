#pragma once
// Named pipes (FIFOs) where a reader expects a file. A reader that opens one as a file waits in
// the open for a writer that never comes; at the end of a test (or when let go) each pipe is
// opened for writing once and closed, so that such a reader, the fault under test, reads the
// end of the pipe and its thread ends instead of holding the test process.

#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFifos
{
  public:
    TestFifos() = default;
    TestFifos(const TestFifos &) = delete;
    TestFifos &operator=(const TestFifos &) = delete;
    ~TestFifos() { letGo(); }

    // Makes a pipe at the path (nothing may stand there); answers the path, empty on failure.
    QString make(const QString &path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return {};
        paths_ << path;
        return path;
    }
    // A reader waiting in the open of a pipe goes on; one that comes later waits again.
    void letGo() const
    {
        for (const QString &path : paths_) {
            const int fd =
                ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }

  private:
    QStringList paths_;
};
