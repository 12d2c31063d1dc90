#pragma once
// "系统字典": the five system dictionaries, chosen in a tree, listed in a read-only grid, with
// add, change, delete, refresh and export.

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "common/MemTable.h"
#include "masterdata/Dictionaries.h"

class GridView;
class DictionaryEntryEditor;

class DictionaryWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit DictionaryWindow(QWidget *parent = nullptr);

    const DictionaryKind &kind() const { return kind_; }
    // Chooses the kind of a tree node (by its row) and reloads the list.
    void chooseKind(int row);
    void refresh();

    QTreeWidget *kindTree;
    GridView *grid;
    QPushButton *addButton;
    QPushButton *editButton;
    QPushButton *deleteButton;
    QPushButton *closeButton;
    QMenu *menu;
    QAction *refreshAction;
    QAction *exportAction;

    // Tests: the editor just before it is shown.
    std::function<void(DictionaryEntryEditor &)> onEditorOpen;

    // Main-thread steps of the workers.
    void setBusy(bool busy, const QString &text, int gridFlag);
    void showRows(const MemTable &rows, const ReadFailure &failure);
    void showLoadFailure(const ReadFailure &failure);
    void finishDelete(const QVector<int> &deletedKeys, const QString &failureText);

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void openEditor(bool change);
    void deleteSelected();
    void exportGrid();
    DictionaryKind kind_;
    bool busy_ = false;
    bool shown_ = false;
};
