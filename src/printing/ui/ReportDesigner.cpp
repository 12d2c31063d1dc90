/*
 * Edits one style file in a dialog where the tree, the canvas and the property boxes are three
 * views of the same document_. Selections travel as page, band and object indexes, and select()
 * brings all three views to the same one. An edit takes an undo step first, then changes the
 * document, marks it modified and, where names or indexes may differ, rebuilds the tree and
 * selects again. While the views are being filled, filling_ keeps their signals from being taken
 * for user input. Preview renders a copy of the document, and only save() writes the file.
 */
#include "printing/ui/ReportDesigner.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportFunctions.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportTitles.h"
#include "printing/ui/ReportPreview.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// The tree items carry their encoded selection under this role; select() finds an item by
// comparing it.
constexpr int SelectionRole = Qt::UserRole + 1;

QVariant encode(const DesignerSelection &s)
{
    return QVariantList{s.page, s.band, s.object};
}

// Data that isn't a list of three gives the default selection, the first page with no band or
// object.
DesignerSelection decode(const QVariant &v)
{
    const QVariantList l = v.toList();
    return l.size() == 3 ? DesignerSelection{l[0].toInt(), l[1].toInt(), l[2].toInt()}
                         : DesignerSelection{};
}

QPushButton *toolButton(const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption));
    // In a dialog, Enter would otherwise press an auto-default button while the user is confirming
    // a value in a property box.
    b->setAutoDefault(false);
    return b;
}

QDoubleSpinBox *lengthBox()
{
    auto *box = new QDoubleSpinBox;
    box->setRange(0, 2000);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    // Without this, typing 125 would report 1, 12 and 125 and make three edits with three undo
    // steps; now the value is reported once, on Enter or on leaving the box.
    box->setKeyboardTracking(false);
    return box;
}

// In the order of the entries in alignBox, whose index selects from here; fillProperties maps back
// to the same order.
const Qt::Alignment Alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};

} // namespace

ReportDesigner::ReportDesigner(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("报表设计"));
    buildLayout();
    SizeToMostOfScreen(this);
    // A replaceable function, so the question can be answered without a dialog. An empty answer
    // cancels the preview.
    chooseBillCode = [](QWidget *parent) {
        return QInputDialog::getText(parent, QStringLiteral("预览单据"),
                                     QStringLiteral("单据编号："));
    };
}

ReportDesigner::~ReportDesigner()
{
    // The property boxes lose the focus while they are destroyed: their handlers must not run
    // then.
    DisconnectChildrenFrom(this);
}

