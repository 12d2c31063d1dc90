// The FTP channel against a real FTP server on 127.0.0.1.

#include "backup/delivery/DeliveryCommon.h"
#include "backup/delivery/FtpDelivery.h"
#include "common/Globals.h"

#include "ChildProcess.h"
#include "DeliveryServers.h"
#include "FileModes.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Every byte is the low eight bits of one 32-bit draw from a generator with a fixed seed, so the
// same size and seed yield the same bytes on each call. Tests rely on this to build the expected
// content again instead of keeping it.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(gen.generate() & 0xFF);
    return bytes;
}

// An unreadable file comes back as the text "<missing>", not as an empty array. Otherwise the
// check of a zero-byte upload would pass even when no file had arrived.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, so tests can seed files in server folders that do not exist yet.
// ASSERT_TRUE needs a void function and leaves only this one: the failure is recorded, but the
// calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Counts a verb only as a whole word: with "CWD" both "CWD" and "CWD 16.1" match, while a longer
// word that merely begins with those letters does not.
int countOf(const QStringList &commands, const QString &verb)
{
    return int(std::count_if(commands.cbegin(), commands.cend(), [&](const QString &c) {
        return c.startsWith(verb + ' ') || c == verb;
    }));
}

class FtpDeliveryTest : public ::testing::Test
{
  protected:
    // The settings every fixture test starts from: the account the local server lets in, and a
    // folder relative to the server's root. Tests of failures change single fields of the returned
    // copy.
    BackupSettings settingsFor(const LocalFtpServer &server,
                               const QString &folder = QStringLiteral("backup"))
    {
        BackupSettings s;
        s.FtpDelivery = 1;
        s.FtpHost = QStringLiteral("127.0.0.1");
        s.FtpPort = server.port();
        s.FtpUserName = QStringLiteral("backup");
        s.FtpPassword = QStringLiteral("secret");
        s.FtpFolder = folder;
        return s;
    }
    // Puts the file under the program folder and returns its full path. The last part of the name
    // is also what the file is called on the server; a second call with the same name overwrites
    // the first file.
    QString localFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = program.file(QStringLiteral("archives/") + name);
        writeFile(path, bytes);
        return path;
    }
    // A delivery list holds three entries for each file, with the path in the middle. The path of
    // file i is therefore at index 3 * i + 1, and the failure texts number files by that index: 1,
    // 4 and 7 for the first three.
    static QStringList listOf(const QStringList &paths)
    {
        QStringList list;
        for (const QString &p : paths)
            list << QString() << p << QStringLiteral("16.1.zip");
        return list;
    }

    // GoogleTest builds a new fixture object for each test, so archives, piece files and the error
    // log start afresh in each one, but they last across the cases of a loop inside one test.
    ProgramFolder program;
};

// The sizes sit around the piece length of 1048576 bytes: exactly one piece, one byte more (two
// pieces), a broken third piece (2500000) and three full ones. An empty file has no piece and no
// APPE, yet must still appear on the server.
TEST_F(FtpDeliveryTest, FilesArriveByteForByteWhateverTheirSizeInPieces)
{
    LocalFtpServer server;
    struct Case {
        qint64 size;
        qint64 pieces;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {1048576, 1}, {1048577, 2}, {2500000, 3}, {3145728, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = randomBytes(c.size, quint32(c.size));
        const QString name = QStringLiteral("f%1.zip").arg(c.size);
        QStringList list = listOf({localFile(name, bytes)});
        // One server takes all the cases and its command log keeps growing, so the appends of a
        // case are the difference between two counts.
        const int appendsBefore = countOf(server.commands(), "APPE");
        // The class is used directly here, not through UploadToFtp, because pieceCount and
        // fileSize are read from the object after the run.
        FtpDelivery delivery(settingsFor(server));
        EXPECT_EQ(delivery.run(list, DeliverMode), QString());
        EXPECT_EQ(fileBytes(server.root() + "/backup/" + name), bytes);
        EXPECT_EQ(delivery.pieceCount, c.pieces);
        EXPECT_EQ(delivery.fileSize, c.size);
        EXPECT_EQ(countOf(server.commands(), "APPE") - appendsBefore, c.pieces);
        EXPECT_FALSE(QFile::exists(server.root() + "/backup/" + name + FtpPartialSuffix));
    }
    // The piece files stay; the last file's pieces overwrote the first ones.
    const QString pieces = program.file("F_BlockList/");
    // 3145728 bytes are three full pieces, so the third one, numbered 2, is a full 1048576 bytes
    // long. The 2500000-byte case before it had a third piece of only 402848 bytes, so the size
    // also shows that the old piece was replaced.
    EXPECT_EQ(QFileInfo(pieces + "T_BlockList2").size(), 1048576);
    EXPECT_EQ(fileBytes(pieces + "T_BlockList0"), randomBytes(3145728, 3145728).left(1048576));
    const QStringList commands = server.commands();
    EXPECT_TRUE(commands.contains("TYPE I"));
    EXPECT_GT(countOf(commands, "PASV"), 0);
    // Six cases make six separate deliveries, and each is expected to end its session with QUIT.
    EXPECT_GE(countOf(commands, "QUIT"), 6);
}

// The old file is longer than the new one, 3000000 bytes against 1048577. Leftover bytes at the
// end, or an append to the old content, would show in the comparison.
TEST_F(FtpDeliveryTest, AFileOfTheSameNameIsReplacedWhole)
{
    LocalFtpServer server;
    writeFile(server.root() + "/backup/16.1.zip", randomBytes(3000000, 7));
    const QByteArray bytes = randomBytes(1048577, 8);
    QStringList list = listOf({localFile("16.1.zip", bytes)});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode), QString());
    EXPECT_EQ(fileBytes(server.root() + "/backup/16.1.zip"), bytes);
}

