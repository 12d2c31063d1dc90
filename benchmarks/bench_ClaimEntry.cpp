// Typing a bill as the clerk types it into 费用报销开单 over 20,000 items in 300 categories, each
// key sent to the widget that has the focus, through the real window against a plain Qt window
// doing the same on a worker in the same run (support/PlainClaimEntry.h: bare sqlite3, plain
// arrays, a plain QTableView and pop-up list). One run types one line: 增行, the Down arrow in
// the item code cell (the item picker opens and lists the first page), the item's code key by key
// (each key searches: the count of what it finds and its first page), Enter (the item goes into
// the line), Enter across 项目名称 and 单位, the quantity and Enter, Enter on 单价; after each
// key until its list or its cell is on screen. Prints claim-entry-window-typing-20k-items.
// QV_BENCH_ITEMS sets the number of items, QV_BENCH_ROUNDS the rounds of the measurement.

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "bills/ui/ClaimWindows.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "grids/PickerQuery.h"
#include "grids/ui/TwoColumnPicker.h"
#include "support/BareSqlite.h"
#include "support/BenchItems.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainClaimEntry.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <cstdio>

namespace
{

constexpr int LinesPerBill = 10;
const QString TypedQuantity = QStringLiteral("2");

// The widget a key goes to: the focused widget of the open pop-up, else of the window.
QWidget *focusedWidget()
{
    QWidget *popup = QApplication::activePopupWidget();
    QWidget *target = popup ? popup->focusWidget() : QApplication::focusWidget();
    if (!target)
        qFatal("no widget has the focus");
    return target;
}

void pressKey(int key, const QString &text = QString())
{
    QWidget *target = focusedWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The keys of one line, each followed by the wait for what it shows.
void typeLine(const QString &code, const std::function<void()> &pressAddLine,
              const std::function<bool()> &listShown)
{
    const auto key = [&](int k, const QString &text = QString()) {
        pressKey(k, text);
        SpinUntil(listShown);
    };
    pressAddLine();
    SpinUntil(listShown);
    key(Qt::Key_Down);
    for (const QChar c : code)
        key(int(c.unicode()), c); // a capital or a digit: its key code is its character
    key(Qt::Key_Return);          // the item
    key(Qt::Key_Return);          // 项目名称
    key(Qt::Key_Return);          // 单位
    key(Qt::Key_2, TypedQuantity);
    key(Qt::Key_Return); // 数量
    key(Qt::Key_Return); // 单价
}

// Makes the window the one the keys go to (untimed: the clerk is already in it).
void activate(QWidget *window)
{
    window->activateWindow();
    SpinUntil([window] { return window->isActiveWindow(); });
}

// The code of the item of run n: items all over the list.
QString codeOfRun(int n, int items)
{
    return BenchItemCode(int((qint64(n) * 7919) % items) + 1);
}

// The picker's statements for a typed text, as the item picker builds them for its page query.
PlainPickStatements pickStatements(const QString &typed)
{
    const QString source = PickerTableExpression(ItemQuerySource);
    const QString where =
        " where " + PickerQueryCondition(PickerSearchCondition(PickerListKind::Items, typed), {});
    return {("select count(1) as iCnt from " + source + where).toUtf8(),
            ("select " + ItemQueryFields + " from " + source + where +
             " order by goodsid asc limit 30 offset 0")
                .toUtf8()};
}

struct TypedLine {
    QString code, name, unit;
    double qty = 0, price = 0, amt = 0;
    bool operator==(const TypedLine &) const = default;
};

TypedLine projectLine(const MemTable &lines, int row)
{
    return {lines.text(row, "tablecode"),   lines.text(row, "name"),
            lines.text(row, "unit_name"),   lines.floatValue(row, "qty"),
            lines.floatValue(row, "price"), lines.floatValue(row, "amt")};
}

TypedLine plainLine(const PlainClaimLine &l)
{
    return {l.code, l.name, l.unit, l.qty, l.price, l.amt};
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder folder;
    SignInAsBenchAdministrator();
    PageSize = 30;
    const int items = EnvInt("QV_BENCH_ITEMS", 20000);
    FillBenchItems(items);
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    SetMessageBoxAnswerer([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::Yes; // 删除所有行 between bills
    });

    auto *window = new NewClaimWindow;
    window->resize(1200, 700);
    window->show();
    WaitForBackgroundThreads(60000);
    SettleEvents();
    ClaimBillFrame *frame = window->BillFrame;
    TwoColumnPicker *picker = frame->twoColumnPicker;

    // The plain pop-up lists the picker's columns, the plain lines are as large as the frame's.
    const QByteArray anyPage = pickStatements(QString()).page;
    PlainQueryWindow::ListShape pickShape;
    pickShape.captions =
        QStringList{QStringLiteral("序号"), QStringLiteral("项目编号"), QStringLiteral("项目名称"),
                    QStringLiteral("类别"), QStringLiteral("单价")};
    pickShape.widths = {40, 100, 100, 100, 100};
    const PlainItemColumns itemColumns{BareColumnNamed(dataFile, anyPage, "tablecode"),
                                       BareColumnNamed(dataFile, anyPage, "name"),
                                       BareColumnNamed(dataFile, anyPage, "unit_name"),
                                       BareColumnNamed(dataFile, anyPage, "price")};
    PlainClaimEntryWindow plain(dataFile, pickShape,
                                {itemColumns.code, itemColumns.name,
                                 BareColumnNamed(dataFile, anyPage, "by_goodstype"),
                                 itemColumns.price},
                                itemColumns);
    plain.view.setFixedSize(frame->linesView->size());
    plain.picker().statementsFor = pickStatements;
    SettleEvents();

    int projectRuns = 0, plainRuns = 0;
    // One line typed in the window first, untimed, so that its pop-up is laid out: the plain
    // pop-up's list takes the size of its list.
    activate(window);
    typeLine(
        codeOfRun(items - 1, items), [&] { frame->addLineButton->click(); },
        [&] { return !picker->isLoading(); });
    WaitForBackgroundThreads(60000);
    SettleEvents();
    plain.picker().sizeListAs(picker->list());

    RunProcessors processors;
    const RatioResult r = MeasureInterleavedRuns(
        [&] {
            processors.beforeProjectRun();
            if (frame->lines().rowCount() >= LinesPerBill) {
                frame->DeleteAllLines(); // the next bill
                SettleEvents();
            }
            activate(window);
            const QString code = codeOfRun(projectRuns++, items);
            const double seconds = PathSecondsOf([&] {
                typeLine(
                    code, [&] { frame->addLineButton->click(); },
                    [&] { return !picker->isLoading(); });
            });
            const MemTable &lines = frame->lines();
            if (lines.text(lines.rowCount() - 1, "tablecode") != code)
                qFatal("the frame's line holds %s, not %s",
                       qPrintable(lines.text(lines.rowCount() - 1, "tablecode")), qPrintable(code));
            WaitForBackgroundThreads(60000);
            SettleEvents();
            return seconds;
        },
        [&] {
            processors.beforePlainRun();
            if (int(plain.model.lines.size()) >= LinesPerBill) {
                plain.model.clear();
                SettleEvents();
            }
            activate(&plain);
            const QString code = codeOfRun(plainRuns++, items);
            const double seconds = PathSecondsOf([&] {
                typeLine(
                    code, [&] { plain.addLineButton->click(); },
                    [&] { return !plain.picker().loading(); });
            });
            while (!plain.idle())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            SettleEvents();
            return seconds;
        },
        EnvInt("QV_BENCH_ROUNDS", 7));

    // Both typed the same line last: the same item, quantity, price and amount.
    const MemTable &lines = frame->lines();
    if (lines.rowCount() == 0 || plain.model.lines.empty() || projectRuns != plainRuns)
        qFatal("the windows typed %d and %d lines", projectRuns, plainRuns);
    const TypedLine project = projectLine(lines, lines.rowCount() - 1);
    const TypedLine bare = plainLine(plain.model.lines.back());
    if (project.qty != TypedQuantity.toDouble() || !(project == bare))
        qFatal("the windows typed different lines: %s %s %g x %g = %g; %s %s %g x %g = %g",
               qPrintable(project.code), qPrintable(project.name), project.qty, project.price,
               project.amt, qPrintable(bare.code), qPrintable(bare.name), bare.qty, bare.price,
               bare.amt);
    PrintDetail("claim-entry-window-typing-20k-items", r);
    PrintRatio("claim-entry-window-typing-20k-items", r.ratio(), 1.3);
    delete window;
    EndWorkersAsTheProgramDoes();
    SetMessageBoxAnswerer({});
    return 0;
}