// Creates the widgets first and connects them last, so that setting their initial ranges and
// states doesn't run any handler.
void ReportDesigner::buildLayout()
{
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    canvas = new ReportCanvas;
    auto *scroll = new QScrollArea;
    // The scroll area leaves the canvas at its own size, which is why the canvas resizes itself
    // whenever its page or font changes.
    scroll->setWidget(canvas);
    scroll->setBackgroundRole(QPalette::Dark);

    nameEdit = new QLineEdit;
    textEdit = new QLineEdit;
    leftBox = lengthBox();
    topBox = lengthBox();
    widthBox = lengthBox();
    heightBox = lengthBox();
    fontSizeBox = new QDoubleSpinBox;
    fontSizeBox->setRange(4, 72);
    fontSizeBox->setKeyboardTracking(false);
    boldCheck = new QCheckBox(QStringLiteral("粗体"));
    frameCheck = new QCheckBox(QStringLiteral("边框"));
    alignBox = new QComboBox;
    alignBox->addItems(
        {QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐")});
    auto *properties = new QWidget;
    auto *form = new QFormLayout(properties);
    form->addRow(QStringLiteral("名称："), nameEdit);
    form->addRow(QStringLiteral("内容："), textEdit);
    form->addRow(QStringLiteral("左："), leftBox);
    form->addRow(QStringLiteral("上："), topBox);
    form->addRow(QStringLiteral("宽："), widthBox);
    form->addRow(QStringLiteral("高："), heightBox);
    form->addRow(QStringLiteral("字号："), fontSizeBox);
    form->addRow(QStringLiteral("对齐："), alignBox);
    form->addRow(boldCheck, frameCheck);

    fieldList = new QListWidget;
    functionList = new QListWidget;
    for (const ReportFunctionDeclaration &f : ReportFunctionDeclarations) {
        // The item's text is the whole declaration, because insertFunction takes the function's
        // name out of it.
        auto *item = new QListWidgetItem(QString::fromUtf8(f.declaration));
        item->setToolTip(QString::fromUtf8(f.category) + QStringLiteral("：") +
                         QString::fromUtf8(f.description));
        functionList->addItem(item);
    }
    auto *lists = new QTabWidget;
    lists->addTab(fieldList, QStringLiteral("字段"));
    lists->addTab(functionList, QStringLiteral("函数"));

    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(properties);
    right->addWidget(lists);
    auto *split = new QSplitter;
    split->addWidget(tree);
    split->addWidget(scroll);
    split->addWidget(right);
    // Only the middle pane, the canvas, has a stretch factor, so it takes the room gained when the
    // window grows.
    split->setStretchFactor(1, 1);

    addTextButton = toolButton("添加文本");
    addLineButton = toolButton("添加线条");
    addRectButton = toolButton("添加矩形");
    deleteButton = toolButton("删除");
    undoButton = toolButton("撤销");
    snapCheck = new QCheckBox(QStringLiteral("对齐网格"));
    // Matches the canvas, which starts with snapping on; the toggle is connected only later.
    snapCheck->setChecked(true);
    previewButton = toolButton("预览");
    previewBillButton = toolButton("预览单据");
    saveButton = toolButton("保存(&S)");
    closeButton = toolButton("退出(&C)");
    auto *tools = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{addTextButton, addLineButton, addRectButton, deleteButton,
                                          undoButton, snapCheck, previewButton, previewBillButton})
        tools->addWidget(w);
    tools->addStretch();
    tools->addWidget(saveButton);
    tools->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(split, 1);

    connect(addTextButton, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Text); });
    connect(addLineButton, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Line); });
    connect(addRectButton, &QPushButton::clicked, this, [this] { addObject(ObjectKind::Rect); });
    connect(deleteButton, &QPushButton::clicked, this, &ReportDesigner::deleteObject);
    connect(undoButton, &QPushButton::clicked, this, &ReportDesigner::undo);
    connect(snapCheck, &QCheckBox::toggled, canvas, &ReportCanvas::setSnapToGrid);
    connect(previewButton, &QPushButton::clicked, this, [this] { preview(false); });
    connect(previewBillButton, &QPushButton::clicked, this, [this] { preview(true); });
    connect(saveButton, &QPushButton::clicked, this, &ReportDesigner::save);
    connect(closeButton, &QPushButton::clicked, this, &ReportDesigner::reject);
    connect(fieldList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { insertField(item->text()); });
    connect(functionList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { insertFunction(item->text()); });
    // Refilling the tree or setting its current item also fires this signal, and filling_ stops
    // that from starting another selection.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item && !filling_)
            select(decode(item->data(0, SelectionRole)));
    });
    connect(canvas, &ReportCanvas::selectionChanged, this, &ReportDesigner::select);
    // Runs directly inside the canvas's signal, so the copy is taken before the drag writes its
    // first change.
    connect(canvas, &ReportCanvas::aboutToChange, this, &ReportDesigner::keepUndoStep);
    // A drag changes neither names nor indexes, so the tree can stay as it is and only the boxes
    // are refreshed.
    connect(canvas, &ReportCanvas::objectChanged, this, [this] {
        changed();
        fillProperties();
    });
    // This signal also comes when a box merely loses the focus; applyProperties compares the
    // values and drops such calls.
    for (QLineEdit *e : {nameEdit, textEdit})
        connect(e, &QLineEdit::editingFinished, this, &ReportDesigner::applyProperties);
    for (QDoubleSpinBox *b : {leftBox, topBox, widthBox, heightBox, fontSizeBox})
        connect(b, &QDoubleSpinBox::valueChanged, this, &ReportDesigner::applyProperties);
    for (QCheckBox *c : {boldCheck, frameCheck})
        connect(c, &QCheckBox::toggled, this, &ReportDesigner::applyProperties);
    connect(alignBox, &QComboBox::currentIndexChanged, this, &ReportDesigner::applyProperties);
}

