// The platform layer's Windows files against the system itself (under Wine
// when run from Linux): the registry, the Credential Manager, files put in
// place aside, folder listings, SHA-256 and the ODBC driver list.
#include <gtest/gtest.h>
#include <wincred.h>
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <map>

#include "cli/ConsoleStopWindows.h"
#include "core/odbc/DriverResolver.h"
#include "core/platform/AsideBatch.h"
#include "core/platform/FileSystem.h"
#include "core/platform/PasswordStore.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportFiles.h"
#include "core/transfer/Sha256.h"

namespace {

// A registry value of HKEY_CURRENT_USER, "" when there is none.
QString registryValue(const QString& key, const QString& name) {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    // RRF_RT_REG_SZ accepts string values only, so a missing key or name, a value of another type,
    // or one longer than the 512-character buffer (ERROR_MORE_DATA) all come back as the empty
    // string.
    if (::RegGetValueW(HKEY_CURRENT_USER, key.toStdWString().c_str(), name.toStdWString().c_str(),
                       RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return QString();
    // RegGetValueW ends a REG_SZ value with a null, so reading up to the first null gives the
    // whole value.
    return QString::fromWCharArray(value);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A marker rather than an empty array, so a target that cannot be opened is never mistaken for
    // an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList partFiles(const QString& folder) {
    // QDir::Hidden lets entries with the hidden attribute show up; an empty list after a test
    // means no such file was left in the folder.
    return QDir(folder).entryList({QStringLiteral(".quorvale-*")}, QDir::Files | QDir::Hidden);
}

TEST(WindowsSettings, AreKeptWhereGetSettingKeepsThem) {
    EXPECT_EQ(platform::settingsFilePath(),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Tarnwell"));
    // The backslash and the non-ASCII letter check that the value reaches the registry as written,
    // unescaped and not narrowed.
    ASSERT_TRUE(platform::saveSetting(platform::setting::MSServer, QStringLiteral("srv\\Zoë")));
    EXPECT_EQ(
        registryValue(QStringLiteral("Software\\VB and VBA Program Settings\\Tarnwell\\Quorvale"),
                      QStringLiteral("MSServer")),
        QStringLiteral("srv\\Zoë"));
    // A value SaveSetting wrote is read key for key.
    ::RegSetKeyValueW(HKEY_CURRENT_USER,
                      L"Software\\VB and VBA Program Settings\\Tarnwell\\Quorvale", L"Prefix",
                      REG_SZ, L"scan-", sizeof L"scan-");
    // The value was written straight into the registry, bypassing saveSetting, so this reads what
    // the registry holds rather than what saveSetting wrote.
    EXPECT_EQ(platform::getSetting(platform::setting::Prefix), QStringLiteral("scan-"));
}

TEST(WindowsPassword, GoesToTheCredentialManagerNeverTheRegistry) {
    // A store under a test key, so the check at the registry below looks at this run's key and not
    // the real settings.
    const QString store =
        platform::settingsFileIn(QStringLiteral("HKEY_CURRENT_USER\\Software\\QuorvaleTest"));
    const platform::PasswordOwner owner{QStringLiteral("db1"), QStringLiteral("1433"),
                                        QStringLiteral("ann")};
    EXPECT_EQ(platform::storePassword(owner, QStringLiteral("pä55"), store),
              platform::PasswordHome::Keyring);
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(::CredReadW(L"Quorvale/ann@db1:1433", CRED_TYPE_GENERIC, 0, &credential));
    // The blob holds wide characters, but its size is in bytes: "pä55" takes 8 bytes, and dividing
    // by sizeof(wchar_t) gives its 4 characters.
    EXPECT_EQ(QString::fromWCharArray(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                                      credential->CredentialBlobSize / sizeof(wchar_t)),
              QStringLiteral("pä55"));
    ::CredFree(credential);
    EXPECT_EQ(registryValue(QStringLiteral("Software\\QuorvaleTest\\Tarnwell\\Quorvale"),
                            QStringLiteral("MSPassword")),
              QString());
    // The password must come back through the store as well, not just be visible in the Credential
    // Manager.
    EXPECT_EQ(platform::loadPassword(owner, store, false).password, QStringLiteral("pä55"));
    // An empty password removes the entry.
    platform::storePassword(owner, QString(), store);
    // CredReadW fails when no entry has that target name.
    EXPECT_FALSE(::CredReadW(L"Quorvale/ann@db1:1433", CRED_TYPE_GENERIC, 0, &credential));
}

TEST(WindowsAsideFile, ReplacesTheTargetOnlyWhenCommitted) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("photo.jpg"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // Dropped at the end of the block without commit, so the target must keep its old bytes
        // and no part file may remain.
        platform::AsideFile abandoned(target);
        abandoned.write(std::span<const char>("new", 3));
    }
    EXPECT_EQ(readAll(target), QByteArray("old"));
    EXPECT_EQ(partFiles(dir.path()), QStringList());
    platform::AsideFile file(target);
    file.write(std::span<const char>("new", 3));
    // Only commit replaces the target; the part file must be gone afterwards too.
    file.commit();
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_EQ(partFiles(dir.path()), QStringList());
}

TEST(WindowsAsideFile, ABatchPutsItsFilesInPlaceBeyondTheOldPathLimit) {
    QTemporaryDir dir;
    QString folder = dir.path();
    while (folder.size() < 300) folder += QStringLiteral("/a-folder-name-of-forty-characters-long");
    ASSERT_TRUE(QDir().mkpath(folder));
    platform::AsideRun run(folder);
    platform::AsideBatch batch;
    for (const char* name : {"/one.bin", "/two.bin"}) {
        auto file = std::make_unique<platform::AsideFile>(QFile::encodeName(folder + name), run);
        // The first 4 characters of the name become the content, so two.bin holds "/two", as the
        // read below expects.
        file->write(std::span<const char>(name, 4));
        batch.add(std::move(file));
    }
    // The message is streamed only when EXPECT_FALSE fails, that is when failure is set, so it is
    // never dereferenced empty.
    for (const auto& outcome : batch.commit())
        EXPECT_FALSE(outcome.failure) << outcome.failure->what();
    platform::ReadOnlyFile back(folder + QStringLiteral("/two.bin"));
    char bytes[8] = {};
    // The buffer asks for 8 bytes from a 4-byte file; a count of 4 shows that read stops at the
    // end of the file.
    EXPECT_EQ(back.read(bytes, sizeof bytes), 4u);
    EXPECT_EQ(QByteArray(bytes, 4), QByteArray("/two"));
}

std::map<QByteArray, platform::FolderEntry::Kind> kindsIn(const QString& folder) {
    std::map<QByteArray, platform::FolderEntry::Kind> kinds;
    platform::FolderListing listing(QFile::encodeName(folder));
    platform::FolderEntry entry;
    while (listing.next(entry))
        if (!entry.isDotOrDotDot()) kinds[entry.name] = entry.kind;
    return kinds;
}

using Kind = platform::FolderEntry::Kind;

TEST(WindowsFolderListing, TellsFilesFromFolders) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFile file(dir.filePath(QStringLiteral("f.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Comparing maps ignores the order in which the folder is listed.
    const std::map<QByteArray, Kind> expected{{"sub", Kind::Folder}, {"f.bin", Kind::File}};
    EXPECT_EQ(kindsIn(dir.path()), expected);
}

TEST(WindowsFolderListing, TellsALinkWithoutFollowingIt) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const std::wstring link =
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("link"))).toStdWString();
    ::CreateSymbolicLinkW(
        link.c_str(),
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("sub"))).toStdWString().c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // The result of CreateSymbolicLinkW is not trusted; the link is checked by whether it exists.
    if (::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "This system makes no symbolic links (Wine 8 answers without making one).";
    // The link points at a folder, yet it must be reported as a link, not as the folder it leads
    // to.
    EXPECT_EQ(kindsIn(dir.path())["link"], Kind::Link);
    EXPECT_EQ(platform::kindOfLink(QFile::encodeName(dir.filePath(QStringLiteral("link")))),
              platform::PathKind::Link);
}

TEST(WindowsFileNames, NamesWindowsRefusesAreMadeSafe) {
    // Reserved characters become "_"; device names get "_" after the name even with an extension
    // and in any case; names that only begin like one (CONSOLE, COM0) stay; trailing dots and
    // spaces become "_".
    const std::pair<const char*, const char*> cases[] = {
        {"a<b>c:d\"e|f?g*h\\i", "a_b_c_d_e_f_g_h_i"},
        {"CON", "CON_"},
        {"nul.txt", "nul_.txt"},
        {"Com7", "Com7_"},
        {"LPT1.a.b", "LPT1_.a.b"},
        {"CONSOLE", "CONSOLE"},
        {"COM0", "COM0"},
        {"end. .", "end___"},
        {"a.b", "a.b"},
    };
    for (const auto& [value, piece] : cases)
        EXPECT_EQ(transfer::fileNamePiece(QString::fromUtf8(value)), QString::fromUtf8(piece))
            << value;
}

// Run on a console of its own (ctest starts it under "script"): Windows
// sends Ctrl+C to the processes of a console.
TEST(WindowsConsole, CtrlCStopsTheRun) {
    // GenerateConsoleCtrlEvent needs a console attached to this process.
    if (!::GetConsoleWindow()) GTEST_SKIP() << "No console to send Ctrl+C to.";
    QString none;
    QTextStream out(&none);
    // The stop token is held by shared pointer, so the test reads the same token the handler sets.
    cli::Io io{out, out, {}, false, std::make_shared<platform::StopToken>()};
    const cli::StopOnConsoleCtrl stopOnCtrl(io);
    // Group 0 sends the event to every process on this console, this one included.
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The handler runs on a thread of Windows' own.
    for (int wait = 0; wait < 500 && !io.stop->stopRequested(); ++wait) ::Sleep(10);
    EXPECT_TRUE(io.stop->stopRequested());
}

TEST(WindowsSha256, IsTheStandardDigest) {
    transfer::Sha256 hash;
    // The input is fed in two calls, so the digest must not depend on how the bytes are split.
    hash.add(std::span<const char>("ab", 2));
    hash.add(std::span<const char>("c", 1));
    EXPECT_EQ(hash.hex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(WindowsOdbc, FindsTheSqlServerDriverAmongTheInstalledOnes) {
    EXPECT_TRUE(odbc::isSqliteDriver(odbc::currentDriverFacts().registeredSqlServerDriver))
        << odbc::currentDriverFacts().registeredSqlServerDriver;
}

}  // namespace
