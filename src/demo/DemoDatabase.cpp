/*
 * Prepares the demo's files in order: draws twelve PNG pictures in memory with QPainter, writes an
 * odbcinst.ini that maps "SQL Server" to SQLite's ODBC driver, creates and fills the SQLite
 * database through the program's own ODBC layer, and seeds the demo's settings file.
 * createDatabase connects through that registration, so it must come after writeOdbcRegistration
 * with ODBCSYSINI pointing at the demo's odbc folder. Each step returns early when its result is
 * already in place, so the preparation can run again without harm. kPictureNames ties each drawn
 * picture to the name in its row.
 */
#include "demo/DemoDatabase.h"

#include <sqlext.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>
#include <stdexcept>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/Connection.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/Statement.h"
#include "core/platform/Settings.h"

namespace demo {

namespace {

// Twelve names, one per picture: drawPictures draws indexes 0 to 11 and createDatabase takes each
// row's name from the same index, so the count here and the loop bound there must match.
const char* const kPictureNames[] = {"Sunrise",    "Harbour", "Meadow",  "Night sky",
                                     "Lighthouse", "Orchard", "Glacier", "Desert",
                                     "Forest",     "City",    "Reef",    "Aurora"};

// Encodes into a QBuffer over the returned array, so the picture never touches the disk.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One picture: a sky, hills and a sun or moon, each in its own colours.
QImage drawPicture(int index) {
    const int width = 320, height = 200;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hue advances 30 degrees per index, so the twelve pictures go once around the colour
    // wheel: index 3 gets a sky hue of 90, a sun hue of 130 and a ground hue of 210.
    const QColor sky = QColor::fromHsv((index * 30) % 360, 90, 235);
    const QColor ground = QColor::fromHsv((index * 30 + 120) % 360, 150, 150);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, sky.darker(140));
    gradient.setColorAt(1, sky);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((index * 30 + 40) % 360, 200, 255));
    // The sun moves right 17 pixels per index: index 11 puts its centre at x = 247, still inside
    // the 320-pixel width.
    painter.drawEllipse(QPointF(60 + index * 17, 55), 24, 24);
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hills;
        hills.moveTo(0, height);
        // Each outline is sampled every 8 pixels. Layer 0 swings 18 pixels around y = 110 (55% of
        // the height) and layer 2 around y = 158. Later layers are drawn over earlier ones and
        // darker, so the nearer hills cover the farther ones.
        for (int x = 0; x <= width; x += 8) {
            const double y = height * (0.55 + 0.12 * layer) +
                             18 * std::sin((x + index * 40 + layer * 70) / (35.0 + layer * 10));
            hills.lineTo(x, y);
        }
        hills.lineTo(width, height);
        painter.setBrush(ground.darker(100 + layer * 25));
        painter.drawPath(hills);
    }
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    // The name sits in a 24-pixel band at the bottom, right-aligned 10 pixels in from the edge.
    painter.drawText(QRect(0, height - 30, width - 10, 24), Qt::AlignRight,
                     QString::fromUtf8(kPictureNames[index]));
    painter.end();
    return image;
}

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("Cannot create the folder " + folder).toStdString());
}

// True when the file holds the demo's tables (a file broken or left half
// made by an earlier run does not).
bool isUsableDemo(const QString& database) {
    // Any exception, from the login or from a query, counts as an unusable file.
    try {
        catalogue::LoginFields login;
        login.database = database;
        login.localConnection = true;
        odbc::Connection connection(catalogue::connectionStringFor(login));
        // COUNT(*) fails on a missing table, so this proves that all three tables exist; the view
        // is not checked.
        for (const char* table : {"Pictures", "Documents", "Notes"}) {
            odbc::Statement statement(connection);
            statement.execute(std::string("SELECT COUNT(*) FROM ") + table);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void execute(odbc::Connection& connection, const char* sql) {
    odbc::Statement statement(connection);
    statement.execute(sql);
}

void insertBlob(odbc::Connection& connection, const std::string& sql, const QByteArray& bytes) {
    odbc::Statement statement(connection);
    bool sent = false;
    // The callback hands over the whole array as one piece on its first call and an empty piece on
    // every later call.
    statement.executeWithStreamedParameter(sql, bytes.size(), SQL_LONGVARBINARY, [&] {
        std::span<const char> piece;
        if (!sent) piece = std::span<const char>(bytes.constData(), size_t(bytes.size()));
        sent = true;
        return piece;
    });
}

}  // namespace

QString defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvale/demo");
}

Layout layoutIn(const QString& folder) {
    return Layout{folder, folder + QStringLiteral("/demo.db"), folder + QStringLiteral("/odbc"),
                  folder + QStringLiteral("/config"), folder + QStringLiteral("/Downloads")};
}

QList<QByteArray> drawPictures() {
    QList<QByteArray> pictures;
    for (int i = 0; i < 12; ++i) pictures << png(drawPicture(i));
    return pictures;
}

void writeOdbcRegistration(const Layout& layout) {
    // An empty path means that no SQLite ODBC driver library was found.
    const QString driver = QString::fromStdString(odbc::findDriverLibrary("libsqlite3odbc.so"));
    if (driver.isEmpty())
        throw std::runtime_error("SQLite's ODBC driver (Debian package libsqliteodbc) is missing.");
    makeFolder(layout.odbcFolder);
    const QByteArray wanted =
        "[SQL Server]\nDescription=SQLite, standing in for SQL Server in the demo\nDriver=" +
        QFile::encodeName(driver) + "\n";
    QFile ini(layout.odbcFolder + QStringLiteral("/odbcinst.ini"));
    // An ini that already holds exactly these bytes is left untouched.
    if (ini.open(QIODevice::ReadOnly) && ini.readAll() == wanted) return;  // as it was
    ini.close();
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(wanted) != wanted.size())
        throw std::runtime_error(
            (ini.fileName() + QStringLiteral(": ") + ini.errorString()).toStdString());
}

