#pragma once
// A small FTP client of our own: one control connection on which single commands are sent and
// their raw replies read, passive data connections, image (binary) transfers. Blocking; for a
// worker thread. Every failure throws AppException in Chinese: a refusal of the server an
// FtpRefusal, which says what its reply code means and keeps the reply for the error log; a
// failed connection the socket's reason. A 421 reply (the server closes the connection) is a
// refusal whatever the command it answers, and every command after it is refused with the same
// reply without being sent, so that no step after it meets the closed connection instead of the
// reason. What the server sent is kept for the log with the password of the login blanked out of
// it; the client's own words never are.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "common/AppException.h"

class QTcpSocket;

struct FtpReply {
    int code = 0;
    QString text; // the reply's lines without their codes, each ended by CR LF
};

// What a refusal's reply code means, in the words a clerk reads: "登录被拒绝，请检查用户名和密码"
// for 530, no permission for 550 and 553, the server closing for 421, no room for 452 and 552, a
// busy server for 450 and 451, the data connection for 425 and 426, a command the server lacks
// for 500 to 504; "ftp服务器拒绝了请求（应答代码：<code>）" for any other.
QString FtpReplyReason(int code);

// A reply of the server that refuses what was asked: the message is FtpReplyReason of its code,
// and the error log keeps the reply as the server sent it ("530 Login incorrect."), with the
// secrets given blanked out of it (a server may echo the password it was sent).
class FtpRefusal : public AppException
{
  public:
    explicit FtpRefusal(FtpReply reply, const QStringList &secrets = {});
    const FtpReply &reply() const { return reply_; }
    // The server closed the control connection with it (421): nothing more can be asked.
    bool closedConnection() const { return reply_.code == 421; }

  private:
    FtpReply reply_;
};

class FtpControlClient
{
  public:
    enum class NameEncoding { Utf8, Ansi };

    FtpControlClient();
    ~FtpControlClient();
    FtpControlClient(const FtpControlClient &) = delete;
    FtpControlClient &operator=(const FtpControlClient &) = delete;

    // Time-outs in ms: opening a connection, each wait for a control reply, each wait while
    // data travels.
    void setTimeouts(int connectMs, int replyMs, int dataMs);

    // Connects, reads the greeting, logs in (USER, PASS), reads the feature list (FEAT) and
    // sets image transfers (TYPE I).
    void connectAndLogin(const QString &host, quint16 port, const QString &user,
                         const QString &password);
    bool isConnected() const;
    // True when a line of the feature list has the name as its first word (case ignored).
    bool hasFeature(const QString &name) const;
    void setNameEncoding(NameEncoding encoding) { encoding_ = encoding; }

    // Sends one command and answers its reply, whatever the code. Throws only when the
    // connection fails or the server closes it (421).
    FtpReply raw(const QString &command);

    // NLST of the current directory; a refusal throws with the reply text.
    QStringList nameList();
    // The size by SIZE, or -1 unless the reply is 213.
    qint64 size(const QString &name);
    // MKD; throws unless the reply is 257.
    void makeDirectory(const QString &name);
    // CWD; throws unless the reply is 200, 250 or 257.
    void changeDirectory(const QString &name);
    // STOR and APPE of a source read from its current position to its end.
    void store(const QString &name, QIODevice &source);
    void append(const QString &name, QIODevice &source);
    // RNFR + RNTO; throws when either is refused.
    void rename(const QString &from, const QString &to);
    // DELE; true when the reply is 250.
    bool remove(const QString &name);

    // QUIT when connected (its failure ignored), then the connection is closed.
    void quit();
    // Closes a data connection that is still open.
    void abortTransfer();

  private:
    void sendLine(const QByteArray &line);
    FtpReply readReply();
    QByteArray commandBytes(const QString &verb, const QString &name) const;
    std::unique_ptr<QTcpSocket> openPassive();
    void upload(const QString &verb, const QString &name, QIODevice &source);
    [[noreturn]] void refuse(const FtpReply &reply) const;
    QString decode(const QByteArray &bytes) const;
    // Text the server sent, for the log: the password of the login blanked out.
    QString serverWords(const QString &text) const;

    std::unique_ptr<QTcpSocket> control_;
    std::unique_ptr<QTcpSocket> data_;
    std::optional<FtpReply> closedWith_; // the 421 reply the server closed the connection with
    QStringList features_;
    QString password_;
    NameEncoding encoding_ = NameEncoding::Utf8;
    int connectMs_ = 15000;
    int replyMs_ = 60000;
    int dataMs_ = 60000;
};
