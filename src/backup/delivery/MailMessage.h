#pragma once
// The backup mail as it travels: headers with RFC 2047 encoded words, a text part (base64 for
// the single-part verification mail, quoted-printable inside the multipart backup mail) and the
// attachments, whose files are read and Base64-encoded piece by piece while the mail is sent.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// "=?UTF-8?B?" + the Base64 of the text's UTF-8 bytes + "?=", one word whatever the length.
QString EncodeMailHeaderWord(const QString &text);
// Quoted-printable of lines, each ended by CR LF; lines above 76 characters are softly broken.
QByteArray QuotedPrintableLines(const QStringList &lines);

struct MailAttachment {
    QString path; // the local file
    QString name; // the name the recipient sees
};

struct MailContent {
    QString fromName;
    QString fromAddress;
    QStringList recipients;
    QString subject;
    QStringList lines;
    QList<MailAttachment> attachments;
    bool multipart = false; // the backup mail; the verification mail is a single text part
};

// Produces the message bytes on demand, for the SMTP client's read callback.
class MailMessageSource
{
  public:
    explicit MailMessageSource(const MailContent &content);
    // Up to size bytes of the message; 0 at its end. On a file that cannot be read, failed()
    // turns true and the answer is 0.
    size_t read(char *buffer, size_t size);
    bool failed() const { return !failure_.isEmpty(); }
    const QString &failure() const { return failure_; }

  private:
    struct Segment {
        QByteArray bytes;
        QString filePath; // a file to encode in Base64 lines, when bytes is empty
    };
    bool refill();

    QList<Segment> segments_;
    qsizetype next_ = 0;
    QByteArray pending_;
    qsizetype pendingAt_ = 0;
    std::unique_ptr<QFile> file_;
    QString failure_;
};
