#pragma once
// Real servers on 127.0.0.1 for the delivery tests, each a process of its own started from
// tests/support/delivery: an SMTP server (aiosmtpd) with STARTTLS on a self-signed certificate
// made here, an FTP server (pyftpdlib) that logs the commands it receives, and a stand-in for
// the cloud drive's open platform with scripted faults.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ScriptServer
{
  public:
    // The server's own messages go into errorLog (never into a pipe nobody reads, which would
    // stall it once full).
    ScriptServer(const QString &script, const QStringList &arguments, const QString &errorLog);
    ~ScriptServer();
    quint16 port() const { return port_; }

  private:
    QProcess process_;
    quint16 port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens, where a connection is refused. It stays bound
// (never listening) while the test process lives, so that no other socket of the machine takes
// it meanwhile: another run's server, or the local end of a connection.
quint16 ClosedLocalPort();

class LocalSmtpServer
{
  public:
    struct Options {
        bool starttls = true;
        bool login = true;
        QString user = QStringLiteral("backup@example.com");
        QString password = QStringLiteral("secret");
    };
    LocalSmtpServer();
    explicit LocalSmtpServer(const Options &options);
    quint16 port() const { return server_->port(); }
    // The certificate of the server, to be trusted as the certificate authority.
    QString caFile() const { return dir_.filePath("cert.pem"); }
    // The summaries of the mails received, in order (subject, sender, parts decoded).
    QList<QJsonObject> messages() const;
    QByteArray rawMessage(int number) const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<ScriptServer> server_;
};

class LocalFtpServer
{
  public:
    struct Options {
        QString user = QStringLiteral("backup");
        QString password = QStringLiteral("secret");
        QString perm = QStringLiteral("elradfmwMT");
        bool utf8 = true;
        QString optsUtf8Reply;
        QString nlstFail;
        bool echoPassword = false; // a refused login quotes the password it was sent
        // Commands answered with a reply of the test's instead of being carried out, each the
        // command's verb, a blank and the reply: "STOR 452 Insufficient storage space.".
        QStringList replies;
    };
    LocalFtpServer();
    explicit LocalFtpServer(const Options &options);
    quint16 port() const { return server_->port(); }
    QString root() const { return dir_.filePath("root"); }
    // The commands received so far, one per line as sent (the password blanked).
    QStringList commands() const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<ScriptServer> server_;
};

class LocalCloudDrive
{
  public:
    LocalCloudDrive();
    quint16 port() const { return server_->port(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    static QString code() { return QStringLiteral("good-code"); }
    static QString apiKey() { return QString(32, 'k'); }
    static QString secretKey() { return QString(32, 's'); }
    // Faults applied from the next request on (see cloud_drive_server.py).
    void setFaults(const QJsonObject &faults);
    QList<QJsonObject> requests() const;
    // The path of a stored file by its remote path ("/apps/...").
    QString driveFile(const QString &remotePath) const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<ScriptServer> server_;
};
