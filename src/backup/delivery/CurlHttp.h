#pragma once
// The HTTP requests of the cloud-drive channel over libcurl: a GET and a POST of a
// multipart/form-data body, each answering the reply's body whatever the status. A request that
// gets no answer (no connection, unknown host, time-out, failed TLS handshake) throws
// AppException with curl's message, which never holds the request's address.

#include <QByteArray>
#include <QList>
#include <QString>

struct HttpTimeouts {
    long connectMs = 5000;
    long totalMs = 30000;
};

// A text part (name and value) or, with a file path, a file part under the file name given.
struct HttpFormPart {
    QString name;
    QString value;
    QString filePath;
    QString fileName;
};

QByteArray HttpGetBody(const QString &url, const HttpTimeouts &timeouts);
QByteArray HttpPostFormBody(const QString &url, const QList<HttpFormPart> &parts,
                            const HttpTimeouts &timeouts);
