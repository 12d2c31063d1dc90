/*
 * Checks that secrets are sealed under a key held in a file of its own, and that settings read or
 * written through the secret functions end up sealed in the ini file where it can be rewritten. A
 * sealed value that cannot be opened gives an empty string and a false flag, while a value without
 * the prefix passes as plain text. The key folder and the cached key are process-wide, so tests
 * switch folders, or set the same one again, to control which key is in use.
 */
#include "QtPrinters.h"

#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class SecretProtectorTest : public ::testing::Test
{
  protected:
    // The "keys" subfolder does not exist yet; the first sealing makes it together with the key.
    void SetUp() override { SetSecretKeyFolder(dir.filePath("keys")); }
    void TearDown() override { SetSecretKeyFolder(QString()); }
    QString iniPath() const { return dir.filePath("config.ini"); }
    void writeIni(const QByteArray &bytes) const
    {
        QFile f(iniPath());
        // The file closes when this helper returns, so the bytes are written out before an IniFile
        // reads them.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(SecretProtectorTest, RoundTrip)
{
    const QString secrets[] = {"a", "p@ss word=1;#", QString::fromUtf8("授权码ABC123"),
                               QString(500, 'x')};
    for (const QString &plain : secrets) {
        bool ok = false;
        const QString sealed = ProtectSecret(plain, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(sealed.startsWith("enc1:"));
        if (plain.size() > 3) // a short text may turn up in any Base64 by chance
            EXPECT_FALSE(sealed.contains(plain));
        EXPECT_NE(ProtectSecret(plain), sealed); // a fresh nonce every time
        EXPECT_EQ(UnprotectSecret(sealed, &ok), plain);
        EXPECT_TRUE(ok);
    }
    // An empty secret stays empty and gets no prefix.
    EXPECT_EQ(ProtectSecret(QString()), QString());
}

TEST_F(SecretProtectorTest, KeyFileIsTheUsersOwnAndOutlivesTheProcessCache)
{
    const QString sealed = ProtectSecret("secret");
    const QFileInfo key(SecretKeyFilePath());
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.size(), 32);
    // Qt also reports the current user's own access in the User bits. With those masked out, the
    // comparisons demand exactly 0600 for the file and 0700 for the folder, and a single group or
    // other bit fails them.
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(key.permissions() & ~userBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(dir.filePath("keys")).permissions() & ~userBits,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Without this call the cached key could open the value, and the key file would go untested.
    SetSecretKeyFolder(dir.filePath("keys")); // drops the cached key
    EXPECT_EQ(UnprotectSecret(sealed), "secret");
}

TEST_F(SecretProtectorTest, TamperedOrForeignValuesGiveEmptyAndFail)
{
    const QString sealed = ProtectSecret("secret");
    QString flipped = sealed;
    const int at = int(sealed.size()) / 2;
    // Swapping in A or B always changes the character and keeps it valid Base64, so the damage has
    // to be noticed in the content, not in the encoding.
    flipped[at] = flipped[at] == 'A' ? 'B' : 'A';

    QTemporaryDir other;
    // The other folder gets a key of its own, which makes the foreign value well formed but sealed
    // under the wrong key. The fixture's folder must be set again before the cases run.
    SetSecretKeyFolder(other.path());
    const QString foreign = ProtectSecret("secret");
    SetSecretKeyFolder(dir.filePath("keys"));

    const QString cases[] = {flipped,
                             sealed.left(sealed.size() - 4),
                             "enc1:",
                             "enc1:!!!notbase64",
                             "enc1:" + QString("AAAA").repeated(3),
                             foreign};
    for (const QString &stored : cases) {
        // Starts as true so that a call which leaves the flag untouched fails the test.
        bool ok = true;
        EXPECT_EQ(UnprotectSecret(stored, &ok), QString()) << stored.toStdString();
        EXPECT_FALSE(ok) << stored.toStdString();
    }
}

TEST_F(SecretProtectorTest, PlainValueIsUsedAsItIs)
{
    bool ok = false;
    EXPECT_EQ(UnprotectSecret("legacy-password", &ok), "legacy-password");
    EXPECT_TRUE(ok);
    EXPECT_EQ(UnprotectSecret(QString()), QString());
}

TEST_F(SecretProtectorTest, PlainSettingIsReadOnceAndRewrittenProtected)
{
    writeIni("[Email_Cfg]\nE_host=smtp.example.test\nE_password=legacy-password\n");
    IniFile ini(iniPath());
    EXPECT_EQ(ReadSecretSetting(ini, "Email_Cfg", "E_password"), "legacy-password");
    // A second IniFile shows what reached the disk, not what the first object holds in memory.
    IniFile after(iniPath());
    const QString stored = after.readString("Email_Cfg", "E_password");
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(after.readString("Email_Cfg", "E_host"), "smtp.example.test");
    EXPECT_EQ(ReadSecretSetting(after, "Email_Cfg", "E_password"), "legacy-password");
    // Each sealing uses a fresh nonce, so an unchanged text proves that the second read did not
    // seal the value again.
    EXPECT_EQ(IniFile(iniPath()).readString("Email_Cfg", "E_password"), stored);
}

TEST_F(SecretProtectorTest, PlainSettingInReadOnlyFileIsStillUsed)
{
    writeIni("[Ftp_Cfg]\nF_password=legacy\n");
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner);
    IniFile ini(iniPath());
    // The protected form cannot be stored here; the caller still gets the value and the setting
    // stays as it was.
    EXPECT_EQ(ReadSecretSetting(ini, "Ftp_Cfg", "F_password"), "legacy");
    EXPECT_EQ(IniFile(iniPath()).readString("Ftp_Cfg", "F_password"), "legacy");
}

TEST_F(SecretProtectorTest, WriteStoresOnlyTheProtectedForm)
{
    IniFile ini(iniPath());
    // The return value is the failure text, so an empty one means success.
    ASSERT_EQ(WriteSecretSetting(ini, "Ftp_Cfg", "F_password", "s3cret"), QString());
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Searches the raw bytes, so the secret would be found under any key or section.
    EXPECT_FALSE(f.readAll().contains("s3cret"));
    EXPECT_EQ(ReadSecretSetting(ini, "Ftp_Cfg", "F_password"), "s3cret");
}

TEST_F(SecretProtectorTest, DamagedKeyFileIsNeverReplacedAndNothingIsWrittenInClear)
{
    QDir().mkpath(dir.filePath("keys"));
    QFile key(SecretKeyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    key.close();
    // Drops any cached key, so the next sealing has to read the five-byte file.
    SetSecretKeyFolder(dir.filePath("keys"));

    bool ok = true;
    EXPECT_EQ(ProtectSecret("secret", &ok), QString());
    EXPECT_FALSE(ok);
    IniFile ini(iniPath());
    EXPECT_EQ(WriteSecretSetting(ini, "Ftp_Cfg", "F_password", "secret"),
              "无法读取或创建密钥文件：" + SecretKeyFilePath());
    EXPECT_FALSE(IniFile(iniPath()).hasKey("Ftp_Cfg", "F_password"));
    // Still the five bytes of "short": a new 32-byte key in its place would leave values sealed
    // under the old one impossible to open.
    EXPECT_EQ(QFileInfo(SecretKeyFilePath()).size(), 5);
}

} // namespace
