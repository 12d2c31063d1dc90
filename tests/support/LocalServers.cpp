/*
 * Runs an HTTP and an SNTP server on loopback ports, each with its sockets created, used and
 * destroyed on a thread that the constructor starts and the destructor joins. A constructor
 * returns only after that thread has stored its port, so port() and url() can be used at once.
 * Tests change the answers under a mutex that the serving thread also takes for each request, so a
 * change counts from the next request on. Idle loops wake every 20 ms to look at the stop flag.
 */
#include "LocalServers.h"

#include "app/SntpClient.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

namespace
{

// The port is a plain field: it is written before the atomic flag is set and read after the flag
// is seen, which is what makes it visible to the test's thread.
void waitUntil(const std::atomic<bool> &flag)
{
    while (!flag.load())
        QThread::msleep(1);
}

// Writes v in network byte order, the lowest byte last: 0x0102 puts 01 at at+6 and 02 at at+7. The
// packet must already hold at+8 bytes.
void putTimestamp(QByteArray &packet, int at, quint64 v)
{
    for (int i = 7; i >= 0; --i) {
        packet[at + i] = char(v & 0xFF);
        v >>= 8;
    }
}

} // namespace

// thread_ is the last member declared, so the mutex, the answers and the flags exist before
// serve() touches them.
LocalHttpServer::LocalHttpServer() : thread_([this] { serve(); })
{
    waitUntil(ready_);
}

LocalHttpServer::~LocalHttpServer()
{
    // The flag is looked at between requests, so the join may also wait for a client that is slow
    // to send its head.
    stop_ = true;
    thread_.join();
}

QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

// Ends an endless answer too, but leaves the redirect and the answers of single paths, which still
// go before this one.
void LocalHttpServer::answer(int status, const QByteArray &body, const QByteArray &contentType)
{
    QMutexLocker lock(&mutex_);
    status_ = status;
    body_ = body;
    endlessPrefix_.clear();
    contentType_ = contentType;
}

// The path is compared with the whole request target, query included; a second call for the same
// path replaces the first.
void LocalHttpServer::answerPath(const QString &path, int status, const QByteArray &body,
                                 const QByteArray &contentType)
{
    QMutexLocker lock(&mutex_);
    pathAnswers_.insert(path, {status, body, contentType});
}

// Holds one redirect at a time, and an empty path turns it off.
void LocalHttpServer::redirectTo(const QString &path, const QString &targetPath)
{
    QMutexLocker lock(&mutex_);
    redirectFrom_ = path;
    redirectTarget_ = targetPath;
}

// An empty prefix turns this off, as serve() takes a non-empty one for the sign. While it is on,
// it covers every path, redirected ones too.
void LocalHttpServer::answerEndlessly(const QByteArray &prefix)
{
    QMutexLocker lock(&mutex_);
    endlessPrefix_ = prefix;
}