// Returns an empty string on success, otherwise the reason the style could not be loaded. The file
// name and configuration id are taken over only after a successful load.
QString ReportDesigner::open(const QString &styleFile, int printCfgId)
{
    const QString failure = document_.load(styleFile);
    if (!failure.isEmpty())
        return failure;
    // The canvas and targetBand index the current page, so a style without pages gets an empty
    // one.
    if (document_.pages.empty())
        document_.pages.emplace_back();
    styleFile_ = styleFile;
    printCfgId_ = printCfgId;
    fieldList->clear();
    for (const QString &name : PrintFieldNames(BillHeaderPrintFields))
        fieldList->addItem(name);
    // Header fields come first; a line field with the same name as one already listed is left out.
    for (const QString &name : PrintFieldNames(BillLinePrintFields))
        if (fieldList->findItems(name, Qt::MatchExactly).isEmpty())
            fieldList->addItem(name);
    undo_.clear();
    modified_ = false;
    // Needed here although select() can also set the document: select() does so only when the page
    // number differs, and page 0 may already be showing.
    canvas->setDocument(&document_, 0);
    rebuildTree();
    select({0, -1, -1});
    return {};
}

// Clearing the tree loses its current item, so callers follow this with select().
void ReportDesigner::rebuildTree()
{
    filling_ = true;
    tree->clear();
    for (int p = 0; p < int(document_.pages.size()); ++p) {
        const ReportPage &page = document_.pages[p];
        // A page without a name is shown by its number, counted from 1.
        auto *pageItem = new QTreeWidgetItem(
            tree, {page.name.isEmpty() ? QStringLiteral("页面%1").arg(p + 1) : page.name});
        pageItem->setData(0, SelectionRole, encode({p, -1, -1}));
        for (int b = 0; b < int(page.bands.size()); ++b) {
            const ReportBand &band = page.bands[b];
            auto *bandItem =
                new QTreeWidgetItem(pageItem, {BandTypeName(band.type) + "：" + band.name});
            bandItem->setData(0, SelectionRole, encode({p, b, -1}));
            for (int i = 0; i < int(band.objects.size()); ++i)
                (new QTreeWidgetItem(bandItem, {band.objects[i].name}))
                    ->setData(0, SelectionRole, encode({p, b, i}));
        }
        // Objects placed on the page itself follow its bands and carry band -1.
        for (int i = 0; i < int(page.objects.size()); ++i)
            (new QTreeWidgetItem(pageItem, {page.objects[i].name}))
                ->setData(0, SelectionRole, encode({p, -1, i}));
    }
    tree->expandAll();
    filling_ = false;
}

// Selections from the tree, the canvas and the edits all end here. Neither setSelection nor the
// guarded tree emits back into it, so there is no loop.
void ReportDesigner::select(const DesignerSelection &selection)
{
    // Must precede setSelection, because setDocument resets the canvas's selection.
    if (selection.page != canvas->pageIndex())
        canvas->setDocument(&document_, selection.page);
    canvas->setSelection(selection);
    filling_ = true;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (decode((*it)->data(0, SelectionRole)) == selection) {
            tree->setCurrentItem(*it);
            break;
        }
    filling_ = false;
    fillProperties();
}

