// scripts/check-layers on small trees: it sees every include form the compiler takes, and an
// all-clear only ever means it looked.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

struct CheckRun {
    int exitCode = -1;
    QString output;
};

// Runs the script on the folder and returns its exit code with both output streams merged, so a
// failed expectation can show all it said. A script that crashes gives -1, which matches neither
// the 0 nor the 1 the cases expect.
CheckRun RunLayerCheck(const QString &folder)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral(QV_SOURCE_DIR "/scripts/check-layers"), {folder});
    check.waitForFinished(60000);
    return {check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1,
            QString::fromUtf8(check.readAll())};
}

// Creates the folders on the way to the file, so a case may name one the tree lacks, such as
// import/ui. It returns void because ASSERT_TRUE needs that.
void WriteSource(const QString &root, const QString &file, const QByteArray &text)
{
    const QString path = root + u'/' + file;
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

// A tree of a few areas with the headers that includes name.
QString SourceTree(const QTemporaryDir &dir)
{
    const QString src = dir.filePath(QStringLiteral("src"));
    for (const char *header :
         {"common/Text.h", "data/Rows.h", "bills/Bill.h", "import/Sheet.h", "app/Main.h"})
        WriteSource(src, QString::fromLatin1(header), "#pragma once\n");
    return src;
}

struct IncludeCase {
    const char *name;
    const char *file; // inside src
    const char *text; // its include lines
    // Also true for a sideways include: "../bills/Bill.h" in import/Reader.cpp leads to
    // src/bills/Bill.h, another window area.
    bool upward;      // the check must fail on it
};

TEST(LayerCheck, JudgesEveryIncludeFormTheCompilerTakes)
{
    const IncludeCase cases[] = {
        {"quoted, looking down", "import/Reader.cpp", "#include \"common/Text.h\"\n", false},
        {"beside the file", "import/ui/Wizard.cpp", "#include \"Sheet.h\"\n", false},
        {"system headers", "import/Zip.cpp", "#include <sys/stat.h>\n#include <QString>\n", false},
        {"quoted, looking up", "import/Reader.cpp", "#include \"app/Main.h\"\n", true},
        {"spaces after the hash", "import/Reader.cpp", "#  include \"app/Main.h\"\n", true},
        {"tabs around the hash", "import/Reader.cpp", "\t#\tinclude\t\"app/Main.h\"\n", true},
        {"angle brackets", "import/Reader.cpp", "#include <app/Main.h>\n", true},
        {"relative to the file", "import/ui/Wizard.cpp", "#include \"../../app/Main.h\"\n", true},
        {"sideways between window areas", "import/Reader.cpp", "#include \"../bills/Bill.h\"\n",
         true},
        {"data looking up to a window area", "data/Rows.cpp", "#include <bills/Bill.h>\n", true},
    };
    for (const IncludeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, since an upward include left by one would make the next fail
        // too.
        QTemporaryDir dir;
        const QString src = SourceTree(dir);
        WriteSource(src, QString::fromLatin1(c.file), c.text);
        const CheckRun run = RunLayerCheck(src);
        EXPECT_EQ(run.exitCode, c.upward ? 1 : 0) << run.output.toStdString();
        // The file is named in the output exactly when the include is refused, so a failure for
        // some other reason doesn't pass as a finding.
        EXPECT_EQ(run.output.contains(QLatin1String(c.file)), c.upward) << run.output.toStdString();
    }
}

TEST(LayerCheck, FailsWhereItCannotLook)
{
    QTemporaryDir dir;
    const CheckRun missing = RunLayerCheck(dir.filePath(QStringLiteral("no-such-folder")));
    EXPECT_NE(missing.exitCode, 0) << missing.output.toStdString();
    // A non-zero exit isn't enough: the all-clear sentence must not be printed either.
    EXPECT_FALSE(missing.output.contains(QLatin1String("every include looks down")));

    // This folder exists but has no sources, and finding nothing to check must count as a failure
    // too.
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    const CheckRun empty = RunLayerCheck(dir.filePath(QStringLiteral("empty")));
    EXPECT_NE(empty.exitCode, 0) << empty.output.toStdString();
}

TEST(LayerCheck, AFolderNamedWithATrailingSlashIsChecked)
{
    QTemporaryDir dir;
    const QString src = SourceTree(dir);
    // common may not include data, so this is an upward include. A tree expected to pass would not
    // show whether the script had read the file at all when the folder ends in a slash.
    WriteSource(src, QStringLiteral("common/Log.cpp"), "#include \"data/Rows.h\"\n");
    const CheckRun run = RunLayerCheck(src + u'/');
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
}

} // namespace
