#pragma once
// Small servers on 127.0.0.1 that tests start: an HTTP server answering every GET with a set
// answer, and an SNTP server answering with a set time. Each runs on its own thread.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

class QTcpSocket;

class LocalHttpServer
{
  public:
    LocalHttpServer();
    ~LocalHttpServer();

    quint16 port() const { return port_; }
    QString url(const QString &path) const;
    // The next answers: status line code, content type and body; or a redirect to a path.
    void answer(int status, const QByteArray &body,
                const QByteArray &contentType = "application/json");
    void redirectTo(const QString &path, const QString &targetPath);
    // The answer to one path, before the set answer of every other path.
    void answerPath(const QString &path, int status, const QByteArray &body,
                    const QByteArray &contentType = "application/octet-stream");
    // The next answers: a 200 reply without a length whose body starts with the prefix and then
    // never ends, until the client hangs up.
    void answerEndlessly(const QByteArray &prefix);
    // The request heads received so far.
    QStringList requests() const;

  private:
    void serve();
    QByteArray responseFor(const QByteArray &request);
    void streamEndlessly(QTcpSocket *socket);

    mutable QMutex mutex_;
    QByteArray endlessPrefix_;
    int status_ = 200;
    QByteArray body_;
    QByteArray contentType_;
    QString redirectFrom_;
    QString redirectTarget_;
    QStringList requests_;
    struct PathAnswer {
        int status;
        QByteArray body;
        QByteArray contentType;
    };
    QHash<QString, PathAnswer> pathAnswers_;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

class LocalSntpServer
{
  public:
    enum class Mode { Answer, Silent, WrongOrigin, Unsynchronised };
    explicit LocalSntpServer(Mode mode = Mode::Answer);
    ~LocalSntpServer();

    quint16 port() const { return port_; }
    // The time the server reports (default: one hour ahead of the real clock).
    void setServerTime(const QDateTime &time);
    int requestCount() const { return requests_.load(); }
    // Changes each reply packet before it is sent (its fields, its timestamps).
    void setReplyEditor(std::function<void(QByteArray &reply)> editor);

  private:
    void serve();

    Mode mode_;
    mutable QMutex mutex_;
    QDateTime serverTime_;
    std::function<void(QByteArray &)> editor_;
    quint16 port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};