void LocalHttpServer::streamEndlessly(QTcpSocket *socket)
{
    QByteArray prefix;
    {
        // Copied so that the lock is free during the long stream, when the test may still call
        // requests() or answer().
        QMutexLocker lock(&mutex_);
        prefix = endlessPrefix_;
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
                  prefix);
    // At most 16 * 1024 chunks of 64 KiB, which is 1 GiB.
    const QByteArray chunk(64 * 1024, 'x');
    // A bound of its own, so that a client that never stops reading cannot keep the test going.
    for (int sent = 0; sent < 16 * 1024 && !stop_; ++sent) {
        // Waiting for each write keeps the loop at the client's pace, so that the socket's buffer
        // does not grow without end.
        if (socket->write(chunk) < 0 || !socket->waitForBytesWritten(30000) ||
            socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

QStringList LocalHttpServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

QByteArray LocalHttpServer::responseFor(const QByteArray &request)
{
    QMutexLocker lock(&mutex_);
    const QString head = QString::fromUtf8(request);
    requests_ << head;
    // The second word of the request line: "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
    const QString path = head.section(QLatin1Char(' '), 1, 1);
    if (!redirectFrom_.isEmpty() && path == redirectFrom_)
        return "HTTP/1.1 302 Found\r\nLocation: " + url(redirectTarget_).toUtf8() +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The references taken below point into the table and the set answer, so the lock must be held
    // until the response is put together.
    const auto own = pathAnswers_.constFind(path);
    const int status = own != pathAnswers_.cend() ? own->status : status_;
    const QByteArray &body = own != pathAnswers_.cend() ? own->body : body_;
    const QByteArray &type = own != pathAnswers_.cend() ? own->contentType : contentType_;
    const QByteArray reason = status == 200 ? "OK" : "Not Found";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type +
           "; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void LocalHttpServer::serve()
{
    QTcpServer server;
    // Port 0 lets the system choose a free one, so servers running side by side do not collide.
    server.listen(QHostAddress::LocalHost, 0);
    port_ = server.serverPort();
    ready_ = true;
    while (!stop_) {
        if (!server.waitForNewConnection(20))
            continue;
        QTcpSocket *socket = server.nextPendingConnection();
        QByteArray request;
        // Reads up to the blank line that ends the head. A client that hangs up or stays silent
        // for 30 seconds leaves a partial head, which is recorded all the same.
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
            request += socket->readAll();
        // Called even when the answer is endless, because it also records the request.
        const QByteArray response = responseFor(request);
        bool endless = false;
        {
            QMutexLocker lock(&mutex_);
            endless = !endlessPrefix_.isEmpty();
        }
        if (endless)
            streamEndlessly(socket);
        else
            socket->write(response);
        socket->waitForBytesWritten(2000);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(1000);
        delete socket;
    }
}

// The default time is taken once, here, and stands still until setServerTime() is called.
LocalSntpServer::LocalSntpServer(Mode mode)
    : mode_(mode), serverTime_(QDateTime::currentDateTimeUtc().addSecs(3600)),
      thread_([this] { serve(); })
{
    waitUntil(ready_);
}

LocalSntpServer::~LocalSntpServer()
{
    stop_ = true;
    thread_.join();
}

void LocalSntpServer::setServerTime(const QDateTime &time)
{
    QMutexLocker lock(&mutex_);
    serverTime_ = time;
}

// The editor runs on the server's thread, outside the lock, so what it captures must outlive its
// use there.
void LocalSntpServer::setReplyEditor(std::function<void(QByteArray &)> editor)
{
    QMutexLocker lock(&mutex_);
    editor_ = std::move(editor);
}

void LocalSntpServer::serve()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    port_ = socket.localPort();
    ready_ = true;
    while (!stop_) {
        if (!socket.waitForReadyRead(20))
            continue;
        // One wake-up may stand for several datagrams, so the queue is emptied.
        while (socket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 fromPort = 0;
            QByteArray request(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(request.data(), request.size(), &from, &fromPort);
            // Counted before the checks, so requests left without a reply count as well.
            ++requests_;
            if (mode_ == Mode::Silent || request.size() < 48)
                continue;
            QDateTime now;
            std::function<void(QByteArray &)> editor;
            {
                QMutexLocker lock(&mutex_);
                now = serverTime_;
                editor = editor_;
            }
            QByteArray reply(48, '\0');
            // 0x24 is 00 100 100 in bits: leap 0, version 4, mode 4. 0xE4 sets the leap bits to 3,
            // the mark of an unsynchronised clock.
            reply[0] = char(mode_ == Mode::Unsynchronised ? 0xE4 : 0x24); // leap, v4, server
            reply[1] = char(mode_ == Mode::Unsynchronised ? 0 : 2);
            // A client knows the reply to its own request by its transmit time (bytes 40 to 47)
            // coming back as the origin time (bytes 24 to 31).
            const QByteArray origin =
                mode_ == Mode::WrongOrigin ? QByteArray(8, '\x01') : request.mid(40, 8);
            reply.replace(24, 8, origin);
            const quint64 stamp = NtpTimestampFromMsecs(now.toMSecsSinceEpoch());
            putTimestamp(reply, 32, stamp);
            putTimestamp(reply, 40, stamp);
            // Runs last, so that it sees the finished packet and can overwrite any field.
            if (editor)
                editor(reply);
            socket.writeDatagram(reply, from, fromPort);
        }
    }
}
