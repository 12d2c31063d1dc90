#pragma once
// The version-information document on the maker's site: a JSON object with "version",
// "title" and "content", read over HTTP(S) from UpdateInfoUrl.

#include <QString>

#include <mutex>

// Answer codes of the version check.
enum VersionCheckResultCode { VersionUnknown = 0, VersionNotNewer = 1, VersionNewer = 2 };

// Fetches the document and keeps its values in UpdateInfoVersion, UpdateInfoTitle and
// UpdateInfoContent. Answers VersionUnknown when nothing could be read (a transfer failure is
// logged once as "geturlinfo_10002"), VersionNewer when the published number is above
// UpdateSerial, else VersionNotNewer. Blocks the calling thread (3 s to connect, 10 s in all).
int FetchVersionInfo();

// Held while the three values are written or copied: the navigation page and the online-update
// window read the document on threads of their own.
std::mutex &VersionInfoMutex();

// The answer code of a document text, storing its values in the order read; a malformed
// document answers VersionUnknown and keeps what was stored before the fault.
int ReadVersionDocument(const QString &answer);

// One HTTP GET with the headers of the version check. Any body counts as the answer, whatever
// the status. Answers false with the transfer's error text when no answer came, or when the
// body runs past 64 KiB (the transfer stops there; nothing more is kept).
bool HttpGetText(const QString &url, QString *body, QString *error);
