#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace demo {

// The demo that lets a newcomer try the program without a SQL Server: a
// SQLite database reached through the unchanged "SQL Server" connection
// string (the name mapped to SQLite's ODBC driver for the demo process
// only), with its own settings store and download folder.
// Where the demo keeps its files: ${XDG_DATA_HOME:-~/.local/share}/Quorvale/demo.
QString defaultFolder();

struct Layout {
    QString folder;        // the demo's own folder
    QString database;      // folder/demo.db
    QString odbcFolder;    // folder/odbc: odbcinst.ini for ODBCSYSINI
    QString configFolder;  // folder/config: XDG_CONFIG_HOME for the demo
    QString downloads;     // folder/Downloads: the seeded destination
};
Layout layoutIn(const QString& folder);

// The pictures of the demo table: a dozen PNG pictures drawn here.
QList<QByteArray> drawPictures();

// Writes the odbcinst.ini that maps "SQL Server" to SQLite's ODBC driver.
// Throws std::runtime_error when no SQLite ODBC driver is installed.
void writeOdbcRegistration(const Layout& layout);

// Creates the demo database through the program's own ODBC layer (the
// process must use layout.odbcFolder as ODBCSYSINI): a table of pictures
// with names and one row without a picture, a table of documents, a table
// of text only, and a view. Does nothing when a usable demo database is
// there; one that is broken is moved aside (as demo.db.broken) and made anew.
void createDatabase(const Layout& layout);

// Seeds the demo's settings store with a working login and the demo's
// download folder, unless it was seeded before (the user's edits stay).
// The store keeps its password itself: the demo never asks a keyring.
void seedSettings(const Layout& layout);

}  // namespace demo