void createDatabase(const Layout& layout) {
    if (QFileInfo::exists(layout.database)) {
        if (isUsableDemo(layout.database)) return;
        // Kept aside, not deleted: it may hold rows the user uploaded.
        const QString aside = layout.database + QStringLiteral(".broken");
        // Any older aside copy is removed first, because QFile::rename does not overwrite an
        // existing file.
        QFile::remove(aside);
        if (!QFile::rename(layout.database, aside))
            throw std::runtime_error(
                ("The demo database " + layout.database + " is broken and cannot be moved aside.")
                    .toStdString());
    }
    makeFolder(layout.folder);
    // The program opens only a database file that exists (NoCreat=1): the
    // demo's starts as an empty file, which SQLite takes as an empty database.
    QFile file(layout.database);
    // NewOnly fails when the file already exists, so a database that appeared meanwhile is never
    // truncated.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(
            (layout.database + QStringLiteral(": ") + file.errorString()).toStdString());
    file.close();
    catalogue::LoginFields login;
    login.server = QStringLiteral("localhost");
    login.database = layout.database;
    login.localConnection = true;
    odbc::Connection connection(catalogue::connectionStringFor(login));
    execute(connection,
            "CREATE TABLE Pictures (id integer primary key, name varchar(100), "
            "picture longvarbinary)");
    execute(connection,
            "CREATE TABLE Documents (id integer primary key, title varchar(200), "
            "content varbinary(8000))");
    execute(connection, "CREATE TABLE Notes (title varchar(100), body text)");  // text only
    execute(connection, "CREATE VIEW PictureNames AS SELECT id, name FROM Pictures");

    const QList<QByteArray> pictures = drawPictures();
    // The sixth picture is followed by the empty row, so ids run as pictures 1 to 6, the empty row
    // 7, and pictures 8 to 13.
    for (int i = 0; i < pictures.size(); ++i) {
        const std::string sql = "INSERT INTO Pictures (name, picture) VALUES ('" +
                                std::string(kPictureNames[i]) + "', ?)";
        insertBlob(connection, sql, pictures[i]);
        if (i == 5)  // a row without a picture: the download gives it no file
            execute(connection,
                    "INSERT INTO Pictures (name, picture) VALUES ('No picture yet', NULL)");
    }
    insertBlob(
        connection, "INSERT INTO Documents (title, content) VALUES ('Welcome', ?)",
        QByteArray("Welcome to the Quorvale demo.\nDownload this field, or upload files here.\n"));
    execute(connection,
            "INSERT INTO Notes (title, body) VALUES ('Text only', 'This table has no binary "
            "field: downloading from it shows the not-a-blob message.')");
}

void seedSettings(const Layout& layout) {
    const QString file = platform::settingsFileIn(layout.configFolder);
    // The demo's password is no secret and never goes to the user's keyring
    // (also in a demo seeded by an earlier version).
    const bool seededBefore = QFileInfo::exists(file);
    // Written before the seededBefore check, so a store seeded earlier also gets the in-file
    // password setting.
    platform::saveSetting(platform::setting::PasswordInFile, QStringLiteral("1"), file);
    if (seededBefore) return;
    makeFolder(layout.downloads);
    using namespace platform::setting;
    // LocalConnection is 0, so the seeded login uses the server, port, user and password given
    // here; the destination is the Downloads folder made just above.
    const std::pair<const platform::SettingKey&, QString> seeds[] = {
        {MSServer, QStringLiteral("localhost")}, {MSPort, QStringLiteral("1433")},
        {MSUser, QStringLiteral("demo")},        {MSPassword, QStringLiteral("demo")},
        {MSDatabase, layout.database},           {LocalConnection, QStringLiteral("0")},
        {Destination, layout.downloads},         {Extension, QStringLiteral("png")},
    };
    for (const auto& [key, value] : seeds) platform::saveSetting(key, value, file);
}

}  // namespace demo