// An object enables all the boxes, a band only the height, and the page none. Setting the values
// fires the boxes' change signals, so filling_ must be on or applyProperties would write
// half-filled boxes into the object.
void ReportDesigner::fillProperties()
{
    filling_ = true;
    const ReportObject *o = canvas->selectedObject();
    const DesignerSelection s = canvas->selection();
    const bool band = !o && s.band >= 0;
    for (QWidget *w : std::initializer_list<QWidget *>{nameEdit, textEdit, leftBox, topBox,
                                                       widthBox, fontSizeBox, boldCheck, frameCheck,
                                                       alignBox, deleteButton})
        w->setEnabled(o != nullptr);
    heightBox->setEnabled(o || band);
    if (o) {
        nameEdit->setText(o->name);
        textEdit->setText(o->text);
        // Overrides the general enabling above: the content can be edited for text objects only.
        textEdit->setEnabled(o->kind == ObjectKind::Text);
        leftBox->setValue(o->left);
        topBox->setValue(o->top);
        widthBox->setValue(o->width);
        heightBox->setValue(o->height);
        fontSizeBox->setValue(o->font.pointSize);
        boldCheck->setChecked(o->font.bold);
        frameCheck->setChecked(o->frameSides == FrameAll);
        const Qt::Alignment h = o->alignment & Qt::AlignHorizontal_Mask;
        // Any horizontal alignment other than centred or right is shown as left.
        alignBox->setCurrentIndex(h & Qt::AlignHCenter ? 1 : h & Qt::AlignRight ? 2 : 0);
    } else if (band) {
        heightBox->setValue(document_.pages[s.page].bands[s.band].height);
    }
    filling_ = false;
}

// Reads all the boxes into a copy and compares it with the object before touching the document, so
// a call that changes nothing leaves no undo step and no modified mark.
void ReportDesigner::applyProperties()
{
    if (filling_)
        return;
    const DesignerSelection s = canvas->selection();
    const ReportObject *current = canvas->selectedObject();
    if (!current && s.band < 0)
        return;
    // Starting from the current object keeps those properties that have no box here.
    ReportObject edited = current ? *current : ReportObject();
    if (current) {
        // A name left blank keeps the old one.
        edited.name =
            nameEdit->text().trimmed().isEmpty() ? current->name : nameEdit->text().trimmed();
        if (edited.kind == ObjectKind::Text)
            edited.text = textEdit->text();
        edited.left = leftBox->value();
        edited.top = topBox->value();
        edited.width = widthBox->value();
        edited.height = heightBox->value();
        edited.font.pointSize = fontSizeBox->value();
        edited.font.bold = boldCheck->isChecked();
        edited.frameSides = frameCheck->isChecked() ? FrameAll : 0;
        // An index of -1, no entry chosen, counts as left. Vertical alignment is set to centred.
        edited.alignment = Alignments[qMax(0, alignBox->currentIndex())] | Qt::AlignVCenter;
        if (edited.name != current->name && document_.findObject(edited.name))
            edited.name = current->name; // names stay unique: the expressions find objects by them
        const bool same = edited.name == current->name && edited.text == current->text &&
                          edited.left == current->left && edited.top == current->top &&
                          edited.width == current->width && edited.height == current->height &&
                          edited.font == current->font &&
                          edited.frameSides == current->frameSides &&
                          edited.alignment == current->alignment;
        if (same)
            return;
        // The undo copy must be taken while the document still holds the old values.
        keepUndoStep();
        *canvas->selectedObject() = edited;
    } else {
        ReportBand &band = document_.pages[s.page].bands[s.band];
        if (band.height == heightBox->value())
            return;
        keepUndoStep();
        document_.pages[s.page].bands[s.band].height = heightBox->value();
    }
    changed();
    // The name may have changed, so the tree is built again. The indexes have not, so the same
    // selection still fits.
    rebuildTree();
    select(s);
}

