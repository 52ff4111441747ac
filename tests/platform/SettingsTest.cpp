/*
 * Exercises the settings store inside the fixture's temporary folder, which is where
 * Settings::filePath resolves to. The tests check the file's location, the defaults returned for
 * keys never written, that each save reaches the disk at once under a section and its exact key,
 * that an empty value is kept, and that the file keeps owner-only permissions even after something
 * else has widened them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "fixtures/TestEnvironment.h"
#include "platform/Settings.h"

namespace {

// Empty subclass: it gives these tests their own fixture name, while TempFolderTest supplies
// path() and the temporary folder.
class SettingsTest : public TempFolderTest {};

TEST_F(SettingsTest, LivesInTheConfigFolderUnderTheApplicationName) {
    EXPECT_EQ(Settings::filePath(), path(QStringLiteral("config/Tarnwell/Tarnwell.ini")));
}

TEST_F(SettingsTest, UnwrittenKeysReadAsTheirDefaults) {
    // Nothing has been saved in the fresh folder, so each call returns the default tied to that
    // key; the two-argument form below returns whatever default the caller passes.
    EXPECT_EQ(Settings::GetSetting(setting::MSServer), QString());
    EXPECT_EQ(Settings::GetSetting(setting::MSPort), QStringLiteral("1433"));
    EXPECT_EQ(Settings::GetSetting(setting::LocalConnection), QStringLiteral("0"));
    EXPECT_EQ(Settings::GetSetting(setting::ShowAgain), QStringLiteral("0"));
    EXPECT_EQ(Settings::GetSetting(QStringLiteral("Destination"), QStringLiteral("/d/")),
              QStringLiteral("/d/"));
}

TEST_F(SettingsTest, EveryWriteIsOnDiskAtOnceUnderSectionAndExactKey) {
    Settings::SaveSetting(setting::LocalConnection, QStringLiteral("1"));
    // The password mixes a semicolon, an equals sign, a quote and a space, all of which INI syntax
    // treats specially, so reading it back through a second QSettings checks that they survive
    // escaping.
    Settings::SaveSetting(setting::MSPassword, QStringLiteral("p;w=\"x y"));
    // Another reader of the file sees the values straight away.
    QSettings reader(Settings::filePath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("Quorvale/Local Connection")).toString(),
              QStringLiteral("1"));
    EXPECT_EQ(reader.value(QStringLiteral("Quorvale/MSPassword")).toString(),
              QStringLiteral("p;w=\"x y"));
    // Keys are case-sensitive: another spelling is another key.
    EXPECT_EQ(Settings::GetSetting(QStringLiteral("local connection"), QStringLiteral("?")),
              QStringLiteral("?"));
}

TEST_F(SettingsTest, AnEmptyValueIsStoredAndWinsOverTheDefault) {
    // An empty string is stored as a value, not treated as absent, so the read gives the empty
    // string instead of the 1433 default.
    Settings::SaveSetting(setting::MSPort, QString());
    EXPECT_EQ(Settings::GetSetting(setting::MSPort), QString());
}

TEST_F(SettingsTest, TheFileIsReadableAndWritableByItsOwnerOnly) {
    Settings::SaveSetting(setting::MSPassword, QStringLiteral("secret"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(Settings::filePath()).constData(), &info), 0);
    // The 0777 mask keeps only the permission bits; 0600 means the owner may read and write and no
    // one else may do anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file that an older version or the user left open to others is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(Settings::filePath()).constData(), 0644), 0);
    Settings::SaveSetting(setting::MSPassword, QStringLiteral("secret2"));
    ASSERT_EQ(::stat(QFile::encodeName(Settings::filePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Settings::GetSetting(setting::MSPassword), QStringLiteral("secret2"));
}

}  // namespace
