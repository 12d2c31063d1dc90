/*
 * Runs local mail, FTP and cloud drive servers as Python child processes and reads back what they
 * received from files in a temporary folder. A server reports its port as the first line of its
 * standard output, and the ScriptServer constructor waits for that line, so the port is settled
 * once it returns. The wrappers prepare folders and arguments first, then start the server. Their
 * readers open the files anew at each call and so show what has been written up to then.
 */
#include "DeliveryServers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{

QString script(const QString &name)
{
    return QStringLiteral(QV_SOURCE_DIR "/tests/support/delivery/") + name;
}

QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    // Blank lines, such as the piece after the last newline, are skipped. A line that does not
    // parse as an object still counts, as an empty object.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

} // namespace

ScriptServer::ScriptServer(const QString &scriptPath, const QStringList &arguments,
                           const QString &errorLog)
{
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Kept out of standard output, where the port line is expected, and in a file that can be
    // quoted when no port comes.
    process_.setStandardErrorFile(errorLog);
    // Debian's Python, where the packages of the servers are installed.
    process_.start(QStringLiteral("/usr/bin/python3"), QStringList{scriptPath} + arguments);
    if (!process_.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << scriptPath.toStdString();
        return;
    }
    // Output may arrive in pieces, so this repeats until a whole line is there. It gives up when
    // 15 seconds pass without new output or the process ends.
    while (!process_.canReadLine() && process_.waitForReadyRead(15000)) {
    }
    // An empty line, text that is no number and a value of 0 all give port 0, so a timeout and an
    // early exit meet in the one check below.
    port_ = quint16(process_.readLine().trimmed().toUInt());
    if (port_ == 0)
        ADD_FAILURE() << "server did not start: " << scriptPath.toStdString() << "\n"
                      <<
            [&] {
                QFile log(errorLog);
                return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
            }();
}

ScriptServer::~ScriptServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Gives a port that refuses connections: the socket is bound but does not listen, and holding it
// open keeps the port from being handed to another server. Later calls return the same port.
quint16 ClosedLocalPort()
{
    // Its descriptor is never closed; a child forked after the first call holds it too.
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // With sin_port left at 0, bind lets the system pick a free port, which getsockname then
        // writes back into address; hence the order.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ADD_FAILURE() << "cannot bind a port of 127.0.0.1";
            return quint16(0);
        }
        return quint16(ntohs(address.sin_port));
    }();
    return port;
}

LocalSmtpServer::LocalSmtpServer() : LocalSmtpServer(Options{}) {}

LocalSmtpServer::LocalSmtpServer(const Options &o)
{
    QDir(dir_.path()).mkpath("mail");
    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                   "-keyout", dir_.filePath("key.pem"), "-out", dir_.filePath("cert.pem")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        ADD_FAILURE() << "openssl could not make the test certificate";
    QStringList args{"--cert",     caFile(),
                     "--key",      dir_.filePath("key.pem"),
                     "--out",      dir_.filePath("mail"),
                     "--user",     o.user,
                     "--password", o.password};
    if (!o.starttls)
        args << "--no-starttls";
    if (!o.login)
        args << "--no-login";
    server_ =
        std::make_unique<ScriptServer>(script("smtp_server.py"), args, dir_.filePath("server.log"));
}

QList<QJsonObject> LocalSmtpServer::messages() const
{
    QList<QJsonObject> list;
    // Messages are numbered from 1 and the first number without a readable file ends the list:
    // with 1, 2 and 4 present, two are returned.
    for (int n = 1;; ++n) {
        QFile file(dir_.filePath(QStringLiteral("mail/%1.json").arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            return list;
        list << QJsonDocument::fromJson(file.readAll()).object();
    }
}

QByteArray LocalSmtpServer::rawMessage(int number) const
{
    QFile file(dir_.filePath(QStringLiteral("mail/%1.eml").arg(number)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LocalFtpServer::LocalFtpServer() : LocalFtpServer(Options{}) {}

LocalFtpServer::LocalFtpServer(const Options &o)
{
    QDir(dir_.path()).mkpath("root");
    QStringList args{"--root",   root(),   "--user", o.user,  "--password",
                     o.password, "--perm", o.perm,   "--log", dir_.filePath("commands.log")};
    if (!o.utf8)
        args << "--no-utf8";
    // Passed only when set; otherwise the script's own default applies.
    if (!o.optsUtf8Reply.isEmpty())
        args << "--opts-utf8-reply" << o.optsUtf8Reply;
    if (!o.nlstFail.isEmpty())
        args << "--nlst-fail" << o.nlstFail;
    if (o.echoPassword)
        args << "--echo-password";
    for (const QString &reply : o.replies)
        args << "--reply" << reply;
    server_ =
        std::make_unique<ScriptServer>(script("ftp_server.py"), args, dir_.filePath("server.log"));
}

QStringList LocalFtpServer::commands() const
{
    QFile file(dir_.filePath("commands.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

LocalCloudDrive::LocalCloudDrive()
{
    server_ = std::make_unique<ScriptServer>(script("cloud_drive_server.py"),
                                             QStringList{"--root", dir_.path(), "--code", code(),
                                                         "--client-id", apiKey(), "--client-secret",
                                                         secretKey()},
                                             dir_.filePath("server.log"));
}

// Replaces the faults set before instead of adding to them, as the file is truncated.
void LocalCloudDrive::setFaults(const QJsonObject &faults)
{
    QFile file(dir_.filePath("faults.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(faults).toJson());
}

QList<QJsonObject> LocalCloudDrive::requests() const
{
    return jsonLines(dir_.filePath("requests.jsonl"));
}

QString LocalCloudDrive::driveFile(const QString &remotePath) const
{
    // Drops the leading slash of the remote path: "/a/b.zip" becomes "drive/a/b.zip". A path
    // without that slash would lose its first letter.
    return dir_.filePath("drive/" + remotePath.mid(1));
}