// Only the first of the three levels exists beforehand, so the delivery has to tell an existing
// level from a lacking one and make just the last two.
TEST_F(FtpDeliveryTest, TheFolderIsMadeLevelByLevelWhereTheListingLacksIt)
{
    LocalFtpServer server;
    QDir(server.root()).mkpath("u_DataBackup");
    QStringList list = listOf({localFile("a.zip", "abc")});
    EXPECT_EQ(UploadToFtp(settingsFor(server, QStringLiteral("u_DataBackup/16.1/公司")), list,
                          DeliverMode),
              QString());
    EXPECT_EQ(fileBytes(server.root() + "/u_DataBackup/16.1/公司/a.zip"), QByteArray("abc"));
    const QStringList commands = server.commands();
    EXPECT_FALSE(commands.contains("MKD u_DataBackup"));
    EXPECT_TRUE(commands.contains("MKD 16.1"));
    EXPECT_TRUE(commands.contains("MKD 公司"));
    // One CWD for each level: the path is entered step by step, which is why the MKD commands
    // above carry single names and not whole paths.
    EXPECT_EQ(countOf(commands, "CWD"), 3);
    // A second delivery finds every level and makes none.
    const int made = countOf(commands, "MKD");
    // The same folder written with leading, doubled and trailing slashes: the empty parts between
    // slashes must not count as levels, or a further MKD would follow.
    EXPECT_EQ(UploadToFtp(settingsFor(server, QStringLiteral("/u_DataBackup//16.1/公司/")), list,
                          DeliverMode),
              QString());
    EXPECT_EQ(countOf(server.commands(), "MKD"), made);
}