// Keeps a copy of the whole document, so it must be called before the change, not after it.
void ReportDesigner::keepUndoStep()
{
    undo_.push_back(document_);
    // Beyond UndoDepth copies the oldest is dropped, and undo reaches back that far at most.
    if (int(undo_.size()) > UndoDepth)
        undo_.erase(undo_.begin());
    undoButton->setEnabled(true);
}

void ReportDesigner::changed()
{
    modified_ = true;
    canvas->update();
}

// Goes back one copy. The state being left is not kept, so there is no redo.
void ReportDesigner::undo()
{
    if (undo_.empty())
        return;
    DesignerSelection s = canvas->selection();
    // Assigns into the same document_, so the canvas's pointer to it stays valid while pointers to
    // objects inside it do not.
    document_ = undo_.back();
    undo_.pop_back();
    undoButton->setEnabled(!undo_.empty());
    // Stays true even at the oldest copy, since the file may have been saved after that copy was
    // taken and then differs from it.
    modified_ = true;
    if (s.page >= int(document_.pages.size()))
        s = {};
    canvas->setDocument(&document_, s.page);
    rebuildTree();
    // The selection may name an object the step took away.
    canvas->setSelection(s);
    // Setting the old selection on the canvas lets selectedObject() check its range. If the object
    // is gone, the selection falls back to its band or page.
    if (!canvas->selectedObject())
        s.object = -1;
    select(s);
}

// The band that receives a new object: the selected one or the one holding the selected object,
// else the first MasterData band, else the first band. Returns -1 for a page without bands, and
// the object then goes on the page itself.
int ReportDesigner::targetBand() const
{
    const DesignerSelection s = canvas->selection();
    const ReportPage &page = document_.pages[canvas->pageIndex()];
    if (s.band >= 0)
        return s.band;
    for (int b = 0; b < int(page.bands.size()); ++b)
        if (page.bands[b].type == BandType::MasterData)
            return b;
    return page.bands.empty() ? -1 : 0;
}

void ReportDesigner::addObject(ObjectKind kind, const QString &text)
{
    const int page = canvas->pageIndex();
    const int band = targetBand();
    keepUndoStep();
    ReportObject o;
    o.kind = kind;
    // Indexed by the number of the kind, so the order must follow ObjectKind.
    static const char *prefixes[] = {"Memo", "Line", "Shape", "Picture"};
    o.name = document_.uniqueName(QString::fromLatin1(prefixes[int(kind)]));
    o.width = kind == ObjectKind::Line ? 50 : 30;
    // A line is an object of no height that shows just its top side, hence FrameTop below.
    o.height = kind == ObjectKind::Line ? 0 : 6;
    if (kind == ObjectKind::Line)
        o.frameSides = FrameTop;
    if (kind == ObjectKind::Rect)
        o.frameSides = FrameAll;
    if (kind == ObjectKind::Text)
        o.text = text.isEmpty() ? QStringLiteral("文本") : text;
    auto &objects =
        band >= 0 ? document_.pages[page].bands[band].objects : document_.pages[page].objects;
    objects.push_back(o);
    // The new object was appended, so it has the last index.
    const DesignerSelection s{page, band, int(objects.size()) - 1};
    changed();
    rebuildTree();
    select(s);
}

// The brackets mark the name as an expression inside the text, as insertFunction does for calls.
void ReportDesigner::insertField(const QString &printName)
{
    addObject(ObjectKind::Text, "[" + printName + "]");
}

// Cuts the declaration before the first bracket and takes the last word of what is left. The
// parameters are dropped, so the user fills in the arguments. With a text object selected the call
// is appended to it: "Sum " becomes "Sum [AmtToCN()]". Otherwise a new text object is made.
void ReportDesigner::insertFunction(const QString &declaration)
{
    // "function AmtToCN(dAmt: Double): String;" is inserted as "[AmtToCN()]".
    QString name = declaration.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), -1);
    const QString call = "[" + name + "()]";
    ReportObject *o = canvas->selectedObject();
    if (o && o->kind == ObjectKind::Text) {
        textEdit->setText(o->text + call);
        // setText doesn't emit editingFinished, so the change has to be applied by hand; this also
        // takes the undo step.
        applyProperties();
    } else {
        addObject(ObjectKind::Text, call);
    }
}

