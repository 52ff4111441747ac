#pragma once

#include <QString>
#include <QStringList>

// What the login window, its options panel, the splash, the picture window
// and the keyring notice show the user, one namespace per window, each text
// once. Texts are used exactly as they stand here.
namespace gui::text {

// The program's name, in the title bar of the login window and the splash.
inline const QString ProgramName = QStringLiteral("Quorvale");

// The login window ("Form1").
namespace login {
// The designed caption, replaced by ProgramName when the window loads.
inline const QString DesignedTitle = QStringLiteral("Form1");
inline const QString Frame = QStringLiteral("MS SQL Server Login");
inline const QString Server = QStringLiteral("Server:");
inline const QString Port = QStringLiteral("Port:");
inline const QString User = QStringLiteral("Username:");
inline const QString Password = QStringLiteral("Password:");
inline const QString Database = QStringLiteral("Database:");
inline const QString LocalConnection = QStringLiteral("Local Connection");
inline const QString TestConnection = QStringLiteral("Test Connection");
inline const QString Help = QStringLiteral("Help");
inline const QString Next = QStringLiteral("Next >");

inline const QString ConnectionSuccessful = QStringLiteral("Connection successful.");
inline const QString CouldNotConnect =
    QStringLiteral("Could not connect. Please check with your administrator.");
// Above the driver's words when SQLite stands in and the database file is
// not there (a mistyped path makes no new database).
inline const QString NoDatabaseFile = QStringLiteral(
    "There is no database file %1: SQLite, standing in for SQL Server here, opens only a "
    "database file that exists.");
// Beside the frame's title while SQLite stands in for SQL Server.
inline const QString DemoNote =
    QStringLiteral("Demo: no password is checked, any server name is taken");
inline const QString DemoNoteTip = QStringLiteral(
    "SQLite stands in for SQL Server here: the database is the file named under Database; "
    "the server name, user name and password are passed on but never checked.");
// "Help": how to check a login with an outside tool, then the question
// about the picture.
inline const QString HelpText = QStringLiteral(
    "If you cannot establish connection to your MS SQL Server database with this program, "
    "please go to: \r\rhttps://dbeaver.io/download/\r\rDownload and install the DBeaver "
    "Community. Try to connect to the same database (with the same login information you are "
    "using here). This will determine if the login you are using is correct.\r\rIf you are "
    "using Microsoft SQL Server Express Edition and connecting locally, you may need to "
    "use\r\rlocalhost\\SQLEXPRESS\r\rfor example, for Server.");
inline const QString HelpQuestion =
    QStringLiteral("Would you like to see an image of how I connect locally?");
}  // namespace login

// The connection options beside the login window's frame.
namespace options {
inline const QString Panel = QStringLiteral("Connection Options");
inline const QString Open = QStringLiteral("&Options >>");
inline const QString Close = QStringLiteral("<< &Options");
inline const QString Encryption = QStringLiteral("Encryption:");
inline const QString CheckCertificate = QStringLiteral("Check the server's certificate");
inline const QString Authority = QStringLiteral("Certificate authority:");
inline const QString SystemAuthorities = QStringLiteral("The system's list");
inline const QString AuthorityFile = QStringLiteral("This file:");
inline const QString Browse = QStringLiteral("...");
inline const QString Authentication = QStringLiteral("Authentication:");
inline const QString Driver = QStringLiteral("Driver:");
// The choices, in the order of the enumerations.
inline const QStringList EncryptionChoices = {QStringLiteral("Optional"),
                                              QStringLiteral("Mandatory"), QStringLiteral("Off")};
inline const QStringList AuthenticationChoices = {
    QStringLiteral("SQL Server login"), QStringLiteral("Windows (Kerberos, the current ticket)"),
    QStringLiteral("Windows (user name DOMAIN\\user and password)")};
// The file dialog of the "..." button.
inline const QString AuthorityDialogTitle = QStringLiteral("Certificate authority");
inline const QString AuthorityFilter =
    QStringLiteral("Certificates (*.pem;*.crt)|*.pem;*.crt|All Files (*.*)|*.*|");
}  // namespace options

// The splash window.
namespace splash {
inline const QString HideNextTime = QStringLiteral("Hide this at next startup");
}  // namespace splash

// The window of the help's picture: in its title bar and over the picture.
namespace picture {
inline const QString Title = QStringLiteral("Example: a local login");
// Why "Help" shows no picture: the file and the reader's reason.
inline const QString CannotOpen = QStringLiteral("The picture could not be opened: %1 (%2)");
}  // namespace picture

// The box that says the password went to the settings file.
namespace keyring {
inline const QString Notice = QStringLiteral(
    "Your password is kept in a file readable by you alone, because no keyring answered.");
inline const QString DoNotShowAgain = QStringLiteral("Do not show this message again");
}  // namespace keyring

}  // namespace gui::text
