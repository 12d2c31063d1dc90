#pragma once
// The player page "video.html" of the media player: the page that plays the working copy of an
// audio, video or Flash attachment, written into the folder "MyWeb" for each row shown.

#include <QString>

// The page's text: the working copy's path (escaped for the HTML attribute it fills), the
// player's height (the panel's height less 190) and the footer (escaped); lines ended by CR LF.
QString MediaPageText(const QString &workingCopyPath, int panelHeight, const QString &footer);
// Writes the page as UTF-8 with a byte-order mark, replacing an older one; false on failure.
bool WriteMediaPage(const QString &pagePath, const QString &text);

// The save dialog's filter for a type: "视频文件 (*.mp4 *.MP4)".
QString MediaExportFilter(const QString &fileType);
// True when the player built in cannot play the type (Flash).
bool IsUnplayableMediaType(const QString &fileType);