void ReportDesigner::deleteObject()
{
    DesignerSelection s = canvas->selection();
    if (!canvas->selectedObject())
        return;
    keepUndoStep();
    auto &objects = s.band >= 0 ? document_.pages[s.page].bands[s.band].objects
                                : document_.pages[s.page].objects;
    // Later objects in the list move down by one index, so the tree's stored selections are out of
    // date until it is rebuilt.
    objects.erase(objects.begin() + s.object);
    // The selection passes to the band or page that held the object.
    s.object = -1;
    changed();
    rebuildTree();
    select(s);
}

// Shows the style as it stands in the designer, including unsaved edits. With a bill it asks for
// the code and reads that bill's data; without one it reads with id 0. An AppException raised on
// the way ends in a hint, and the designer stays open.
void ReportDesigner::preview(bool withBill)
{
    MemTable header, lines;
    try {
        DbConnection conn(DataConnectionDefName);
        if (withBill) {
            const QString code = chooseBillCode(this);
            if (code.isEmpty())
                return;
            // A code that matches no row gives id 0, which the next check reports as a missing
            // bill.
            const qint64 billId =
                conn.scalar(QStringLiteral("select saleid from ss_sale where billcode=?"), {code})
                    .value_or(QVariant(0))
                    .toLongLong();
            if (billId < 1 || !ReadBillPrintData(billId, header, lines)) {
                ShowHint(this, BillMissingText);
                return;
            }
        } else {
            ReadBillPrintData(0, header, lines);
        }
        MemTable style;
        conn.selectInto(style,
                        QStringLiteral("select MydefineName from pr_printcfg where printcfgid=?"),
                        {printCfgId_});
        // No row for this configuration means an empty custom header.
        const QString customHeader = style.isEmpty() ? QString() : style.text(0, "MydefineName");
        // The titles are put into a copy, so they don't end up in the style when it is saved.
        ReportDocument shown(document_);
        ApplyMainTitle(shown, CompanyNameCopy(), customHeader);
        ApplyReportTitles(shown, CompanyNameCopy(), customHeader);
        auto report = std::make_shared<PreparedReport>();
        // The renderer gets pointers to the two local tables, which live until the modal preview
        // has closed.
        ReportRenderer(shown).prepare({&header, &lines}, *report);
        report->complete();
        ReportPreview dialog(std::move(report), this);
        ExecModal(&dialog);
    } catch (const AppException &e) {
        ShowHint(this, QStringLiteral("预览失败！") + e.message());
    }
}

// On failure modified_ stays set and false is returned, which makes reject() keep the window open.
bool ReportDesigner::save()
{
    QString failure;
    if (!document_.save(styleFile_, &failure)) {
        // What could not be written and why, a full disk's 磁盘空间不足 among them.
        ShowHint(this, QStringLiteral("保存失败！\n") + failure);
        return false;
    }
    modified_ = false;
    return true;
}

void ReportDesigner::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Undo)) {
        undo();
        return;
    }
    // Limited to the canvas, so that Delete pressed elsewhere, as in the tree, doesn't remove the
    // object.
    if (event->key() == Qt::Key_Delete && canvas->hasFocus()) {
        deleteObject();
        return;
    }
    // The base class handles the remaining keys, among them Escape, which ends in reject().
    QDialog::keyPressEvent(event);
}

// The close button, Escape and the window's own close all come through here. With unsaved changes,
// Cancel or a failed save keeps the window open, while No drops the changes.
void ReportDesigner::reject()
{
    if (modified_) {
        const QMessageBox::StandardButton answer =
            AskYesNoCancel(this, QStringLiteral("样式已修改，是否保存？"));
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save()))
            return;
    }
    QDialog::reject();
}
