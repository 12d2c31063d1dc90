#include "attachments/ui/PdfViewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <cerrno>
#include <memory>
#include <utility>

#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "common/MemTable.h"
#include "common/RegularFile.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"

PdfViewer::PdfViewer(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("浏览PDF文件"));
    setMinimumSize(835, 500);
    auto *layout = new QVBoxLayout(this);
    bar_ = new QToolBar(this);
    bar_->addAction(QStringLiteral("刷新"), this, &PdfViewer::Reload);
    bar_->addSeparator();
    bar_->addAction(QStringLiteral("    退出    "), this, &PdfViewer::reject);
    layout->addWidget(bar_);
    auto *body = new QHBoxLayout;
    info_ = MakeInfoPanel(this);
    document_ = new QPdfDocument(this);
    view_ = new QPdfView(this);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    body->addWidget(info_);
    body->addWidget(view_, 1);
    layout->addLayout(body, 1);
    SizeToMostOfScreen(this);
}

PdfViewer::~PdfViewer()
{
    view_->setDocument(nullptr);
}

void PdfViewer::showStored(MemTable *rows, qint64 key)
{
    rows_ = rows;
    row_ = rows ? rows->locate(QStringLiteral("picfileid"), key) : -1;
    const QString stored = row_ >= 0 ? rows->text(row_, "filename") : QString();
    RefuseInvalidFileName(this, stored);
    path_ = StoredAttachmentPath(stored);
    Reload();
}

void PdfViewer::showSource(const QString &path)
{
    path_ = path;
    bar_->hide();
    info_->hide();
    Reload();
}

// A PDF opens in a moment; reading it on the main thread under the busy state keeps the document
// and the view on the thread that owns them.
void PdfViewer::Reload()
{
    ShowBusyState(this, true, QStringLiteral("正在加载数据，请稍候......"));
    document_->close();
    delete std::exchange(file_, nullptr);
    // Read only from a regular file, opened without waiting: a pipe under the name would hold the
    // window for ever. A document that is gone shows an empty window.
    auto file = std::make_unique<QFile>(path_);
    const FileOpening opening = OpenRegularFile(*file);
    const QString refusal = UnreadableFileText(path_, opening, errno);
    if (opening == FileOpening::Opened) {
        file_ = file.release();
        file_->setParent(this);
        document_->load(file_);
    }
    // A document opens at its natural size.
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setZoomFactor(1.0);
    ShowBusyState(this, false, QString());
    fillInfo();
    if (!refusal.isEmpty())
        ShowHint(this, refusal);
}

void PdfViewer::fillInfo()
{
    info_->clear();
    if (!rows_ || row_ < 0)
        return;
    ShowAttachmentInfo(info_, *rows_, row_, QStringLiteral("文件名称："), true);
}

qint64 PdfViewer::shownKey() const
{
    return rows_ && row_ >= 0 ? rows_->value(row_, "picfileid").toLongLong() : 0;
}

QString PdfViewer::infoText() const
{
    return info_->toPlainText();
}