// Whatever coding is agreed on, the folder and the file must turn up on the server's disk under
// their proper Chinese names. The OPTS commands show which way the agreement went.
TEST_F(FtpDeliveryTest, NamesAreEncodedAsTheServerOffers)
{
    struct Case {
        const char *label;
        bool utf8;
        QString optsReply;
        // The exact OPTS commands in order. The second form is tried only after the first is
        // refused, so a server that answers 200 sees one, and a server without the feature sees
        // none.
        QStringList expectedOpts;
    };
    const Case cases[] = {
        {"no UTF8 feature: GBK names, no OPTS", false, {}, {}},
        {"OPTS UTF8 ON answered 200", true, "200 OK", {"OPTS UTF8 ON"}},
        {"OPTS UTF8 ON refused", true, {}, {"OPTS UTF8 ON", "OPTS UTF-8 NLST"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LocalFtpServer::Options options;
        options.utf8 = c.utf8;
        options.optsUtf8Reply = c.optsReply;
        LocalFtpServer server(options);
        QStringList list = listOf({localFile("备份数据.zip", "data")});
        EXPECT_EQ(UploadToFtp(settingsFor(server, QStringLiteral("公司/备份")), list, DeliverMode),
                  QString());
        EXPECT_EQ(fileBytes(server.root() + "/公司/备份/备份数据.zip"), QByteArray("data"));
        QStringList opts;
        for (const QString &command : server.commands())
            if (command.startsWith("OPTS"))
                opts << command;
        EXPECT_EQ(opts, c.expectedOpts);
    }
}

// Verification does not send the files it is given: the path in the list does not exist, and still
// no failure is reported. The list is replaced by an empty entry and the path of the verification
// file, again with the path at index 1.
TEST_F(FtpDeliveryTest, VerificationUploadsItsFileAndKeepsItInTheList)
{
    LocalFtpServer server;
    SetCompanyName(QStringLiteral("示例公司"));
    QStringList list = listOf({"/nowhere/x.zip"});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, VerifyMode), QString());
    const QString local = AppPath(FtpVerificationFileName);
    EXPECT_EQ(list, QStringList({QString(), local}));
    const QByteArray text = fileBytes(local);
    const QList<QByteArray> lines = text.split('\n');
    // Four lines that each end in CR LF split at LF into five parts, the last one empty. The CR
    // stays at the end of each line, as the next check expects.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("示例公司，您好：\r").toUtf8());
    EXPECT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(fileBytes(server.root() + "/backup/" + FtpVerificationFileName), text);
    // The company name is set through a free function and does not belong to the fixture, so it is
    // cleared here for the tests that follow in the same process.
    SetCompanyName(QString());
}

// A disk that cannot take the verification file: the verify button says so, the file of the last
// verification stays whole and nothing goes to the server.
TEST_F(FtpDeliveryTest, AFullDiskFailsTheVerificationAndSaysWhy)
{
    LocalFtpServer server;
    const QString local = AppPath(FtpVerificationFileName);
    writeFile(local, "the last verification");
    // The limit of 64 bytes on file size stands in for a full disk. It is set for a child process
    // so that the test process can go on writing its own files. The child reports through its exit
    // code alone: 0 when the answer is the expected text, 1 otherwise.
    const ChildOutcome outcome = RunInChild(
        [&] {
            QStringList list;
            const QString answer = UploadToFtp(settingsFor(server), list, VerifyMode);
            return answer == "验证失败！详细信息：无法写入验证文件：" + local + "，磁盘空间不足"
                       ? 0
                       : 1;
        },
        {.fileSizeBytes = 64});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 0);
    // The old text survives and no ".part-*" file is left, so a failed write touches neither the
    // finished file nor leaves its own remains in the program folder.
    EXPECT_EQ(fileBytes(local), "the last verification");
    EXPECT_EQ(QDir(program.path()).entryList({"*.part-*"}, QDir::Files), QStringList());
    EXPECT_FALSE(QFile::exists(server.root() + "/backup/" + FtpVerificationFileName));
}

