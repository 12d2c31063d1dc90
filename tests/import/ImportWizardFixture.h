#pragma once
// The import wizard on real workbooks: its fixture, and the seams that hold its reads.

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

#include "BoxRecorder.h"
#include "HoldGate.h"
#include "HostileWorkbooks.h"
#include "ImportFixture.h"
#include "WorkbookFiles.h"
#include "common/AnsiCodePage.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "import/ui/ImportWizard.h"

// Holds every read of the wizard's workbook on its worker (the listing of its sheets, the read of
// a sheet) until the test releases it (or 30 seconds have passed, so that a read made on the
// window's thread holds it no longer than that), then reads the workbook for real.
class HeldWorkbookReads
{
  public:
    HeldWorkbookReads()
    {
        ImportWizard::ReadSheet = [this](OpenedWorkbook &workbook, const QString &sheetName) {
            gate_.pass(reads_);
            return read_(workbook, sheetName);
        };
        ImportWizard::ListSheets = [this](const QString &path) {
            gate_.pass(lists_);
            return list_(path);
        };
    }
    ~HeldWorkbookReads()
    {
        release();
        WaitForBackgroundThreads(60000);
        ImportWizard::ReadSheet = read_;
        ImportWizard::ListSheets = list_;
    }
    void release() { gate_.open(); }
    // The sheet reads and the listings begun so far.
    int reads() { return gate_.count(reads_); }
    int lists() { return gate_.count(lists_); }

  private:
    const decltype(ImportWizard::ReadSheet) read_ = ImportWizard::ReadSheet;
    const decltype(ImportWizard::ListSheets) list_ = ImportWizard::ListSheets;
    HoldGate gate_;
    int reads_ = 0;
    int lists_ = 0;
};

// Answers every message box, recording its text and whether the busy state was on when it came.
struct MessagesAndBusyState {
    QStringList texts;
    QList<bool> busy;
    MessagesAndBusyState()
    {
        SetMessageBoxAnswerer(
            [this](const QString &, const QString &text, QMessageBox::StandardButtons) {
                texts << text;
                busy << IsBusy();
                return QMessageBox::Ok;
            });
    }
};

// Counts the paint events of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class ImportWizardTest : public ImportTest
{
  protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ImportWizard::ChooseWorkbookFile = [this](QWidget *) { return chosen; };
    }
    void TearDown() override
    {
        ImportWizard::ChooseWorkbookFile = {};
        ImportTest::TearDown();
    }
    std::unique_ptr<ImportWizard> open(ImportKind kind)
    {
        auto wizard = std::make_unique<ImportWizard>(nullptr, kind, [this](const QString &target) {
            opened << target;
            return true;
        });
        wizard->show();
        return wizard;
    }
    // 选择文件, and the wait until the workbook's sheets are listed.
    void choose(ImportWizard &w)
    {
        w.chooseWorkbook();
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 60000));
    }
    // Whether the window handles its events and paints (within seconds, on a busy machine).
    static bool windowGoesOn(ImportWizard &w)
    {
        bool timerFired = false;
        QTimer::singleShot(10, [&timerFired] { timerFired = true; });
        PaintCounter painted;
        w.installEventFilter(&painted);
        w.update();
        const bool wentOn =
            QTest::qWaitFor([&] { return timerFired && painted.paints > 0; }, 20000);
        w.removeEventFilter(&painted);
        return wentOn;
    }
    // 下一步, and on step 1 the wait until the sheet is read.
    void pressNext(ImportWizard &w)
    {
        QTest::mouseClick(w.nextButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 60000));
    }
    // The wizard on an xlsx of the sheet, with its run started (下一步 on both pages).
    std::unique_ptr<ImportWizard> startRun(ImportKind kind, const CellRows &sheet)
    {
        chosen = folder_.file("run.xlsx");
        WriteXlsx(chosen, "S", sheet);
        auto w = open(kind);
        choose(*w);
        pressNext(*w);
        pressNext(*w);
        return w;
    }

    // Holds the main thread (no event is handled) until every worker has ended; false when they
    // have not ended within a minute, far beyond the few hundred rows these runs import.
    static bool workersEndWhileTheWindowIsHeld()
    {
        QElapsedTimer clock;
        clock.start();
        while (RunningBackgroundThreads() > 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
        return RunningBackgroundThreads() == 0;
    }

    QString chosen;
    QStringList opened;
    BoxRecorder boxes;
};
