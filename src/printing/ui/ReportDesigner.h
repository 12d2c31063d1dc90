#pragma once
// The designer of a print style: the tree of pages, bands and objects, the page with its grid,
// a property panel, the print fields and report functions to insert, undo of the last steps,
// the preview over empty data or a chosen bill, and saving in the style format.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <vector>

#include "printing/ReportDocument.h"
#include "printing/ui/ReportCanvas.h"

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

class ReportDesigner : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int UndoDepth = 30;

    explicit ReportDesigner(QWidget *parent = nullptr);
    ~ReportDesigner() override;

    // Loads a style file; answers "" or the message for the operator.
    QString open(const QString &styleFile, int printCfgId);

    QTreeWidget *tree;
    ReportCanvas *canvas;
    QListWidget *fieldList, *functionList;
    QLineEdit *nameEdit, *textEdit;
    QDoubleSpinBox *leftBox, *topBox, *widthBox, *heightBox, *fontSizeBox;
    QCheckBox *boldCheck, *frameCheck, *snapCheck;
    QComboBox *alignBox;
    QPushButton *addTextButton, *addLineButton, *addRectButton, *deleteButton, *undoButton,
        *previewButton, *previewBillButton, *saveButton, *closeButton;

    // The bill number asked for by 预览单据 (tests answer it): empty cancels.
    std::function<QString(QWidget *)> chooseBillCode;

    const ReportDocument &document() const { return document_; }
    bool isModified() const { return modified_; }
    int undoSteps() const { return int(undo_.size()); }

    void addObject(ObjectKind kind, const QString &text = QString());
    void insertField(const QString &printName);
    void insertFunction(const QString &declaration);
    void deleteObject();
    void undo();
    void preview(bool withBill);
    bool save();

  public slots:
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void buildLayout();
    void rebuildTree();
    void select(const DesignerSelection &selection);
    void fillProperties();
    void applyProperties();
    void keepUndoStep();
    void changed();
    // The band new objects go into: the selected one, else the page's first data band.
    int targetBand() const;

    ReportDocument document_;
    std::vector<ReportDocument> undo_;
    QString styleFile_;
    int printCfgId_ = 0;
    bool modified_ = false;
    bool filling_ = false;
};
