#pragma once
// Every file dialog of the program (open, save, folder) is made here. The dialogs are Qt's own
// widgets, never the desktop's, and they show icons and types from the file names alone: the
// default icon provider (and a desktop's dialog) reads each listed file to learn its type, and
// one read of a data file drops every SQLite lock the program holds on it. A chosen path that
// names a data file in use is refused, so that nothing else ever opens or replaces one.

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QAbstractFileIconProvider;
class QWidget;

enum class FileDialogKind {
    OpenFile,  // one existing file
    OpenFiles, // one or more existing files
    SaveFile,  // a file to write, existing or not
    Folder,    // an existing folder (only folders are listed)
};

class ProgramFileDialog : public QFileDialog
{
  public:
    ProgramFileDialog(QWidget *parent, FileDialogKind kind, const QString &caption = QString());

    // Runs the dialog modally (ExecModal) and answers true when the operator chose something
    // that may be used: a choice that names a data file in use is refused with a notice.
    bool choose();
    // The chosen paths; a save dialog's without the blanks typed around the file name.
    QStringList chosenPaths() const;
    // The first chosen path (empty when nothing was chosen).
    QString chosenPath() const;

    void accept() override;

  private:
    // In a dialog for several files: the names typed in the name box become the choice, all of
    // them in their order.
    void takeTypedNames();
    // True (after telling the operator) when a selected path is one of the live data files.
    bool refusesSelection();
};

// The icon provider of the program's file dialogs: it never opens a file.
QAbstractFileIconProvider *ContentBlindIconProvider();

// One existing file; empty when cancelled or refused.
QString ChooseFileToOpen(QWidget *parent, const QString &caption, const QString &filter,
                         const QString &folder = QString());
// Who asks before an existing file is replaced: the dialog (Qt's question) or the caller, with
// a question of its own once the dialog has closed.
enum class ReplaceQuestion { InDialog, ByCaller };
// A file to write, proposed under proposedName (a name taken from data, made a plain file name
// with its extension kept: ProposedFileName); empty when cancelled or refused.
QString ChooseFileToSave(QWidget *parent, const QString &caption, const QString &proposedName,
                         const QString &filter,
                         ReplaceQuestion question = ReplaceQuestion::InDialog);
// An existing folder; empty when cancelled.
QString ChooseFolder(QWidget *parent, const QString &caption);
