/*
 * Exports a grid's records to a file the operator chooses. An empty grid ends it with a hint;
 * otherwise a name is proposed from the captions and the time, the dialog answers a path and a
 * filter, and the filter decides the format and the final name. Xlsx is written straight from the
 * model, other formats from a table collected first. A standard exception is logged and shown as a
 * failed export.
 */
#include "grids/ui/GridExporter.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/GridExport.h"
#include "grids/ui/FileDialogs.h"
#include "grids/ui/GridView.h"

#include <QApplication>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTabWidget>

namespace
{

// The window's caption, and "_" with the page's caption when the grid lies directly on a page
// of a tab widget.
QString captionPart(const GridView *grid, const QWidget *captionSource)
{
    if (!captionSource)
        return {};
    QString part = captionSource->windowTitle();
    // Qt keeps a tab's page in a stacked widget inside the tab widget, so the tabs are two parents
    // above the page. A window "A" with the page "B" gives "A_B".
    QWidget *page = grid->parentWidget();
    QWidget *stack = page ? page->parentWidget() : nullptr;
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    if (tabs && qobject_cast<QStackedWidget *>(stack)) {
        const int at = tabs->indexOf(page);
        if (at >= 0)
            part += "_" + tabs->tabText(at);
    }
    return part;
}

} // namespace

void GridExporter(GridView *grid, QWidget *captionSource)
{
    QWidget *parent = captionSource ? captionSource : grid;
    GridModel *model = grid->gridModel();
    if (model->recordCount() == 0) {
        ShowHint(parent, QStringLiteral("当前无数据！"));
        return;
    }
    const QString proposed = ProposedExportName(captionPart(grid, captionSource), Now());
    const QVector<int> ticked = model->rowChecksVisible() ? model->checkedRows() : QVector<int>();

    ProgramFileDialog dialog(parent, FileDialogKind::SaveFile);
    // The dialog would ask about the name before the format has settled the final one, so its
    // question is turned off and asked further down.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(ExportDialogFilters());
    dialog.selectNameFilter(ExportDialogFilters().first());
    dialog.selectFile(proposed);
    if (!dialog.choose())
        return;

    const ExportFormat format = ExportFormatOfFilter(dialog.selectedNameFilter());
    const QString fileName = FinalExportFileName(dialog.chosenPath(), format);
    // The question concerns the file that will really be written, extension included.
    if (QFileInfo::exists(fileName) &&
        !AskQuestion(parent, QStringLiteral("文件名已存在，是否覆盖？")))
        return;

    QString message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // With nothing ticked, or the tick boxes hidden, no row list is passed.
        const QVector<int> *rows = ticked.isEmpty() ? nullptr : &ticked;
        if (format == ExportFormat::Xlsx)
            WriteGridXlsx(*model, rows, fileName);
        else
            WriteExportFile(CollectExportTable(*model, rows), format, fileName);
        message = QStringLiteral("导出成功！已保存到本机电脑上：") + fileName;
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("gridtofile_10000"), ExceptionLogText(e), 0, 0);
        message = QStringLiteral("导出失败！");
    }
    // Success and a caught failure both get here, so the wait cursor is gone before the message
    // shows.
    QApplication::restoreOverrideCursor();
    ShowHint(parent, message);
}
