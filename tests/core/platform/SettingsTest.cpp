#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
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

// A value no run of the program stores (10 MB of server name, say) would
// swell every window that shows it: it reads as the default; a long one of
// ours (a condition on the rows) is kept.
TEST_F(SettingsTest, AValueFarLongerThanAnyOfOursReadsAsTheDefault) {
    const QString condition = QStringLiteral("id IN (%1)").arg(QString(4000, QLatin1Char('7')));
    platform::saveSetting(platform::setting::DownloadWhere, condition);
    platform::saveSetting(platform::setting::MSPort, QString(10'000'000, QLatin1Char('9')));
    EXPECT_EQ(platform::getSetting(platform::setting::DownloadWhere), condition);
    EXPECT_EQ(platform::getSetting(platform::setting::MSPort), QStringLiteral("1433"));
    EXPECT_EQ(platform::getSetting(QStringLiteral("MSPort"), QStringLiteral("?")),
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

TEST_F(SettingsTest, AStoreThatCannotBeWrittenIsToldOnceNamingItAndNothingElseIsChanged) {
    QStringList told;
    platform::setSettingsFailureReporter([&](const QString& message) { told << message; });
    // What stands where the file or its folder should be, and the system's words.
    struct Case {
        const char* file;
        const char* planted;  // a folder or a file at this name
        bool plantedIsFolder;
        const char* reason;
    };
    for (const Case& c :
         {Case{"a/Tarnwell.ini", "a/Tarnwell.ini", true, "Is a directory"},
          Case{"b/Tarnwell/Tarnwell.ini", "b/Tarnwell", false, "Not a directory"}}) {
        SCOPED_TRACE(c.file);
        told.clear();
        const QString planted = path(QString::fromLatin1(c.planted));
        if (c.plantedIsFolder)
            ASSERT_TRUE(QDir().mkpath(planted));
        else
            writeFile(QString::fromLatin1(c.planted), "not settings");
        ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0755), 0);
        const QString file = path(QString::fromLatin1(c.file));
        EXPECT_FALSE(
            platform::saveSetting(platform::setting::MSServer, QStringLiteral("db1"), file));
        EXPECT_FALSE(platform::saveSetting(platform::setting::MSUser, QStringLiteral("sa"), file));
        EXPECT_EQ(told, QStringList{QStringLiteral("The settings cannot be saved in ") + file +
                                    QStringLiteral(": ") + QString::fromLatin1(c.reason)});
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(planted).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
    platform::setSettingsFailureReporter({});
}

}  // namespace
