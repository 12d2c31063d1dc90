#pragma once
// The online update without its window: the published version, the download of the updater
// with its detached Ed25519 signature, and the checks before the updater is kept and started.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// One reading of the version document: the state (0 unknown, 1 not newer, 2 newer) and the
// document's three values as they stood right after the reading.
struct PublishedVersion {
    int state = 0;
    QString version;
    QString title;
    QString content;
};

// Reads the version document; set by the main window, which owns the fetch.
extern std::function<PublishedVersion()> FetchPublishedVersion;

// Opens a web address of the update window with the desktop; set by the main window.
extern std::function<bool(const QString &url)> OpenUpdateLink;

// The maker's public key (raw 32 bytes, base64) that signs the updater, compiled into the
// program (OnlineUpdate.cpp holds it; the maker's real key replaces the placeholder there). It is
// a variable only so that tests can point it at a key of their own.
extern QString UpdaterPublicKey;

// True for the links the update window may open: http and https addresses only.
bool IsWebLink(const QString &url);

// "256K/s[512K/10240K]": speed, received and announced amounts in KB, truncated.
QString DownloadProgressText(qint64 announcedBytes, qint64 receivedBytes, qint64 elapsedMs);

// The places of the change text to set bold: (start, length) of each marker line.
QList<QPair<int, int>> ChangeTextEmphasis(const QString &content);

// True when the signature is a valid Ed25519 signature of the data under the public key.
bool VerifyEd25519(const QByteArray &data, const QByteArray &signature,
                   const QString &publicKeyBase64);

// Called during the transfer with the announced length (-1 when unknown) and the bytes read;
// answering false stops the transfer.
using DownloadProgress = std::function<bool(qint64 announced, qint64 received)>;

// Downloads UpdaterDownloadUrl and its signature (the same address + ".sig"), verifies the
// signature and writes the updater to UpdaterFilePath (mode 0700, with the signature beside it)
// unless stopped. Answers the empty text when received (and kept unless stopped), else the
// text to show. An older updater file is removed first.
QString DownloadUpdater(const DownloadProgress &progress);

// The checks before the updater is started: the file and its signature file are regular files
// of this user that nobody else can write, in a folder nobody else can write, and the
// signature verifies. A file that fails is deleted with its signature.
bool UpdaterVerifies(const QString &path);

// Starts the verified updater without a shell or arguments; false (and nothing started) when
// it does not verify.
bool StartVerifiedUpdater(const QString &path);
