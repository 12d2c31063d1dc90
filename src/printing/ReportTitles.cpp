#include "printing/ReportTitles.h"

#include "printing/ReportDocument.h"

#include <cmath>

namespace
{

// The automatic title's height: 28 units of the designer's 96-dot inch.
constexpr double AutoTitleHeightMm = 28 * 25.4 / 96;

bool NeedsAutomaticTitle(ReportDocument &report)
{
    for (const char *name : {"Title", "Title1", "Title2", "Title3", "Title4", "Memo9999"})
        if (report.findObject(QLatin1String(name)))
            return false;
    std::vector<const ReportBand *> masters;
    for (const ReportPage &page : report.pages)
        for (const ReportBand &band : page.bands)
            if (band.type == BandType::MasterData)
                masters.push_back(&band);
    return !(masters.size() == 1 && masters[0]->visible && std::trunc(masters[0]->height) > 0);
}

// The objects of the first visible, non-empty band of the first type found, or of the page.
std::vector<ReportObject> &TitleContainer(ReportPage &page)
{
    for (BandType type :
         {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::PageFooter})
        for (ReportBand &band : page.bands)
            if (band.type == type && band.visible && band.height > 0)
                return band.objects;
    return page.objects;
}

} // namespace

void ApplyMainTitle(ReportDocument &report, const QString &companyName, const QString &header)
{
    ReportObject *title = report.findObject(QStringLiteral("Title"));
    if (!title || title->kind != ObjectKind::Text)
        return;
    title->visible = true;
    title->text = companyName + header;
    title->plainText = true;
}

void ApplyReportTitles(ReportDocument &report, const QString &companyName, const QString &header)
{
    for (const char *name : {"Title1", "Title2", "Title3", "Title4"}) {
        ReportObject *memo = report.findObject(QLatin1String(name));
        // Objects of another kind under these names keep their content; they still count as
        // titles below.
        if (!memo || memo->kind != ObjectKind::Text)
            continue;
        if (memo->text.isEmpty()) {
            memo->text = companyName + header;
            memo->plainText = true;
        } else {
            // The designed text may hold expressions; the company name is printed as it is.
            memo->literalPrefix = companyName + memo->literalPrefix;
        }
        memo->visible = true;
    }
    if (!NeedsAutomaticTitle(report))
        return;
    for (ReportPage &page : report.pages) {
        ReportObject title;
        title.kind = ObjectKind::Text;
        title.name = report.uniqueName(QStringLiteral("Memo"));
        title.centreInBand = true;
        title.alignment = Qt::AlignCenter;
        title.autoWidth = true;
        title.font.pointSize = 16;
        title.font.bold = true;
        title.height = AutoTitleHeightMm;
        title.text = companyName + header;
        title.plainText = true;
        title.visible = true;
        TitleContainer(page).push_back(std::move(title));
    }
}
