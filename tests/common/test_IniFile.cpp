#include "ChildProcess.h"
#include "FullDisk.h"
#include "QtPrinters.h"
#include "UnwritableSettings.h"

#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class IniFileTest : public ::testing::Test
{
  protected:
    QString path() const { return dir.filePath("config.ini"); }
    void writeFile(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

const QByteArray SampleFile = "; settings of the program\n"
                              "stray=before any section\n"
                              "[Bak_Cfg]\n"
                              "B_flag0 = 0 \n"
                              "b_path=\"/home/a b/bak\"\n"
                              "# a comment=not a key\n"
                              "B_flag0=5\n"
                              "\n"
                              "[Email_Cfg]\n"
                              "E_host=smtp.example.test\n"
                              "E_port=abc\n"
                              "E_name=王小明\n"
                              "E_empty=\n"
                              "[bak_cfg]\n"
                              "B_print0=9\n";

TEST_F(IniFileTest, ReadsValuesOfTheFirstSectionAndKeyIgnoringCase)
{
    writeFile(SampleFile);
    IniFile ini(path());
    struct Case {
        const char *section;
        const char *key;
        const char *expected;
    } cases[] = {
        {"Bak_Cfg", "B_flag0", "0"},            // blanks dropped, first of two keys wins
        {"BAK_CFG", "B_PATH", "/home/a b/bak"}, // case ignored, quotes dropped
        {"Bak_Cfg", "# a comment", "<none>"},   // comments are no keys
        {"Bak_Cfg", "B_print0", "<none>"},      // only the first section of a name counts
        {"Email_Cfg", "E_name", "王小明"},
        {"Email_Cfg", "E_empty", ""},
        {"Email_Cfg", "stray", "<none>"},
        {"Missing", "E_host", "<none>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "<none>"), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    EXPECT_EQ(ini.sections(), QStringList({"Bak_Cfg", "Email_Cfg", "bak_cfg"}));
    EXPECT_EQ(ini.keys("Email_Cfg"), QStringList({"E_host", "E_port", "E_name", "E_empty"}));
}

TEST_F(IniFileTest, IntegersFallBackToTheDefault)
{
    writeFile("[S]\na=25\nb=abc\nc=\nd= -7 \ne=0x1F\nf=$10\ng=2147483648\nh=12abc\ni=+3\n");
    IniFile ini(path());
    const std::pair<const char *, int> cases[] = {{"a", 25}, {"b", 99}, {"c", 99}, {"d", -7},
                                                  {"e", 31}, {"f", 16}, {"g", 99}, {"h", 99},
                                                  {"i", 3},  {"zz", 99}};
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(ini.readInteger("S", key, 99), expected) << key;
}

TEST_F(IniFileTest, MissingFileReadsAsEmpty)
{
    IniFile ini(path());
    EXPECT_EQ(ini.readString("Bak_Cfg", "B_path", "d"), "d");
    EXPECT_EQ(ini.readInteger("Email_Cfg", "E_port", 25), 25);
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(IniFileTest, WritesKeepOrderCommentsLineEndsAndByteOrderMark)
{
    writeFile("\xEF\xBB\xBF; head\r\n[A]\r\nx=1\r\n ; note\r\ny = 2\r\n\r\n[B]\r\nz=3\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("A", "x"), "1");
    ASSERT_TRUE(ini.writeString("a", "Y", "20"));     // existing key keeps its spelling
    ASSERT_TRUE(ini.writeString("A", "w", "new"));    // new key after the section's last line
    ASSERT_TRUE(ini.writeInteger("C", "n", -4));      // new section at the end
    ASSERT_TRUE(ini.writeString("B", "z", "a\r\nb")); // no line break reaches the file
    EXPECT_EQ(fileBytes(), QByteArray("\xEF\xBB\xBF; head\r\n[A]\r\nx=1\r\n ; note\r\ny=20\r\n"
                                      "w=new\r\n\r\n[B]\r\nz=a b\r\n\r\n[C]\r\nn=-4\r\n"));
    EXPECT_EQ(IniFile(path()).readInteger("C", "n", 0), -4);
    ASSERT_TRUE(ini.removeKey("A", "x"));
    EXPECT_FALSE(IniFile(path()).hasKey("A", "x"));
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineByteForByte)
{
    // "D:\\备份" in GBK from an older installation, mixed line ends, and no end on the last line.
    const QByteArray gbkPath("b_path=D:\\\xB1\xB8\xB7\xDD");
    const QByteArray head = "[Bak_Cfg]\r\n" + gbkPath + "\r\n; \xC4\xE3\xBA\xC3 note\n";
    struct Case {
        const char *name;
        QByteArray before;
        QString section, key, value;
        QByteArray after;
    };
    const Case cases[] = {
        {"value changed in place", head + "B_flag0=0\r\n[Other]\r\nx=1", "Bak_Cfg", "B_flag0", "1",
         head + "B_flag0=1\r\n[Other]\r\nx=1"},
        {"key added after a last line without end", head + "[Other]\r\nx=1", "Other", "y", "2",
         head + "[Other]\r\nx=1\r\ny=2\r\n"},
        {"section added", head, "新", "k", "值", head + "\r\n[新]\r\nk=值\r\n"},
        {"key of GBK bytes keeps its bytes", "[A]\n\xC3\xFB=old\n", "A",
         QString::fromUtf8("\xC3\xFB"), "new", "[A]\n\xC3\xFB=new\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.before);
        IniFile ini(path());
        ASSERT_TRUE(ini.writeString(c.section, c.key, c.value));
        EXPECT_EQ(fileBytes(), c.after);
    }
    writeFile(head + "x=1\n");
    ASSERT_TRUE(IniFile(path()).removeKey("Bak_Cfg", "x"));
    EXPECT_EQ(fileBytes(), head);
}

// Reader and writer take the same line ends, so that a value written after a line ended by a
// lone CR is read back, and the value before it keeps its text.
TEST_F(IniFileTest, EveryKindOfLineEndReadsBackWhatWasWritten)
{
    struct Case {
        const char *name;
        QByteArray file;
    };
    const Case cases[] = {
        {"LF", "[S]\na=1\nb=2\n"},
        {"CRLF", "[S]\r\na=1\r\nb=2\r\n"},
        {"CR", "[S]\ra=1\rb=2\r"},
        {"last line ends with a lone CR", "[S]\r\na=1\r\nb=2\r"},
        {"mixed, last line without end", "[S]\ra=1\r\nb=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        IniFile ini(path());
        EXPECT_EQ(ini.readString("S", "a"), "1");
        EXPECT_EQ(ini.readString("S", "b"), "2");
        ASSERT_TRUE(ini.writeString("S", "c", "3"));
        ASSERT_TRUE(ini.writeString("S", "a", "10"));
        const IniFile back(path());
        EXPECT_EQ(back.keys("S"), QStringList({"a", "b", "c"}));
        EXPECT_EQ(back.readString("S", "a"), "10");
        EXPECT_EQ(back.readString("S", "b"), "2");
        EXPECT_EQ(back.readString("S", "c"), "3");
    }
}

TEST_F(IniFileTest, WriterReadsTheFileAfreshSoNoValueIsLost)
{
    writeFile("[A]\nx=1\n");
    IniFile first(path());
    IniFile second(path());
    ASSERT_TRUE(first.writeString("A", "x", "2"));
    ASSERT_TRUE(second.writeString("A", "y", "3"));
    IniFile check(path());
    EXPECT_EQ(check.readString("A", "x"), "2");
    EXPECT_EQ(check.readString("A", "y"), "3");
    EXPECT_EQ(second.readString("A", "x"), "2");
}

TEST_F(IniFileTest, ReadOnlyFileIsLeftUntouched)
{
    writeFile("[A]\nx=1\n");
    QFile::setPermissions(path(), QFileDevice::ReadOwner);
    IniFile ini(path());
    EXPECT_FALSE(ini.writeString("A", "x", "2"));
    EXPECT_EQ(fileBytes(), QByteArray("[A]\nx=1\n"));
    EXPECT_EQ(ini.readString("A", "x"), "1");
}

// A file of gigabytes (sparse, so the test costs no disk) is not read into memory: it reads as
// empty, and neither a write nor a removal cuts it down to what could be read.
TEST_F(IniFileTest, AnOversizedFileIsNeitherReadNorWrittenOver)
{
    writeFile("[A]\nx=1\n");
    const qint64 hugeSize = 4LL * 1024 * 1024 * 1024;
    ASSERT_TRUE(QFile::resize(path(), hugeSize));
    IniFile ini(path());
    EXPECT_EQ(ini.readString("A", "x", "default"), "default");
    EXPECT_FALSE(ini.hasSection("A"));
    EXPECT_FALSE(ini.writeString("A", "x", "2"));
    EXPECT_FALSE(ini.writeString("B", "y", "3"));
    EXPECT_FALSE(ini.removeKey("A", "x"));
    EXPECT_EQ(QFileInfo(path()).size(), hugeSize);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8), QByteArray("[A]\nx=1\n"));
}

TEST_F(IniFileTest, NewFileIsOwnerOnlyAndAnOldOneKeepsItsMode)
{
    IniFile fresh(path());
    ASSERT_TRUE(fresh.writeString("A", "x", "1"));
    const auto ownerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFileInfo(path()).permissions() & ~userBits, ownerRw);

    const auto shared = ownerRw | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(path(), shared);
    ASSERT_TRUE(IniFile(path()).writeString("A", "x", "2"));
    EXPECT_EQ(QFileInfo(path()).permissions() & ~userBits, shared);
}

// One config.ini kept for several program folders: each program folder's config.ini is a link
// to it (absolute, relative, or through a second link). Every setting written goes to the shared
// file, the link stays a link, and the value reads back through the link.
TEST(IniFileLinks, AConfigIniThatIsALinkIsWrittenThroughItAndStaysALink)
{
    struct Case {
        const char *name;
        QStringList links; // "name=content", the first is the program's config.ini
    };
    const Case cases[] = {
        {"absolute", {"program/config.ini=@/office/config.ini"}},
        {"relative", {"program/config.ini=../office/config.ini"}},
        {"a chain of two",
         {"program/config.ini=../links/config.ini", "links/config.ini=@/office/config.ini"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("office") && QDir(dir.path()).mkpath("program") &&
                    QDir(dir.path()).mkpath("links"));
        const QString shared = dir.filePath("office/config.ini");
        {
            QFile f(shared);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Other]\nVireZuvi=1\n");
        }
        QStringList contents;
        for (const QString &link : c.links) {
            QString content = link.section('=', 1);
            if (content.startsWith("@/"))
                content = dir.filePath(content.mid(2));
            contents << content;
            ASSERT_TRUE(
                ::symlink(QFile::encodeName(content).constData(),
                          QFile::encodeName(dir.filePath(link.section('=', 0, 0))).constData()) ==
                0);
        }
        const QString config = dir.filePath("program/config.ini");

        IniFile ini(config);
        EXPECT_EQ(ini.readInteger("Other", "VireZuvi", 7), 1);
        EXPECT_TRUE(ini.writeInteger("Other", "VireZuvi", 0));
        EXPECT_TRUE(ini.writeString("Login", "last", "张三"));

        for (int i = 0; i < c.links.size(); ++i) {
            const QString link = dir.filePath(c.links[i].section('=', 0, 0));
            char buffer[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
            EXPECT_EQ(QByteArray(buffer, n < 0 ? 0 : int(n)).toStdString(),
                      QFile::encodeName(contents[i]).toStdString());
        }
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), "[Other]\nVireZuvi=0\n\n[Login]\nlast=张三\n");
        const IniFile again(config);
        EXPECT_EQ(again.readInteger("Other", "VireZuvi", 7), 0);
        EXPECT_EQ(again.readString("Login", "last"), "张三");
        EXPECT_EQ(
            QDir(dir.filePath("program"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .join(',')
                .toStdString(),
            "config.ini");
    }
}

// A disk that fills while config.ini is written (half-way, or at the very last byte): the write
// answers false, this object and the file keep the old values, and nothing else is left.
TEST_F(IniFileTest, AFullDiskFailsTheWriteAndKeepsTheOldFileWhole)
{
    const QString longPath = QStringLiteral("/home/") + QString(4000, QLatin1Char('x'));
    writeFile(SampleFile);
    ASSERT_TRUE(IniFile(path()).writeString("Bak_Cfg", "b_path", longPath));
    const qint64 written = QFileInfo(path()).size();
    for (const long long room : FullDiskRooms(written)) {
        SCOPED_TRACE(room);
        writeFile(SampleFile);
        const ChildOutcome outcome = RunInChild(
            [&] {
                IniFile ini(path());
                const bool saved = ini.writeString("Bak_Cfg", "b_path", longPath);
                return !saved && ini.readString("Bak_Cfg", "b_path") == "/home/a b/bak" ? 0 : 1;
            },
            {.fileSizeBytes = room});
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(fileBytes(), SampleFile);
        EXPECT_EQ(IniFile(path()).readString("Email_Cfg", "E_name"), "王小明");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"config.ini"});
    }
}

// What a name is on the disk, the link itself and not what it names: its type, and where a
// link points.
QString DiskEntry(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("pipe");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder of ") +
               QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',');
    return S_ISREG(st.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

// A config.ini that is no regular file: a pipe (whose open waits for a writer for ever), a
// folder, a link to a pipe and a link to a device. It reads as empty, at once, so every value
// is its default; every write answers false and leaves the name as it was. Each case runs in a
// child that is killed when it hangs.
TEST(IniFileNotRegular, ReadsAsDefaultsAtOnceAndRefusesEveryWrite)
{
    struct Case {
        const char *name;
        std::function<bool(const QString &path, const QTemporaryDir &dir)> make;
    };
    const Case cases[] = {
        {"pipe",
         [](const QString &path, const QTemporaryDir &) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         }},
        {"folder",
         [](const QString &path, const QTemporaryDir &) {
             return QDir().mkdir(path) && QFile(path + "/kept").open(QIODevice::WriteOnly);
         }},
        {"link to a pipe",
         [](const QString &path, const QTemporaryDir &dir) {
             return ::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600) == 0 &&
                    QFile::link(dir.filePath("pipe"), path);
         }},
        {"link to a device",
         [](const QString &path, const QTemporaryDir &) { return QFile::link("/dev/null", path); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        ASSERT_TRUE(c.make(path, dir));
        const QString before = DiskEntry(path);
        const QStringList namesBefore =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        const ChildOutcome outcome = RunInChild(
            [&] {
                IniFile ini(path);
                const bool defaults = ini.readString("Other", "VireZuvi", "default") == "default" &&
                                      ini.readInteger("Other", "createrightmenu", 7) == 7 &&
                                      ini.sections().isEmpty();
                const bool refused = !ini.writeString("Other", "VireZuvi", "0") &&
                                     !ini.writeInteger("Login", "last", 3) &&
                                     !ini.removeKey("Other", "VireZuvi");
                return (defaults ? 0 : 1) + (refused ? 0 : 2);
            },
            {.wallSeconds = 20});
        EXPECT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0) << "1: values not the defaults, 2: a write answered true";
        EXPECT_EQ(DiskEntry(path).toStdString(), before.toStdString());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden),
                  namesBefore);
    }
}

// A refused write keeps its reason until the next write, and the text the windows show names the
// file and the reason: links in a loop, a link into a folder that may not be written, no regular
// file, a file marked read-only, one too large to read. A write that succeeds clears it.
TEST(SettingWriteFailures, AnIniFileKeepsTheReasonOfARefusedWrite)
{
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Other]\ncreaterightmenu=1\n");
        }
        UnwritableSettings unwritable(path, kind);
        ASSERT_TRUE(unwritable.ready());
        IniFile ini(path);
        EXPECT_FALSE(ini.writeInteger("Other", "createrightmenu", 0));
        EXPECT_EQ(ini.lastFailure(), unwritable.reason());
        EXPECT_EQ(ini.failureText(), "无法写入文件：" + path + "（" + unwritable.reason() + "）");
        EXPECT_FALSE(ini.removeKey("Other", "createrightmenu"));
        EXPECT_EQ(ini.lastFailure(), unwritable.reason());
    }

    struct Case {
        const char *name;
        std::function<bool(const QString &path)> make;
        QString reason;
    };
    const Case cases[] = {
        {"a pipe",
         [](const QString &path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         "不是普通文件"},
        {"marked read-only",
         [](const QString &path) {
             QFile f(path);
             return f.open(QIODevice::WriteOnly) && f.write("[A]\nx=1\n") > 0 &&
                    f.setPermissions(QFileDevice::ReadOwner);
         },
         "文件为只读"},
        {"too large to read",
         [](const QString &path) {
             return QFile(path).open(QIODevice::WriteOnly) && QFile::resize(path, 2 * 1024 * 1024);
         },
         "文件过大"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        ASSERT_TRUE(c.make(path));
        IniFile ini(path);
        EXPECT_FALSE(ini.writeString("A", "x", "2"));
        EXPECT_EQ(ini.lastFailure(), c.reason);
        EXPECT_EQ(ini.failureText(), "无法写入文件：" + path + "（" + c.reason + "）");
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    ASSERT_TRUE(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    IniFile ini(path);
    EXPECT_FALSE(ini.writeString("A", "x", "2"));
    QFile::remove(path);
    EXPECT_TRUE(ini.writeString("A", "x", "2"));
    EXPECT_EQ(ini.lastFailure(), QString());
}

} // namespace
