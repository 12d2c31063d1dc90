#include "grids/ui/FileDialogs.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSignalBlocker>

#include "common/FileNames.h"
#include "common/ui/MessageBoxes.h"
#include "data/LiveDataFiles.h"

namespace
{

// Icons and type names from the file name alone (QMimeDatabase's name patterns); a name
// without a known pattern gets the plain file icon. Runs on the model's threads: no state.
class NameOnlyIconProvider : public QFileIconProvider
{
  public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return QFileIconProvider::icon(Drive);
        if (info.isDir())
            return QFileIconProvider::icon(Folder);
        const QIcon plain = QFileIconProvider::icon(File);
        const QMimeType mime = mimeOfName(info);
        if (!mime.isValid())
            return plain;
        return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), plain));
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QStringLiteral("文件夹");
        const QMimeType mime = mimeOfName(info);
        if (mime.isValid() && !mime.comment().isEmpty())
            return mime.comment();
        const QString suffix = info.suffix().toUpper();
        return suffix.isEmpty() ? QStringLiteral("文件") : suffix + QStringLiteral(" 文件");
    }

  private:
    static QMimeType mimeOfName(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypesForFileName(info.fileName()).value(0);
    }
};

// The desktop's dialogs (GTK's among them, which runs in this process) read the files they
// list; none is ever made. Qt looks at the attribute when a dialog is constructed.
QWidget *withoutDesktopDialogs(QWidget *parent)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    return parent;
}

} // namespace

QAbstractFileIconProvider *ContentBlindIconProvider()
{
    // Lives as long as the process: a dialog's model may still ask it while it is destroyed.
    static auto *provider = new NameOnlyIconProvider;
    return provider;
}

ProgramFileDialog::ProgramFileDialog(QWidget *parent, FileDialogKind kind, const QString &caption)
    : QFileDialog(withoutDesktopDialogs(parent), caption)
{
    // Before the event loop runs again: the model lists the first folder on its next events.
    setOption(DontUseNativeDialog);
    setIconProvider(ContentBlindIconProvider());
    switch (kind) {
    case FileDialogKind::OpenFile:
        setFileMode(ExistingFile);
        break;
    case FileDialogKind::OpenFiles:
        setFileMode(ExistingFiles);
        break;
    case FileDialogKind::SaveFile:
        setAcceptMode(AcceptSave);
        setFileMode(AnyFile);
        break;
    case FileDialogKind::Folder:
        setFileMode(Directory);
        setOption(ShowDirsOnly);
        break;
    }
}

QStringList ProgramFileDialog::chosenPaths() const
{
    QStringList paths = selectedFiles();
    // A name typed for a new file loses the blanks around it; an existing file is taken as named.
    if (acceptMode() == AcceptSave)
        for (QString &path : paths)
            path = TrimmedFileName(path);
    return paths;
}

bool ProgramFileDialog::refusesSelection()
{
    for (const QString &path : chosenPaths()) {
        if (!IsLiveDataFile(path))
            continue;
        ShowHint(this, QStringLiteral("该文件是本程序正在使用的数据文件，不能选择：") +
                           QDir::toNativeSeparators(path));
        return true;
    }
    return false;
}

void ProgramFileDialog::takeTypedNames()
{
    auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    if (!name || !list || !list->selectionModel() || name->text().trimmed().isEmpty())
        return;
    // Typing selects the files it names, and the dialog answers the selection when it holds any:
    // a name it could not select (one that does not exist) is left out unsaid, and the order may
    // be the listing's. Without a selection the dialog reads the box itself, every name of it in
    // its order, and refuses one that does not exist with its usual notice. The selection goes
    // unannounced, so that the box, which follows the selection while it has no focus (the 打开
    // button pressed), keeps the names.
    {
        const QSignalBlocker quiet(list->selectionModel());
        list->selectionModel()->clearSelection();
    }
    for (auto *view : findChildren<QAbstractItemView *>())
        view->viewport()->update();
}

void ProgramFileDialog::accept()
{
    // The names in the box are the choice, as in the desktop's dialogs: quoted names separated by
    // blanks, or one name as it stands (ctrl+click writes the chosen names there too).
    if (fileMode() == ExistingFiles)
        takeTypedNames();
    if (refusesSelection())
        return; // the dialog stays open for another choice
    QFileDialog::accept();
}

bool ProgramFileDialog::choose()
{
    if (ExecModal(this) != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    return !refusesSelection();
}

QString ProgramFileDialog::chosenPath() const
{
    return chosenPaths().value(0);
}

QString ChooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter,
                         const QString &folder)
{
    ProgramFileDialog dialog(parent, FileDialogKind::OpenFile, caption);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    return dialog.choose() ? dialog.chosenPath() : QString();
}

QString ChooseFileToSave(QWidget *parent, const QString &caption, const QString &proposedName,
                         const QString &filter, ReplaceQuestion question)
{
    ProgramFileDialog dialog(parent, FileDialogKind::SaveFile, caption);
    if (question == ReplaceQuestion::ByCaller)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    dialog.selectFile(ProposedFileName(proposedName));
    return dialog.choose() ? dialog.chosenPath() : QString();
}

QString ChooseFolder(QWidget *parent, const QString &caption)
{
    ProgramFileDialog dialog(parent, FileDialogKind::Folder, caption);
    return dialog.choose() ? dialog.chosenPath() : QString();
}