// Each case changes one setting and fails before any file is sent. The prefix depends on the mode:
// delivery puts the number 1 in front, verification has a text of its own. A line break in the
// folder has to be refused because FTP commands end at line breaks, so the rest would be read as a
// command.
TEST_F(FtpDeliveryTest, FailuresOfTheConnectionAnswerTheModesTexts)
{
    LocalFtpServer server;
    struct Case {
        const char *label;
        std::function<void(BackupSettings &)> change;
        int mode;
        QString prefix;
        QString detail;
    };
    const Case cases[] = {
        {"wrong password, delivery", [](BackupSettings &s) { s.FtpPassword = "wrong"; },
         DeliverMode, "序号1：上传图文失败！详细信息：", "登录被拒绝，请检查用户名和密码"},
        {"wrong password, verification", [](BackupSettings &s) { s.FtpPassword = "wrong"; },
         VerifyMode, "验证失败！详细信息：", "登录被拒绝，请检查用户名和密码"},
        {"closed port", [](BackupSettings &s) { s.FtpPort = ClosedLocalPort(); }, VerifyMode,
         "验证失败！详细信息：", "无法连接ftp服务器"},
        {"port out of range", [](BackupSettings &s) { s.FtpPort = 70000; }, VerifyMode,
         "验证失败！详细信息：", "端口号必须在1到65535之间"},
        {"line break in the folder", [](BackupSettings &s) { s.FtpFolder = "a\r\nDELE x"; },
         DeliverMode, "序号1：上传图文失败！详细信息：", "换行符"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Removed before each case, so that the check at the end of the loop speaks of this case
        // alone.
        QFile::remove(AppPath(FtpVerificationFileName));
        BackupSettings s = settingsFor(server);
        c.change(s);
        QStringList list = listOf({localFile("a.zip", "abc")});
        const QString answer = UploadToFtp(s, list, c.mode);
        EXPECT_TRUE(answer.startsWith(c.prefix)) << answer.toStdString();
        // Only part of the answer is compared, since a detail may go on: a closed port, for
        // instance, adds the reason after the words looked for here.
        EXPECT_TRUE(answer.contains(c.detail)) << answer.toStdString();
        EXPECT_FALSE(QFile::exists(AppPath(FtpVerificationFileName)));
    }
    // One log entry for each of the five cases. The counts below show that none of them got as far
    // as making a folder on the server.
    EXPECT_EQ(program.errorLogText().count("[S_10008] [0_-1_-1] "), 5);
    EXPECT_FALSE(program.errorLogText().contains("secret"));
    EXPECT_FALSE(QDir(server.root()).exists("backup"));
    EXPECT_EQ(countOf(server.commands(), "MKD"), 0);
}

// The server repeats the PASS command in its refusal. The answer must give only the general text,
// while the log keeps the server's reply with the password replaced by asterisks, once for each of
// the two modes.
TEST_F(FtpDeliveryTest, ARefusalThatQuotesThePasswordIsShownAndLoggedWithoutIt)
{
    LocalFtpServer::Options options;
    options.echoPassword = true;
    LocalFtpServer server(options);
    const QString password = QStringLiteral("Tr0ub4dor&3");
    for (const int mode : {DeliverMode, VerifyMode}) {
        SCOPED_TRACE(mode);
        BackupSettings s = settingsFor(server);
        s.FtpPassword = password;
        QStringList list = listOf({localFile("a.zip", "abc")});
        const QString answer = UploadToFtp(s, list, mode);
        EXPECT_TRUE(answer.endsWith("登录被拒绝，请检查用户名和密码")) << answer.toStdString();
        EXPECT_FALSE(answer.contains(password)) << answer.toStdString();
    }
    EXPECT_EQ(program.errorLogText().count("530 Login incorrect: PASS ***"), 2);
    EXPECT_FALSE(program.errorLogText().contains(password));
}

TEST_F(FtpDeliveryTest, ARefusedFolderStopsTheDelivery)
{
    LocalFtpServer::Options options;
    options.perm = "elrw"; // no MKD
    LocalFtpServer server(options);
    QStringList list = listOf({localFile("a.zip", "abc")});
    const QString answer = UploadToFtp(settingsFor(server), list, VerifyMode);
    EXPECT_EQ(answer, "验证失败！详细信息：ftp服务器拒绝访问：没有权限，或文件夹、文件不存在");
    EXPECT_TRUE(program.errorLogText().contains("[S_10008]"));
}

// The missing files are the first and third, hence the numbers 1 and 7. Their texts are joined
// without a separator, and the file between them still arrives. An empty list is no failure and
// answers with an empty text.
TEST_F(FtpDeliveryTest, MissingFilesAreNamedByTheirNumberAndTheOthersGoOn)
{
    LocalFtpServer server;
    const QString present = localFile("b.zip", "bbb");
    QStringList list = listOf({"/nowhere/a.zip", present, "/nowhere/c.zip"});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode),
              "序号1：上传图文失败！原始图文不存在！序号7：上传图文失败！原始图文不存在！");
    EXPECT_EQ(fileBytes(server.root() + "/backup/b.zip"), QByteArray("bbb"));
    QStringList empty;
    EXPECT_EQ(UploadToFtp(settingsFor(server), empty, DeliverMode), QString());
}

// A listing that fails is treated like one that lacks the level: MKD follows and the delivery
// succeeds. The folder has a single level, so the log gets a single entry.
TEST_F(FtpDeliveryTest, AnUnlistableLevelIsLoggedAndMade)
{
    LocalFtpServer::Options options;
    options.nlstFail = "Directory not found.";
    LocalFtpServer server(options);
    QStringList list = listOf({localFile("a.zip", "abc")});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode), QString());
    EXPECT_EQ(fileBytes(server.root() + "/backup/a.zip"), QByteArray("abc"));
    EXPECT_EQ(program.errorLogText().count("[S_10007] [0_-1_-1] "), 1);
    EXPECT_TRUE(program.errorLogText().contains("：550 Directory not found."));
}

