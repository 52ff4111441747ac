#pragma once

#include <QString>

// What the transfer window and its two panels show the user, one namespace
// per part, each text once. Texts are used exactly as they stand here.
namespace gui::text {

// What the window and both panels share.
namespace transfer {
// Asked by "Switch SQL Server Database" while a run is on (%1: the run
// in words, "download").
inline const QString StopToSwitchQuestion =
    QStringLiteral("Stop the %1 going on, then switch to another database?");

// The caption of a transfer button while its run goes on.
inline const QString CancelCaption = QStringLiteral("Cancel");

// What a step that needs the transfer connection reports when it could not
// be opened.
inline const QString ConnectionClosed =
    QStringLiteral("Operation is not allowed when the object is closed.");

// A report lists the first names of a list, one a line, then this for the
// rest; the whole list goes to the report's details.
inline const QString MoreNames = QStringLiteral("and %1 more");

// "1 file" / "12 files": the nouns after a count.
inline const QString File = QStringLiteral("file");
inline const QString Files = QStringLiteral("files");

// The tooltip of a field of a field list: FieldTypeTip with its type, and
// under it NotBinaryTip for a field that is not binary.
inline const QString FieldTypeTip = QStringLiteral("Type: %1");
inline const QString NotBinaryTip =
    QStringLiteral("Not a binary field: no file can be downloaded from it or uploaded into it.");

// Between the options that are on, in the note under a panel's lists (the
// note's first letter is made a capital).
inline const QString OptionSeparator = QStringLiteral("; ");
}  // namespace transfer

// The download panel.
namespace download {
// The field list's context menu.
inline const QString NameFromAction = QStringLiteral("Name files from this field");
inline const QString PadAction = QStringLiteral("Pad numbers with zeros");
inline const QString WhereAction = QStringLiteral("Only rows where...");
inline const QString OrderByAction = QStringLiteral("Order rows by this field");
inline const QString WherePrompt = QStringLiteral(
    "Download only the rows meeting this condition (SQL, as written after WHERE).\r\rLeave "
    "it empty for all rows.");

// The options that are on, in the note under the lists.
inline const QString FilesNamedFrom = QStringLiteral("files named from %1");
inline const QString NumbersPadded = QStringLiteral("numbers padded with zeros");
inline const QString OnlyRowsWhere = QStringLiteral("only rows where %1");
inline const QString RowsOrderedBy = QStringLiteral("rows ordered by %1");

// The "?" buttons beside the file name prefix and the extension.
inline const QString PrefixHelp = QStringLiteral(
    "If you enter 'test' here then you will get download test1.x, test2.x, test3.x where x "
    "is any file extension such as bmp, txt, avi, etc.");
inline const QString ExtensionHelp = QStringLiteral(
    "If you enter 'jpg' here then you will get download p1.jpg, p2.jpg, p3.jpg where p is "
    "the filename prefix.");

// The run in words, for the question of "Switch SQL Server Database".
inline const QString Run = QStringLiteral("download");
inline const QString Stopped = QStringLiteral(
    "The download was stopped. Every file written before the stop is complete; the file "
    "being written was not kept.");
// Under Stopped.
inline const QString WrittenBeforeStop = QStringLiteral("%1 written before the stop.");
// Under why a download in a field's order gave up after a lost connection:
// the files kept, then the way on (the rows left picked by GoOnWhere's %1,
// or the whole run again, or an order by a key).
inline const QString WrittenWholeBefore = QStringLiteral("%1 written whole before it.");
inline const QString GoOnWhere = QStringLiteral(
    "To go on, download the rows left with \"Only rows where...\" set to %1, and another file "
    "name prefix so that their files do not replace these.");
inline const QString GoOnAgain = QStringLiteral("To go on, download again.");
inline const QString GoOnByKey = QStringLiteral(
    "To go on, download again with the rows ordered by a key, a field that holds another value "
    "in each row and never NULL.");

// "1 row" / "12 rows": the nouns after a count.
inline const QString Row = QStringLiteral("row");
inline const QString Rows = QStringLiteral("rows");

// The report under "Done." (the lines that apply): the files written
// and where, the rows without a value, the files named with a number
// added, the rows whose file could not be written (the first ten by
// name; every one in the report's details); "Open Folder" beside OK.
inline const QString FilesWritten = QStringLiteral("%1 written to %2");
inline const QString NullRows = QStringLiteral("%1 without a value (NULL): no file.");
inline const QString Renamed = QStringLiteral("%1 named with a number added:");
inline const QString RowsFailed = QStringLiteral("%1 whose file could not be written:");
inline const QString OpenFolder = QStringLiteral("Open Folder");
// When the desktop could not open the folder.
inline const QString FolderNotOpened =
    QStringLiteral("The folder could not be opened here. It is:\r%1");
}  // namespace download

// The upload panel and its file list.
namespace upload {
// The field list's context menu.
inline const QString StoreNameInAction = QStringLiteral("Store file names in this field");
inline const QString UpdateByAction = QStringLiteral("Update rows whose key is in this field");

// The options that are on, in the note under the lists.
inline const QString FileNamesStoredIn = QStringLiteral("file names stored in %1");
inline const QString RowsUpdatedBy = QStringLiteral("rows updated by %1 (the file's name)");

// "Add File(s)" and "Add All Files In Folder".
inline const QString AddFilesTitle =
    QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
inline const QString AddFilesFilter = QStringLiteral(
    "All Pictures "
    "(*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;"
    "*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*.pct;*.pict)|*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;"
    "*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*."
    "pct;"
    "*.pict;|All Files (*.*)|*.*|");
inline const QString ExtensionPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all "
    "doc files, etc.)");

// The file list: its column, its tooltip, its count ("3 files" or
// "3 files, 2 stored") and its context menu.
inline const QString Column = QStringLiteral("File(s) To Upload");
inline const QString ListTooltip = QStringLiteral(
    "Double-click item to remove it. Move bar to right and out of window to reveal full "
    "names.");
inline const QString StoredCount = QStringLiteral("%1, %2 stored");
// Under the path in the tooltip of a file stored since the window opened.
inline const QString StoredTip = QStringLiteral("Stored since this window opened.");
inline const QString RemoveStoredAction = QStringLiteral("Remove stored files");

// Asked when every listed file was stored since the window opened.
inline const QString StoreAgainQuestion = QStringLiteral(
    "Every file in the list was stored since this window opened. Store them all again?");
// Under "File Stored": once ticked, the rest of the run shows no more.
inline const QString QuietCheck = QStringLiteral("Don't show this again during this upload");
// Asked once per upload when the login may add rows but not read them
// back (the refusal's text stands before it).
inline const QString StoreUnconfirmedQuestion =
    QStringLiteral("Store the files without the database's confirmation of what it stored?");

// The runs in words, for the question of "Switch SQL Server Database".
inline const QString Run = QStringLiteral("upload");
inline const QString GatheringRun = QStringLiteral("listing of the folder's files");
inline const QString Stopped = QStringLiteral(
    "The upload was stopped. Every file reported as stored is in the database; nothing of "
    "the file being sent was stored.");
// Under Stopped.
inline const QString StoredBeforeStop = QStringLiteral("%1 stored before the stop.");

// The report under "Done.": how many files were stored, and the files that
// could not be (the first ten by name; every one in the report's details,
// with those an update by key did not use).
inline const QString FilesStored = QStringLiteral("%1 stored.");
inline const QString FilesFailed = QStringLiteral("%1 could not be stored:");
// When files were stored without the database's confirmation.
inline const QString FilesUnconfirmed =
    QStringLiteral("%1 stored without the database's confirmation.");
// The last line when empty files were passed over.
inline const QString OneEmptyFileSkipped =
    QStringLiteral("1 empty file was skipped: it holds no bytes to store.");
inline const QString EmptyFilesSkipped =
    QStringLiteral("%1 empty files were skipped: they hold no bytes to store.");
// The lines for files an update by key did not use.
inline const QString OneFileMatchedNoRow =
    QStringLiteral("1 file matched no row: nothing was changed for it.");
inline const QString FilesMatchedNoRow =
    QStringLiteral("%1 files matched no row: nothing was changed for them.");
inline const QString OneFileMatchedSeveralRows =
    QStringLiteral("1 file matched several rows: nothing was changed for it.");
inline const QString FilesMatchedSeveralRows =
    QStringLiteral("%1 files matched several rows: nothing was changed for them.");
}  // namespace upload

// The progress bar's text during a run: "3 of 12", the bytes of a large
// file, the time left, and a note about what the run did on its way.
namespace progress {
inline const QString Of = QStringLiteral("%1 of %2");
inline const QString BytesOf = QStringLiteral(" \u00b7 %1 of %2");
inline const QString TimeLeft = QStringLiteral(" \u00b7 about %1 left");
inline const QString Note = QStringLiteral(" \u00b7 %1");
}  // namespace progress

}  // namespace gui::text
