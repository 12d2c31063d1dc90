/*
 * Speaks FTP over blocking sockets. A command passes through raw() or sendLine() onto the control
 * connection, and readReply() collects its one-line or multi-line answer. Transfers open a passive
 * data connection first, then send their command, and need two replies: a preliminary one before
 * the data and a final one after it. Each command's reply must be read before the next is sent, or
 * answers and commands fall out of step. A 421 reply is remembered in closedWith_ and refuses
 * later commands until the next connectAndLogin().
 */
#include "backup/delivery/FtpControlClient.h"

#include "backup/delivery/DeliveryCommon.h"
#include "common/AnsiCodePage.h"
#include "common/FailureReasons.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

namespace
{

constexpr qint64 TransferChunk = 256 * 1024;

// The last line of a multi-line reply repeats the code followed by a blank: "211 End" ends a reply
// begun by "211-", while "211-more" does not.
bool isReplyEnd(const QByteArray &line, const QByteArray &code)
{
    return line.size() >= 4 && line.startsWith(code) && line.at(3) == ' ';
}

QByteArray chopLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Why a socket failed, in the words of the other network failures.
QString socketFailure(const QAbstractSocket &socket)
{
    return SocketErrorText(socket.error(), socket.errorString());
}

struct ReplyWords {
    int code;
    const char16_t *text;
};

// Codes without an entry here get the general text with the number in FtpReplyReason().
constexpr ReplyWords RefusalWords[] = {
    {421, u"ftp服务器暂停服务，已关闭连接"},
    {425, u"无法建立ftp数据连接"},
    {426, u"ftp数据连接中断，传输已取消"},
    {450, u"ftp服务器上的文件暂时无法使用，请稍后再试"},
    {451, u"ftp服务器处理出错，请稍后再试"},
    {452, u"ftp服务器磁盘空间不足"},
    {500, u"ftp服务器不支持此命令"},
    {501, u"ftp服务器不支持此命令"},
    {502, u"ftp服务器不支持此命令"},
    {504, u"ftp服务器不支持此命令"},
    {530, u"登录被拒绝，请检查用户名和密码"},
    {550, u"ftp服务器拒绝访问：没有权限，或文件夹、文件不存在"},
    {552, u"超出ftp服务器给此账户的存储空间"},
    {553, u"ftp服务器拒绝写入：没有权限，或文件名不被允许"},
};

// The reply as one line, its code first, for the error log.
QString replyLogText(const FtpReply &reply)
{
    return QString::number(reply.code) + QLatin1Char(' ') +
           reply.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

QString FtpReplyReason(int code)
{
    for (const ReplyWords &words : RefusalWords)
        if (words.code == code)
            return QString::fromUtf16(words.text);
    return QStringLiteral("ftp服务器拒绝了请求（应答代码：%1）").arg(code);
}

// The base class is initialised before reply_, so the code and text are read from the parameter
// before it is moved from.
FtpRefusal::FtpRefusal(FtpReply reply, const QStringList &secrets)
    : AppException(FtpReplyReason(reply.code), 0, RedactSecrets(replyLogText(reply), secrets)),
      reply_(std::move(reply))
{
}

FtpControlClient::FtpControlClient() = default;

FtpControlClient::~FtpControlClient()
{
    // Both sockets are dropped without QUIT, so destruction never waits for the server.
    abortTransfer();
    if (control_)
        control_->abort();
}

void FtpControlClient::setTimeouts(int connectMs, int replyMs, int dataMs)
{
    connectMs_ = connectMs;
    replyMs_ = replyMs;
    dataMs_ = dataMs;
}

QString FtpControlClient::decode(const QByteArray &bytes) const
{
    // Uses the same encoding as commandBytes(), so a name taken from a listing can be sent back in
    // a command.
    return encoding_ == NameEncoding::Utf8 ? QString::fromUtf8(bytes) : AnsiToText(bytes);
}

QByteArray FtpControlClient::commandBytes(const QString &verb, const QString &name) const
{
    // A line break in a name would end the command early and start another one.
    if (name.contains('\r') || name.contains('\n') || name.contains(QChar(0)))
        throw AppException(QStringLiteral("名称含有换行符，不能发送到ftp服务器：") +
                           QString(name).replace('\r', ' ').replace('\n', ' '));
    const QByteArray encoded = encoding_ == NameEncoding::Utf8 ? name.toUtf8() : TextToAnsi(name);
    return verb.toLatin1() + ' ' + encoded;
}

void FtpControlClient::sendLine(const QByteArray &line)
{
    // Tested before the connection state, because a 421 has also closed the socket and the general
    // "disconnected" text would hide the server's reason.
    if (closedWith_)
        refuse(*closedWith_);
    if (!isConnected())
        throw AppException(QStringLiteral("与ftp服务器的连接已断开"));
    control_->write(line + "\r\n");
    // Waits until the whole line has left the buffer. The time-out applies to each wait, not to
    // the sum of them.
    while (control_->bytesToWrite() > 0)
        if (!control_->waitForBytesWritten(replyMs_))
            throw AppException(socketFailure(*control_));
}

FtpReply FtpControlClient::readReply()
{
    auto nextLine = [this]() {
        while (!control_->canReadLine()) {
            // Data received before the server closed is still used. Only a closed connection with
            // nothing left to read is reported here.
            if (control_->state() != QAbstractSocket::ConnectedState &&
                control_->bytesAvailable() == 0)
                throw AppException(QStringLiteral("ftp服务器关闭了连接"));
            if (!control_->waitForReadyRead(replyMs_)) {
                // The wait can fail because the connection closed just as the last line came in,
                // and that line still counts.
                if (control_->canReadLine())
                    break;
                throw AppException(control_->error() == QAbstractSocket::SocketTimeoutError
                                       ? QStringLiteral("等待ftp服务器应答超时")
                                       : socketFailure(*control_));
            }
        }
        return chopLineEnd(control_->readLine());
    };
    QByteArray line = nextLine();
    // A reply must start with a digit from 1 to 5 and hold at least three characters. Anything
    // else means the stream is not at the start of a reply.
    if (line.size() < 3 || !QByteArray("12345").contains(line.at(0)))
        throw AppException(QStringLiteral("ftp服务器的应答无法识别"), 0, serverWords(decode(line)));
    FtpReply reply;
    const QByteArray code = line.left(3);
    reply.code = code.toInt();
    // Strips the code only where a line carries it. "211-Features:", " SIZE" and "211 End" become
    // "Features:", " SIZE" and "End", each ended by CR LF. Callers that compare or split the text
    // rely on that line end.
    auto addText = [&](const QByteArray &l) {
        const bool coded = l.size() >= 4 && l.startsWith(code) && (l[3] == ' ' || l[3] == '-');
        reply.text += decode(coded ? l.mid(4) : l) + QStringLiteral("\r\n");
    };
    addText(line);
    if (line.size() >= 4 && line.at(3) == '-') {
        do {
            line = nextLine();
            addText(line);
        } while (!isReplyEnd(line, code));
    }
    // The server is closing the control connection: whatever was asked cannot go on, and the
    // reply says why, for this command and for every later one (unlike the closed connection the
    // next command would meet).
    if (reply.code == 421) {
        // Stored before refuse() throws, so that sendLine() can repeat it. The control socket is
        // aborted but not reset, because quit() still uses the pointer after catching this
        // refusal.
        closedWith_ = reply;
        abortTransfer();
        control_->abort();
        refuse(reply);
    }
    return reply;
}

void FtpControlClient::refuse(const FtpReply &reply) const
{
    throw FtpRefusal(reply, {password_});
}

QString FtpControlClient::serverWords(const QString &text) const
{
    return RedactSecrets(text, {password_});
}

bool FtpControlClient::isConnected() const
{
    return control_ && control_->state() == QAbstractSocket::ConnectedState;
}

void FtpControlClient::connectAndLogin(const QString &host, quint16 port, const QString &user,
                                       const QString &password)
{
    // Ends an earlier session first. closedWith_ is reset only afterwards, since the answer to
    // QUIT may itself be a 421 and would otherwise block the new login.
    quit();
    closedWith_.reset();
    features_.clear();
    password_ = password;
    control_ = std::make_unique<QTcpSocket>();
    control_->connectToHost(host, port);
    if (!control_->waitForConnected(connectMs_))
        throw AppException(QStringLiteral("无法连接ftp服务器：") + socketFailure(*control_));
    FtpReply reply = readReply();
    if (reply.code != 220)
        refuse(reply);
    reply = raw(QStringLiteral("USER ") + user);
    // A server that answers USER with 230 wants no password, so PASS is sent only after 331.
    if (reply.code == 331)
        reply = raw(QStringLiteral("PASS ") + password);
    if (reply.code != 230 && reply.code != 202)
        refuse(reply);
    reply = raw(QStringLiteral("FEAT"));
    // FEAT is optional: any other code leaves the list empty and hasFeature() answers false.
    if (reply.code == 211) {
        const QStringList lines = reply.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // With "Features:", " UTF8", " SIZE" and "End" the loop takes indexes 1 and 2. Writing i +
        // 1 on the left keeps it correct for a reply of one line or none.
        for (int i = 1; i + 1 < lines.size(); ++i) // the first and last lines frame the list
            features_ << lines.at(i).trimmed();
    }
    reply = raw(QStringLiteral("TYPE I"));
    if (reply.code != 200)
        refuse(reply);
}

bool FtpControlClient::hasFeature(const QString &name) const
{
    // Only the first word counts, so a line such as "REST STREAM" is found under "REST".
    for (const QString &line : features_)
        if (line.section(' ', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FtpReply FtpControlClient::raw(const QString &command)
{
    // Splits at the first blank only, so a name or password may contain blanks itself. A command
    // without an argument gets a trailing blank from commandBytes(), which trimmed() removes.
    const qsizetype blank = command.indexOf(' ');
    sendLine(blank < 0 ? commandBytes(command, QString()).trimmed()
                       : commandBytes(command.left(blank), command.mid(blank + 1)));
    return readReply();
}

std::unique_ptr<QTcpSocket> FtpControlClient::openPassive()
{
    const FtpReply reply = raw(QStringLiteral("PASV"));
    if (reply.code != 227)
        refuse(reply);
    static const QRegularExpression numbers(
        QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
    const QRegularExpressionMatch m = numbers.match(reply.text);
    if (!m.hasMatch())
        throw AppException(QStringLiteral("ftp服务器的被动模式应答无法识别"), 0,
                           serverWords(replyLogText(reply)));
    // The last two numbers are the high and low byte of the port: "195,80" gives 195 * 256 + 80 =
    // 50000.
    const int port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
    // The data connection goes to the host of the control connection, never to an address
    // the reply names (which could point anywhere).
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(control_->peerAddress(), quint16(port));
    if (!socket->waitForConnected(connectMs_))
        throw AppException(QStringLiteral("无法建立ftp数据连接：") + socketFailure(*socket));
    return socket;
}

QStringList FtpControlClient::nameList()
{
    // The data connection must stand before NLST is sent, as the server delivers the listing over
    // it.
    data_ = openPassive();
    sendLine("NLST");
    FtpReply reply = readReply();
    if (reply.code != 125 && reply.code != 150) {
        abortTransfer();
        refuse(reply);
    }
    QByteArray listing;
    // The listing has no length or end mark; the server ends it by closing the data connection.
    // Bytes that arrived before the close are still read, hence the second condition.
    while (data_->state() == QAbstractSocket::ConnectedState || data_->bytesAvailable() > 0) {
        if (data_->bytesAvailable() == 0 && !data_->waitForReadyRead(dataMs_)) {
            if (data_->error() == QAbstractSocket::RemoteHostClosedError)
                break;
            if (data_->error() == QAbstractSocket::SocketTimeoutError)
                throw AppException(QStringLiteral("读取ftp目录列表超时"));
            // Other socket errors also just end the reading. The final reply below then decides
            // whether the listing counts.
            break;
        }
        listing += data_->readAll();
    }
    abortTransfer();
    reply = readReply();
    if (reply.code != 226 && reply.code != 250)
        refuse(reply);
    QStringList names;
    for (const QByteArray &line : listing.split('\n')) {
        const QByteArray name = chopLineEnd(line);
        // Skips the empty piece that split() yields after the last line end, and blank lines.
        if (!name.isEmpty())
            names << decode(name);
    }
    return names;
}

qint64 FtpControlClient::size(const QString &name)
{
    const FtpReply reply = raw(QStringLiteral("SIZE ") + name);
    if (reply.code != 213)
        return -1;
    bool ok = false;
    // The text still ends in CR LF, which trimmed() removes. A reply that is not a number gives
    // -1, like a refusal.
    const qint64 value = reply.text.trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

void FtpControlClient::makeDirectory(const QString &name)
{
    const FtpReply reply = raw(QStringLiteral("MKD ") + name);
    // A directory that already exists is normally refused too, so callers look for it first.
    if (reply.code != 257)
        refuse(reply);
}

void FtpControlClient::changeDirectory(const QString &name)
{
    const FtpReply reply = raw(QStringLiteral("CWD ") + name);
    if (reply.code != 200 && reply.code != 250 && reply.code != 257)
        refuse(reply);
}

void FtpControlClient::upload(const QString &verb, const QString &name, QIODevice &source)
{
    // Built before the data connection is opened, so a name that cannot be sent fails without
    // starting a transfer.
    const QByteArray command = commandBytes(verb, name);
    data_ = openPassive();
    sendLine(command);
    FtpReply reply = readReply();
    if (reply.code != 125 && reply.code != 150) {
        abortTransfer();
        refuse(reply);
    }
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(TransferChunk);
        if (chunk.isEmpty())
            break;
        if (data_->write(chunk) != chunk.size())
            throw AppException(QStringLiteral("ftp数据连接写入失败：") + socketFailure(*data_));
        // Drains each chunk before the next is read, so no more than one chunk of 256 KiB waits in
        // memory, however large the source is.
        while (data_->bytesToWrite() > 0)
            if (!data_->waitForBytesWritten(dataMs_))
                throw AppException(QStringLiteral("ftp数据传输失败：") + socketFailure(*data_));
    }
    // Closing the data connection is what tells the server that the file is complete, so it has to
    // happen before the final reply is awaited. A socket already unconnected is not waited for.
    data_->disconnectFromHost();
    if (data_->state() != QAbstractSocket::UnconnectedState)
        data_->waitForDisconnected(dataMs_);
    data_.reset();
    reply = readReply();
    // Sending all bytes is not yet success; the server may still report, for example, 552 for lack
    // of space.
    if (reply.code != 226 && reply.code != 250)
        refuse(reply);
}

void FtpControlClient::store(const QString &name, QIODevice &source)
{
    upload(QStringLiteral("STOR"), name, source);
}

void FtpControlClient::append(const QString &name, QIODevice &source)
{
    upload(QStringLiteral("APPE"), name, source);
}

void FtpControlClient::rename(const QString &from, const QString &to)
{
    FtpReply reply = raw(QStringLiteral("RNFR ") + from);
    // 350 means the server holds the old name and expects RNTO as the very next command, so
    // nothing may be sent in between.
    if (reply.code != 350)
        refuse(reply);
    reply = raw(QStringLiteral("RNTO ") + to);
    if (reply.code != 250)
        refuse(reply);
}

bool FtpControlClient::remove(const QString &name)
{
    // A refusal gives false, but a lost connection or a 421 still throws.
    return raw(QStringLiteral("DELE ") + name).code == 250;
}

void FtpControlClient::quit()
{
    if (!control_)
        return;
    if (isConnected()) {
        const int saved = replyMs_;
        replyMs_ = std::min(replyMs_, 5000); // a server that never answers QUIT is left
        try {
            sendLine("QUIT");
            readReply();
        } catch (const AppException &) {
        }
        // Reached after a failed QUIT as well, because the catch above swallows the failure, so
        // the shortened wait does not carry over to a new session.
        replyMs_ = saved;
    }
    control_->abort();
    control_.reset();
}

void FtpControlClient::abortTransfer()
{
    if (data_) {
        data_->abort();
        data_.reset();
    }
}