// The refusal comes at APPE, after the server has already let STOR through. The old copy must stay
// whole and the partial file must be deleted. The missing second file, number 4, shows that the
// delivery went on.
TEST_F(FtpDeliveryTest, ARefusedAppendLeavesNoPartialFileAndTheNextFileFollows)
{
    LocalFtpServer::Options options;
    options.perm = "elrdfmw"; // STOR, DELE and renames, but no APPE
    LocalFtpServer server(options);
    writeFile(server.root() + "/backup/a.zip", "old copy");
    QStringList list = listOf({localFile("a.zip", randomBytes(2000, 1)), "/nowhere/b.zip"});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode),
              "序号1：上传失败！详细信息：ftp服务器拒绝访问：没有权限，或文件夹、文件不存在"
              "序号4：上传图文失败！原始图文不存在！");
    EXPECT_EQ(fileBytes(server.root() + "/backup/a.zip"), QByteArray("old copy"));
    EXPECT_FALSE(QFile::exists(server.root() + "/backup/a.zip" + FtpPartialSuffix));
    EXPECT_EQ(program.errorLogText().count("[S_10009] [0_-1_-1] "), 1);
}

// A line break is allowed in a local file name on Linux, but would end an FTP command early. The
// file must fail with its own text, before a STOR is sent.
TEST_F(FtpDeliveryTest, AFileNameWithALineBreakIsRefusedBeforeAnyTransfer)
{
    LocalFtpServer server;
    QStringList list = listOf({localFile("a\nb.zip", "abc")});
    const QString answer = UploadToFtp(settingsFor(server), list, DeliverMode);
    EXPECT_TRUE(answer.startsWith("序号1：上传失败！详细信息：")) << answer.toStdString();
    EXPECT_EQ(countOf(server.commands(), "STOR"), 0);
}

// The pieces are the archive cut up, so their folder is the user's alone whatever the umask:
// made so, or narrowed when an older version left it wider.
using PrivateFoldersOfFtpDelivery = FtpDeliveryTest;
TEST_F(PrivateFoldersOfFtpDelivery, PiecesLieInAFolderOfTheUsersAloneWhateverTheUmask)
{
    LocalFtpServer server;
    const QString pieces = program.file("F_BlockList");
    // With a umask of 0 nothing is masked out, so the modes 0700 and 0600 checked below can only
    // come from the delivery itself.
    ScopedUmask umask(0);
    for (const bool leftWide : {false, true}) {
        SCOPED_TRACE(leftWide);
        QDir(pieces).removeRecursively();
        if (leftWide)
            ASSERT_TRUE(QDir().mkpath(pieces)); // 0777 under this umask
        // One byte more than a piece, so that there is a second piece file, T_BlockList1, whose
        // mode can be checked.
        QStringList list = listOf({localFile("a.zip", randomBytes(1048577, 5))});
        EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode), QString());
        EXPECT_EQ(fileBytes(server.root() + "/backup/a.zip"), randomBytes(1048577, 5));
        EXPECT_EQ(ModeOf(pieces), 0700);
        EXPECT_EQ(ModeOf(pieces + "/T_BlockList1"), 0600);
    }
    // A folder that cannot be had, the name and the user's own beside it taken by files, fails
    // the file with the reason; nothing is sent.
    QDir(pieces).removeRecursively();
    writeFile(pieces, "in the way");
    const QString own = pieces + "-" + QString::number(::geteuid());
    writeFile(own, "in the way too");
    QStringList list = listOf({localFile("b.zip", "bbb")});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode),
              "序号1：上传失败！详细信息：无法创建目录：" + own + "（不是文件夹）");
    EXPECT_FALSE(QFile::exists(server.root() + "/backup/b.zip" + FtpPartialSuffix));
}

