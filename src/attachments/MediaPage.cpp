/*
 * Builds the HTML page that embeds a media file, writes it to disk, and answers two questions
 * about media types: the export dialog's filter and whether a type cannot be played. The page is a
 * fixed table of lines whose $u_..$ marks are replaced with the caller's values.
 */
#include "attachments/MediaPage.h"

#include "common/WholeFile.h"

#include <QStringList>

namespace
{

// Indent in tabs and text of each line of the page.
const struct {
    int tabs;
    const char *text;
} PageLines[] = {
    {0, "<!DOCTYPE html>"},
    {0, "<html lang=\"zh\">"},
    {1, "<head>"},
    {2, "<meta charset=\"utf-8\">"},
    {2, "<title>$u_m_title$</title>"},
    {1, "</head>"},
    {1, "<body>"},
    {2, "<div style=\"text-align:center;\">"},
    {3, "<embed src=\"$u_d_src$\" width=\"100%\" height=\"$u_d_height$\" autostart=true "
        "allowFullScreen='true' align='middle'>"},
    {3, "</embed>"},
    {2, "</div>"},
    {2, "<div style=\"text-align:center;margin:50px 0; font-size:16px; "
        "font-family:tahoma,arial,simsun,sans-serif;\">"},
    {3, "<p>"},
    {4, "<a href=\"ShowForm_DC\" "
        "title=\"点击导出\">若该视频/音频/Flash不能正常在线播放，请导出后再播放！！！</a>"},
    {3, "</p>"},
    {2, "</div>"},
    {2, "<div style=\"text-align:center;margin:50px 0; font-size:12px; "
        "font-family:tahoma,arial,simsun,sans-serif;\">"},
    {3, "<p>$u_m_footer$</p>"},
    {2, "</div>"},
    {1, "</body>"},
    {0, "</html>"},
};

} // namespace

QString MediaPageText(const QString &workingCopyPath, int panelHeight, const QString &footer)
{
    QStringList lines;
    for (const auto &line : PageLines)
        lines << QString(line.tabs, QLatin1Char('\t')) + QString::fromUtf8(line.text);
    QString page = lines.join(QStringLiteral("\r\n"));
    page.replace(QStringLiteral("$u_m_title$"), QStringLiteral("Quorvane在线播放视频/音频/Flash"));
    // The path stands inside a quoted attribute; escaping turns quotes and "&" into entities, so
    // the path cannot end the attribute early.
    page.replace(QStringLiteral("$u_d_src$"), workingCopyPath.toHtmlEscaped());
    // The rest of the panel is left for the text below the player: a height of 700 gives 510.
    page.replace(QStringLiteral("$u_d_height$"), QString::number(panelHeight - 190));
    // Filled in last, so a mark that happens to occur in the footer text stays as it is.
    page.replace(QStringLiteral("$u_m_footer$"), footer.toHtmlEscaped());
    return page;
}

bool WriteMediaPage(const QString &pagePath, const QString &text)
{
    // The three leading bytes are the UTF-8 byte order mark. WriteWholeFile answers a failure
    // text, so empty means success.
    return WriteWholeFile(pagePath, "\xEF\xBB\xBF" + text.toUtf8() + "\r\n", {.sync = false})
        .isEmpty();
}

QString MediaExportFilter(const QString &fileType)
{
    // Both letter cases are listed for file systems that tell them apart: ".Mp4" gives "(*.mp4
    // *.MP4)".
    return QStringLiteral("视频文件 (*") + fileType.toLower() + " *" + fileType.toUpper() + ")";
}

bool IsUnplayableMediaType(const QString &fileType)
{
    // IsMediaFileType still accepts this type, so callers need this separate test before playing.
    return fileType.toUpper() == QLatin1String(".SWF");
}
