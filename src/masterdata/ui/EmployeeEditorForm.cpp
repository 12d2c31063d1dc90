// The make-up of the employee dialog: its boxes, pages and buttons, and the Enter chain.
#include "masterdata/ui/EmployeeEditor.h"

#include "common/ui/WaitBox.h"
#include "grids/ui/OneColumnPicker.h"
#include "masterdata/ui/ButtonBar.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace
{

// Describes one labelled line edit. The column name is the key under which addEdit files the box
// in textBoxes and the label in labels, so box() and labels.value() find them later by that same
// text.
struct TextBoxField {
    const char *column;
    const char *label;
    int maxLength; // 0: a date box
};

// The top strip, then the page "基本信息", in the order of the Enter chain.
const TextBoxField TopBoxes[] = {{"name", "员工姓名：", 200},
                                 {"namecode", "助记码：", 200},
                                 {"tablecode", "员工编号：", 50},
                                 {"phone", "联系电话：", 100}};

} // namespace

// Creates the widgets, files them by column name and records the Enter order on the way. The top
// strip must come first, because box() looks in textBoxes and yields null for a column that has
// not been added yet. The edit and combo calls for the first page do two things at once: their
// order sets the grid cell and the place in the Enter chain, so moving one moves both.
void EmployeeEditor::buildBoxes()
{
    auto addLabel = [this](QGridLayout *grid, int row, int col, const char *column,
                           const char *caption) {
        auto *label = new QLabel(QString::fromUtf8(caption));
        labels.insert(QLatin1String(column), label);
        grid->addWidget(label, row, col);
    };
    auto addEdit = [&](QGridLayout *grid, int row, int col, const TextBoxField &field) {
        addLabel(grid, row, col, field.column, field.label);
        auto *edit = new QLineEdit;
        if (field.maxLength > 0)
            edit->setMaxLength(field.maxLength);
        else
            edit->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
        textBoxes.insert(QLatin1String(field.column), edit);
        grid->addWidget(edit, row, col + 1);
        return edit;
    };
    auto *top = new QGridLayout;
    // Two fields to a row: i = 3 (phone) gives row 1 and column 2, so its label is in column 2 and
    // its box in column 3.
    for (int i = 0; i < 4; ++i)
        addEdit(top, i / 2, (i % 2) * 2, TopBoxes[i]);
    box("name")->setStyleSheet(QStringLiteral("color: red"));
    labels.value("name")->setStyleSheet(QStringLiteral("color: red"));
    box("tablecode")->setStyleSheet(QStringLiteral("color: red"));
    labels.value("tablecode")->setStyleSheet(QStringLiteral("color: red"));
    box("tablecode")->setPlaceholderText(QStringLiteral("员工编号为空，保存新增时系统自动编号"));

    auto *basic = new QWidget;
    auto *form = new QGridLayout(basic);
    int cell = 0;
    // Hands out the cells of the first page from left to right, three fields to a row: the fifth
    // call has c = 4 and returns row 1, column 2.
    auto next = [&cell] {
        const int c = cell++;
        return std::pair<int, int>(c / 3, (c % 3) * 2);
    };
    auto edit = [&](const char *column, const char *caption, int maxLength) {
        const auto [r, c] = next();
        return addEdit(form, r, c, {column, caption, maxLength});
    };
    auto combo = [&](const char *column, const char *caption, const QStringList &items) {
        const auto [r, c] = next();
        addLabel(form, r, c, column, caption);
        auto *box = new QComboBox;
        // The Enter loop below calls lineEdit(), which is null for a combo box that is not
        // editable.
        box->setEditable(true);
        box->addItems(items);
        box->setCurrentIndex(-1);
        form->addWidget(box, r, c + 1);
        return box;
    };
    // Holds exactly the 4 top boxes, the 16 fields of the page and the remark box. A new field
    // needs a larger array.
    QWidget *chain[21];
    int n = 0;
    for (const char *c : {"name", "namecode", "tablecode", "phone"})
        chain[n++] = box(c);
    chain[n++] = edit("birthday", "出生日期：", 0);
    chain[n++] = sexBox = combo("sex", "性别：", {"男", "女", "未知"});
    chain[n++] = edit("place", "籍贯：", 50);
    chain[n++] = educationBox =
        combo("education", "学历：",
              {"小学", "中学", "高中", "技校", "中专", "大专", "本科", "硕士", "博士", "其它"});
    chain[n++] = edit("professional", "专业：", 50);
    chain[n++] = edit("school", "毕业院校：", 50);
    chain[n++] = edit("job", "职务：", 50);
    {
        const auto [r, c] = next();
        addLabel(form, r, c, "department_name", "部门：");
        departmentBox = new PickerBox;
        form->addWidget(departmentBox, r, c + 1);
        chain[n++] = departmentBox;
    }
    chain[n++] = edit("entrydate", "入职日期：", 0);
    chain[n++] = edit("leavedate", "离职日期：", 0);
    chain[n++] = edit("idcard", "身份证号：", 50);
    chain[n++] = edit("zip", "邮编：", 50);
    chain[n++] = edit("adr", "地址：", 50);
    chain[n++] = edit("wxcode", "微信：", 50);
    chain[n++] = edit("e_mail", "邮箱：", 50);
    chain[n++] = edit("qq", "QQ：", 50);
    remarkBox = new QPlainTextEdit;
    chain[n++] = remarkBox;
    for (int i = 0; i < n; ++i) {
        enterChain_ << chain[i];
        chain[i]->installEventFilter(this);
        // An editable combo box takes its keys in its own line edit.
        if (auto *combo = qobject_cast<QComboBox *>(chain[i]))
            combo->lineEdit()->installEventFilter(this);
    }
    // The 16 fields fill rows 0 to 5, the last one alone in its row, so 16 / 3 + 1 = 6 is the
    // first free row. The flags and the update line are placed relative to it.
    const int remarkRow = cell / 3 + 1;
    addLabel(form, remarkRow, 0, "remark", "备注：");
    form->itemAtPosition(remarkRow, 0)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addWidget(remarkBox, remarkRow, 1, 1, 5);
    auto *flags = new QHBoxLayout;
    const std::pair<const char *, const char *> flagCaptions[] = {
        {"gly_flag", "管理员标志"}, {"zg_flag", "主管标志"},    {"kj_flag", "会计标志"},
        {"sk_flag", "出纳标志"},    {"ywy_flag", "报销人标志"}, {"useflag", "离职标志"}};
    for (const auto &[column, caption] : flagCaptions) {
        auto *check = new QCheckBox(QString::fromUtf8(caption));
        flagBoxes.insert(QLatin1String(column), check);
        flags->addWidget(check);
    }
    flag("gly_flag")->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    form->addLayout(flags, remarkRow + 1, 0, 1, 6);
    updateLog = new QLabel;
    updateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    updateLog->setStyleSheet(QStringLiteral("color: maroon"));
    updateLog->hide();
    form->addWidget(updateLog, remarkRow + 2, 0, 1, 6);

    pages = new QTabWidget;
    pages->addTab(basic, QStringLiteral("基本信息"));
    rightsPage = new QWidget;
    auto *rightsLayout = new QVBoxLayout(rightsPage);
    rightsGrid = new RightsGrid;
    rightsLayout->addWidget(rightsGrid);
    pages->addTab(rightsPage, QStringLiteral("权限设置"));

    auto *side = new QVBoxLayout;
    auto *indicators = new QHBoxLayout;
    labelIndicator = new ActivityIndicator;
    rightsIndicator = new ActivityIndicator;
    for (ActivityIndicator *indicator : {labelIndicator, rightsIndicator}) {
        indicator->setFixedSize(28, 28);
        indicator->setDotColor(QColor(0, 90, 170));
        indicator->hide();
        indicators->addWidget(indicator);
    }
    indicators->addStretch();
    side->addLayout(indicators);
    // Stands in the side column but is filed in flagBoxes with the others, so flag() finds it too.
    auto *login = new QCheckBox(QStringLiteral("登录标志"));
    login->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    flagBoxes.insert(QStringLiteral("loginflag"), login);
    side->addWidget(login);
    side->addStretch();
    AddEntryDialogButtons(side, nullptr, saveNewButton, saveCloseButton, cancelButton);
    auto *main = new QVBoxLayout;
    main->addLayout(top);
    main->addWidget(pages);
    // The widgets made above without a parent get one when their layouts are joined to this
    // layout, which belongs to the dialog; from then on the dialog deletes them.
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(main, 1);
    layout->addLayout(side);
    resize(918, 521);

    departmentPicker = new OneColumnPicker(this);
    departmentPicker->attach(departmentBox,
                             {QStringLiteral("aa_department"), QStringLiteral("departmentid")});
}

// Moves the focus along enterChain_ on Enter. The remark box is left out so that Enter still
// starts a new line there.
bool EmployeeEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != remarkBox) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *widget = static_cast<QWidget *>(watched);
        // A key typed in an editable combo box arrives from its inner line edit, which is not in
        // the chain; its parent, the combo box, is.
        if (qobject_cast<QComboBox *>(widget->parentWidget()))
            widget = widget->parentWidget();
        const int at = enterChain_.indexOf(widget);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && at >= 0 &&
            at + 1 < enterChain_.size()) {
            // The phone box is the last one above the tabs, and the next box, the birthday, is on
            // the first page. That page has to be in front before a box on it can take the focus.
            if (watched == box("phone"))
                pages->setCurrentIndex(0);
            enterChain_[at + 1]->setFocus();
            // Swallowing the key keeps QDialog from pressing its default button on Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