// The piece folder's name a link to a shared folder (1777): no piece is cut there and its mode
// stays; the pieces lie in the user's own folder beside it, and the file is sent.
using PrivateFolderLinksOfFtpDelivery = FtpDeliveryTest;
TEST_F(PrivateFolderLinksOfFtpDelivery, ALinkedPieceFolderLeavesTheSharedFolderAsItIs)
{
    LocalFtpServer server;
    QTemporaryDir outside;
    const QString shared = outside.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    // Set by chmod because the mode that mkdir gives depends on the umask and would lack the
    // sticky bit.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString pieces = program.file("F_BlockList");
    ASSERT_TRUE(QFile::link(shared, pieces));
    QStringList list = listOf({localFile("a.zip", randomBytes(1048577, 5))});
    EXPECT_EQ(UploadToFtp(settingsFor(server), list, DeliverMode), QString());
    EXPECT_EQ(fileBytes(server.root() + "/backup/a.zip"), randomBytes(1048577, 5));
    EXPECT_EQ(ModeOf(shared), 01777);
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The folder used instead has the effective user's id at the end of its name, so different
    // users get different folders.
    EXPECT_EQ(ModeOf(pieces + "-" + QString::number(::geteuid())), 0700);
    EXPECT_TRUE(QFileInfo(pieces).isSymLink());
}

// The stretches [from, to) of an open file that hold data; the rest reads as zeros. The whole
// file where the file system does not tell its holes.
QList<QPair<qint64, qint64>> dataStretches(int fd, qint64 size)
{
    QList<QPair<qint64, qint64>> stretches;
    for (qint64 at = 0; at < size;) {
        // SEEK_DATA finds the next data at or after the offset, and SEEK_HOLE the end of that
        // stretch. The end lies beyond the start, so the loop moves forward each time. These calls
        // shift the descriptor's position, which does no harm because the comparison reads with
        // pread.
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break; // nothing but a hole up to the end
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        stretches.append({data, hole < 0 ? size : qint64(hole)});
        at = hole < 0 ? size : qint64(hole);
    }
    return stretches;
}

