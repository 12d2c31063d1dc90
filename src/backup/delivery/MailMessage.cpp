/*
 * Turns a MailContent into the byte stream of a MIME mail. The constructor lays the message out as
 * an ordered list of segments, each holding either ready bytes or the path of a file. read() hands
 * out bytes from pending_, and refill() loads the next segment or file chunk once those are used
 * up, so an attachment is opened only when the stream reaches it and is never held whole in
 * memory. A failure is final: it is kept in failure_, and later reads give 0.
 */
#include "backup/delivery/MailMessage.h"

#include "common/Clock.h"
#include "common/ReadByRule.h"

#include <QLocale>
#include <QUuid>

namespace
{

// 57 bytes make one Base64 line of 76 characters; a read takes many lines at once.
constexpr qint64 Base64LineBytes = 57;
// Must stay a multiple of 57, or a chunk would end in a short or padded line in the middle of the
// attachment. 58368 bytes become 1024 full lines.
constexpr qint64 FileReadBytes = Base64LineBytes * 1024;

// Encodes each line by itself, so padding can occur only in the last. 100 bytes give one line of
// 76 characters and one of 60, each ended by CR LF.
QByteArray base64Lines(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype at = 0; at < bytes.size(); at += Base64LineBytes)
        out += bytes.mid(at, Base64LineBytes).toBase64() + "\r\n";
    return out;
}

// The sign is printed apart from the absolute values, so an offset of -210 minutes gives "-0330".
// The C locale keeps the day and month names English, as mail headers require.
QByteArray dateHeader()
{
    const QDateTime now = Now();
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+',
                                           std::abs(offset) / 60, std::abs(offset) % 60);
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           zone.toLatin1();
}

QByteArray headerBlock(const MailContent &c)
{
    QByteArray h;
    h += "Date: " + dateHeader() + "\r\n";
    h += "From: " + EncodeMailHeaderWord(c.fromName).toLatin1() + " <" + c.fromAddress.toUtf8() +
         ">\r\n";
    h += "To: " + c.recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    h += "Subject: " + EncodeMailHeaderWord(c.subject).toLatin1() + "\r\n";
    h += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() +
         "@quorvane.local>\r\n";
    h += "MIME-Version: 1.0\r\n";
    return h;
}

} // namespace

QString EncodeMailHeaderWord(const QString &text)
{
    return QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(text.toUtf8().toBase64()) +
           QStringLiteral("?=");
}

QByteArray QuotedPrintableLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8();
        QByteArray current;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes.at(i));
            const bool last = i + 1 == bytes.size();
            QByteArray piece;
            // A blank at the end of a line is encoded because mail systems may strip it. "a=b "
            // becomes "a=3Db=20".
            if (b == '=' || b < 32 || b > 126 || ((b == ' ' || b == '\t') && last))
                piece = "=" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
            else
                piece = QByteArray(1, char(b));
            // A piece moves to the next line whole, so an escape is never split. With 73
            // characters in the line, "=E4" would make 76 and therefore goes below the break.
            if (current.size() + piece.size() > 75) { // room for the soft break's "="
                out += current + "=\r\n";
                current.clear();
            }
            current += piece;
        }
        out += current + "\r\n";
    }
    return out;
}

MailMessageSource::MailMessageSource(const MailContent &c)
{
    QByteArray head = headerBlock(c);
    const QStringList lines = c.lines;
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    if (!c.multipart) {
        head += "Content-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n";
        segments_ << Segment{head + base64Lines(text), {}};
        return;
    }
    // "=_" cannot occur in quoted-printable or Base64 text, so no encoded content can be mistaken
    // for the boundary.
    const QByteArray boundary = "=_qv_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    head += "This is a multi-part message in MIME format.\r\n";
    head += "--" + boundary +
            "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    // The line break before a boundary belongs to the boundary: one more keeps the last line's.
    head += QuotedPrintableLines(lines) + "\r\n";
    segments_ << Segment{head, {}};
    // Each attachment takes two segments, its part headers and its file. The CR LF that ends the
    // last Base64 line also serves as the break before the next boundary.
    for (const MailAttachment &a : c.attachments) {
        const QByteArray name = EncodeMailHeaderWord(a.name).toLatin1();
        segments_ << Segment{"--" + boundary +
                                 "\r\nContent-Type: application/octet-stream; name=\"" + name +
                                 "\"\r\nContent-Transfer-Encoding: base64\r\n"
                                 "Content-Disposition: attachment; filename=\"" +
                                 name + "\"\r\n\r\n",
                             {}};
        segments_ << Segment{{}, a.path};
    }
    segments_ << Segment{"--" + boundary + "--\r\n", {}};
}

// Loads the next bytes into pending_. False means either the end of the message or a failure,
// which failed() tells apart. The loop passes over empty files, which would otherwise look like
// the end.
bool MailMessageSource::refill()
{
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.isEmpty()) {
        if (file_) {
            const QByteArray chunk = file_->read(FileReadBytes);
            if (chunk.isEmpty()) {
                // An empty chunk can mean the end of the file or a read error; only atEnd() tells
                // which. A file that breaks off must fail the mail rather than arrive shortened.
                const bool complete = file_->atEnd();
                const QString path = segments_.at(next_).filePath;
                file_.reset();
                if (!complete) {
                    failure_ = QStringLiteral("读取附件失败：") + path;
                    return false;
                }
                ++next_;
                continue;
            }
            pending_ = base64Lines(chunk);
            return true;
        }
        if (next_ >= segments_.size())
            return false;
        const Segment &s = segments_.at(next_);
        if (s.filePath.isEmpty()) {
            pending_ = s.bytes;
            ++next_;
            continue;
        }
        // The archive lies in the installation's folder: read under the rule for links, so that
        // a link another member of a group share put in its place sends nothing of what it
        // names.
        file_ = std::make_unique<QFile>(s.filePath);
        if (const QString unread = OpenForReadingByRule(*file_); !unread.isEmpty()) {
            failure_ =
                QStringLiteral("无法读取附件：") + s.filePath + QStringLiteral("，") + unread;
            file_.reset();
            return false;
        }
    }
    return true;
}

size_t MailMessageSource::read(char *buffer, size_t size)
{
    if (failed())
        return 0;
    // refill() runs only when everything pending has been handed out. One call may give fewer
    // bytes than asked for, and the caller simply calls again.
    if (pendingAt_ >= pending_.size() && !refill())
        return 0;
    const size_t n = std::min(size, size_t(pending_.size() - pendingAt_));
    memcpy(buffer, pending_.constData() + pendingAt_, n);
    pendingAt_ += qsizetype(n);
    return n;
}
