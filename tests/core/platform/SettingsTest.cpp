#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "core/platform/Settings.h"
#include "fixtures/TestEnvironment.h"

namespace {

class SettingsTest : public TempFolderTest {};

TEST_F(SettingsTest, LivesInTheConfigFolderUnderTheApplicationName) {
    EXPECT_EQ(platform::settingsFilePath(), path(QStringLiteral("config/Tarnwell/Tarnwell.ini")));
}

TEST_F(SettingsTest, UnwrittenKeysReadAsTheirDefaults) {
    EXPECT_EQ(platform::getSetting(platform::setting::MSServer), QString());
    EXPECT_EQ(platform::getSetting(platform::setting::MSPort), QStringLiteral("1433"));
    EXPECT_EQ(platform::getSetting(platform::setting::LocalConnection), QStringLiteral("0"));
    EXPECT_EQ(platform::getSetting(platform::setting::ShowAgain), QStringLiteral("0"));
    EXPECT_EQ(platform::getSetting(QStringLiteral("Destination"), QStringLiteral("/d/")),
              QStringLiteral("/d/"));
}

TEST_F(SettingsTest, EveryWriteIsOnDiskAtOnceUnderSectionAndExactKey) {
    platform::saveSetting(platform::setting::LocalConnection, QStringLiteral("1"));
    platform::saveSetting(platform::setting::MSPassword, QStringLiteral("p;w=\"x y"));
    // Another reader of the file sees the values straight away.
    QSettings reader(platform::settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(QStringLiteral("Quorvale/Local Connection")).toString(),
              QStringLiteral("1"));
    EXPECT_EQ(reader.value(QStringLiteral("Quorvale/MSPassword")).toString(),
              QStringLiteral("p;w=\"x y"));
    // Keys are case-sensitive: another spelling is another key.
    EXPECT_EQ(platform::getSetting(QStringLiteral("local connection"), QStringLiteral("?")),
              QStringLiteral("?"));
}

TEST_F(SettingsTest, AnEmptyValueIsStoredAndWinsOverTheDefault) {
    platform::saveSetting(platform::setting::MSPort, QString());
    EXPECT_EQ(platform::getSetting(platform::setting::MSPort), QString());
}

TEST_F(SettingsTest, TheFileIsReadableAndWritableByItsOwnerOnly) {
    platform::saveSetting(platform::setting::MSPassword, QStringLiteral("secret"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(platform::settingsFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file that an older version or the user left open to others is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(platform::settingsFilePath()).constData(), 0644), 0);
    platform::saveSetting(platform::setting::MSPassword, QStringLiteral("secret2"));
    ASSERT_EQ(::stat(QFile::encodeName(platform::settingsFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::getSetting(platform::setting::MSPassword), QStringLiteral("secret2"));
}

}  // namespace