// Whether two files of one size hold the same bytes, read as a stream where either holds data:
// where both have holes both read as zeros. Cheap for sparse files of any size, and exact.
bool sameBytes(const QString &a, const QString &b, qint64 size)
{
    const int fa = ::open(QFile::encodeName(a).constData(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(QFile::encodeName(b).constData(), O_RDONLY | O_CLOEXEC);
    // A shared_ptr runs its deleter even for a null pointer, so both descriptors are closed on
    // every way out. For one that failed to open, close(-1) merely returns an error.
    const std::shared_ptr<void> closing(nullptr, [&](void *) {
        ::close(fa);
        ::close(fb);
    });
    if (fa < 0 || fb < 0)
        return false;
    // The stretches of both files are needed: where one has data and the other a hole, the data
    // might differ from zeros. Sorting by start lets one pass cover them all.
    QList<QPair<qint64, qint64>> stretches = dataStretches(fa, size) + dataStretches(fb, size);
    std::sort(stretches.begin(), stretches.end());
    constexpr qint64 Chunk = 1 << 20;
    QByteArray bytesA(Chunk, Qt::Uninitialized), bytesB(Chunk, Qt::Uninitialized);
    qint64 compared = 0; // everything before it is compared
    for (const auto &[from, to] : stretches) {
        // Starts after what is already compared, so overlaps are read once: with [0, 8) and [4,
        // 12) the second stretch begins at 8. A read shorter than asked for counts as a
        // difference.
        for (qint64 at = std::max(from, compared); at < to; at += Chunk) {
            const size_t n = size_t(std::min(Chunk, to - at));
            if (::pread(fa, bytesA.data(), n, at) != ssize_t(n) ||
                ::pread(fb, bytesB.data(), n, at) != ssize_t(n) ||
                std::memcmp(bytesA.constData(), bytesB.constData(), n) != 0)
                return false;
        }
        // A stretch may lie inside an earlier one: after [0, 12) comes [4, 8), and the mark must
        // stay at 12 and not fall back to 8.
        compared = std::max(compared, to);
    }
    return true;
}

// A 3 GiB sparse file: 64-bit sizes, pieces streamed, never held whole in memory. The upload's
// work is bounded by the CPU time of a child, which a busy machine does not spend for it; the
// clock bounds only an upload that never ends (a long test, tests/CMakeLists.txt).
TEST(FtpDeliveryLarge, ThreeGibSparseFileArrivesWhole)
{
    ProgramFolder program;
    LocalFtpServer server;
    // 3 GiB are 3072 full pieces, and the 12345 bytes beyond them make one more, which has the
    // number 3072 because counting starts at 0.
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 12345;
    const QString path = program.file("big.zip");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Marks at the start, across the 2 GiB and 4-byte-signed boundaries and at the end.
        for (const qint64 at : {0LL, (1LL << 31) - 3, (1LL << 31) + 1048575, size - 7}) {
            f.seek(at);
            f.write(QByteArray::number(at));
        }
        // The last mark begins seven bytes before the end but is ten digits long, so the file is
        // three bytes too long until this cuts it to the exact size.
        f.resize(size);
    }
    BackupSettings s;
    s.FtpHost = "127.0.0.1";
    s.FtpPort = server.port();
    s.FtpUserName = "backup";
    s.FtpPassword = "secret";
    s.FtpFolder = "big";
    const ChildOutcome upload = RunInChild(
        [&] {
            QStringList list{QString(), path, "16.1.zip"};
            const QString answer = UploadToFtp(s, list, DeliverMode);
            return answer.isEmpty() ? 0 : ChildStepFailed(answer);
        },
        {.cpuSeconds = 120, .wallSeconds = LongTestWallSeconds});
    ASSERT_TRUE(upload.exited && upload.exitCode == 0) << upload.describe().toStdString();
    const QString remote = server.root() + "/big/big.zip";
    // The sizes must agree first, because sameBytes takes one size for both files and would not
    // notice extra bytes at the end of the remote one.
    ASSERT_EQ(QFileInfo(remote).size(), size);
    EXPECT_TRUE(sameBytes(path, remote, size));
    EXPECT_EQ(QFileInfo(program.file("F_BlockList/T_BlockList3072")).size(), 12345);
}

// A server that cannot be reached is said in Chinese.
class ClerkLastFaultsFtpReasons : public FtpDeliveryTest
{
};

// The whole answer is compared here, with the reason after the general text, where the table of
// connection failures looks only for the general part.
TEST_F(ClerkLastFaultsFtpReasons, AServerThatRefusesTheConnectionIsSaidInChinese)
{
    LocalFtpServer server;
    BackupSettings s = settingsFor(server);
    s.FtpPort = ClosedLocalPort();
    QStringList list = listOf({localFile("a.zip", "abc")});
    EXPECT_EQ(UploadToFtp(s, list, VerifyMode),
              "验证失败！详细信息：无法连接ftp服务器：服务器拒绝连接");
}

// The refusals a clerk meets are said in Chinese by their reply code; the server's own reply is
// kept in the error log beside the text shown.
class FtpRepliesInChinese : public FtpDeliveryTest
{
};

TEST_F(FtpRepliesInChinese, ARefusalIsSaidByItsCodeAndTheServersReplyIsLogged)
{
    const QString login = QStringLiteral("登录被拒绝，请检查用户名和密码");
    const QString noAccess = QStringLiteral("ftp服务器拒绝访问：没有权限，或文件夹、文件不存在");
    using Prepare = std::function<void(const LocalFtpServer &, BackupSettings &)>;
    const Prepare asSet = [](const LocalFtpServer &, BackupSettings &) {};
    const Prepare wrongPassword = [](const LocalFtpServer &, BackupSettings &s) {
        s.FtpPassword = "wrong";
    };
    // With the folder already there, the read-only account gets past the folder step and is
    // refused at the file itself. That moves the failure from [S_10008] to [S_10009] and changes
    // the text in front of it.
    const Prepare folderThere = [](const LocalFtpServer &server, BackupSettings &) {
        QDir(server.root()).mkpath("backup");
    };
    LocalFtpServer::Options readOnly;
    readOnly.perm = "elr"; // may neither make a folder nor write a file
    // The text begins with the command to be refused, followed by the reply it gets: "STOR 450
    // File busy." answers STOR with 450. This lets a case choose the step at which the upload
    // fails.
    const auto replying = [](const QString &reply) {
        LocalFtpServer::Options o;
        o.replies = {reply};
        return o;
    };
    // In delivery mode the prefix tells the two kinds of failure apart: "上传图文失败" when login or
    // folder fails, "上传失败" when a single file does. A code without a text of its own, such as 534,
    // is shown by its number.
    struct Case {
        const char *label;
        LocalFtpServer::Options options;
        Prepare prepare;
        int mode;
        QString answer;
        QString logged; // in the error log
    };
    const Case cases[] = {
        {"wrong password, verification",
         {},
         wrongPassword,
         VerifyMode,
         "验证失败！详细信息：" + login,
         "[S_10008] [0_-1_-1] " + login + "：530 Authentication failed."},
        {"wrong password, delivery",
         {},
         wrongPassword,
         DeliverMode,
         "序号1：上传图文失败！详细信息：" + login,
         "[S_10008] [0_-1_-1] " + login + "：530 Authentication failed."},
        {"a folder the account may not make", readOnly, asSet, VerifyMode,
         "验证失败！详细信息：" + noAccess,
         "[S_10008] [0_-1_-1] " + noAccess + "：550 Not enough privileges."},
        {"a folder the account may not write", readOnly, folderThere, DeliverMode,
         "序号1：上传失败！详细信息：" + noAccess,
         "[S_10009] [0_-1_-1] " + noAccess + "：550 Not enough privileges."},
        {"too many connections", replying("USER 421 Too many connections (8) from this IP"), asSet,
         VerifyMode, "验证失败！详细信息：ftp服务器暂停服务，已关闭连接",
         "ftp服务器暂停服务，已关闭连接：421 Too many connections (8) from this IP"},
        {"a file name the server does not allow", replying("STOR 553 Could not create file."),
         asSet, DeliverMode,
         "序号1：上传失败！详细信息：ftp服务器拒绝写入：没有权限，或文件名不被允许",
         "ftp服务器拒绝写入：没有权限，或文件名不被允许：553 Could not create file."},
        {"a full disk", replying("APPE 452 Insufficient storage space."), asSet, DeliverMode,
         "序号1：上传失败！详细信息：ftp服务器磁盘空间不足",
         "ftp服务器磁盘空间不足：452 Insufficient storage space."},
        {"a quota spent", replying("APPE 552 Exceeded storage allocation."), asSet, DeliverMode,
         "序号1：上传失败！详细信息：超出ftp服务器给此账户的存储空间",
         "超出ftp服务器给此账户的存储空间：552 Exceeded storage allocation."},
        {"a busy file", replying("STOR 450 File busy."), asSet, DeliverMode,
         "序号1：上传失败！详细信息：ftp服务器上的文件暂时无法使用，请稍后再试",
         "ftp服务器上的文件暂时无法使用，请稍后再试：450 File busy."},
        {"an error of the server", replying("APPE 451 Local error in processing."), asSet,
         DeliverMode, "序号1：上传失败！详细信息：ftp服务器处理出错，请稍后再试",
         "ftp服务器处理出错，请稍后再试：451 Local error in processing."},
        {"no data connection", replying("STOR 425 Can't open data connection."), asSet, DeliverMode,
         "序号1：上传失败！详细信息：无法建立ftp数据连接",
         "无法建立ftp数据连接：425 Can't open data connection."},
        {"a transfer cut off", replying("APPE 426 Connection closed; transfer aborted."), asSet,
         DeliverMode, "序号1：上传失败！详细信息：ftp数据连接中断，传输已取消",
         "ftp数据连接中断，传输已取消：426 Connection closed; transfer aborted."},
        {"a command the server lacks", replying("TYPE 502 Command not implemented."), asSet,
         VerifyMode, "验证失败！详细信息：ftp服务器不支持此命令",
         "ftp服务器不支持此命令：502 Command not implemented."},
        {"any other refusal", replying("STOR 534 Request denied for policy reasons."), asSet,
         DeliverMode, "序号1：上传失败！详细信息：ftp服务器拒绝了请求（应答代码：534）",
         "ftp服务器拒绝了请求（应答代码：534）：534 Request denied for policy reasons."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new server for each case, so that neither its prepared replies nor a folder made on it
        // reach the next one.
        LocalFtpServer server(c.options);
        BackupSettings s = settingsFor(server);
        c.prepare(server, s);
        QStringList list = listOf({localFile("a.zip", "abc")});
        EXPECT_EQ(UploadToFtp(s, list, c.mode), c.answer);
        EXPECT_TRUE(program.errorLogText().contains(c.logged))
            << program.errorLogText().toStdString();
        // Even where STOR was let through and APPE refused, nothing may stand under the file's
        // final name.
        EXPECT_FALSE(QFile::exists(server.root() + "/backup/a.zip"));
    }
}

} // namespace
