// The table and field catalogues of the transfer window through the real
// FreeTDS driver: which tables the server's catalogue yields to the lists,
// and that two tables of one name in two schemas stay two tables from the
// list down to the query.
#include <signal.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "fixtures/FillLogin.h"
#include "fixtures/ListEntries.h"
#include "fixtures/TransferControls.h"
#include "freetds/TdsTest.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

const catalogue::TableRef kDboPictures{QStringLiteral("dbo"), QStringLiteral("Pictures")};
const catalogue::TableRef kSalesPictures{QStringLiteral("sales"), QStringLiteral("Pictures")};

class TdsCatalogueTest : public TdsTest {
protected:
    // Both "Pictures" tables get a varbinary(max) "data" column, but sales.Pictures has a third
    // column, "note", so its field list can be told apart from the dbo one. Of the other objects
    // made here, the first test expects only dbo.Documents in the lists: the views, the
    // INFORMATION_SCHEMA view, the system table and dbo.sysdiagrams must all be left out.
    void SetUp() override {
        TdsTest::SetUp();
        const QString blob = QStringLiteral("varbinary(max)");
        server.createTable(kDboPictures, {{QStringLiteral("id"), QStringLiteral("int")},
                                          {QStringLiteral("data"), blob}});
        server.createTable(kSalesPictures,
                           {{QStringLiteral("id"), QStringLiteral("int")},
                            {QStringLiteral("data"), blob},
                            {QStringLiteral("note"), QStringLiteral("nvarchar(50)")}});
        server.createTable({QStringLiteral("dbo"), QStringLiteral("Documents")},
                           {{QStringLiteral("doc"), QStringLiteral("image")}});
        server.createTable({QStringLiteral("dbo"), QStringLiteral("PictureView")},
                           {{QStringLiteral("data"), blob}}, QStringLiteral("VIEW"));
        server.createTable({QStringLiteral("INFORMATION_SCHEMA"), QStringLiteral("TABLES")},
                           {{QStringLiteral("TABLE_NAME"), QStringLiteral("nvarchar(128)")}},
                           QStringLiteral("VIEW"));
        server.createTable({QStringLiteral("sys"), QStringLiteral("trace_xe_action_map")},
                           {{QStringLiteral("package_name"), QStringLiteral("nvarchar(60)")}},
                           QStringLiteral("SYSTEM TABLE"));
        // A real server reports this one as an ordinary table.
        server.createTable({QStringLiteral("dbo"), QStringLiteral("sysdiagrams")},
                           {{QStringLiteral("definition"), blob}});
        // Two rows go into dbo.Pictures and one into sales.Pictures, so a download that read the
        // wrong schema would write the wrong number of files.
        server.insert(kDboPictures, QStringLiteral("data"), QByteArray("dbo one"));
        server.insert(kDboPictures, QStringLiteral("data"), QByteArray("dbo two"));
        server.insert(kSalesPictures, QStringLiteral("data"), QByteArray("sales one"));
        // The download test writes its files into this folder, which must exist before the
        // window's folder field names it.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    }

    // Logs in as "Next >" does: the two table lists come from the catalogue.
    gui::TransferWindow& logIn() {
        // The window is held in a member because the TransferWindow reference returned below
        // belongs to it and must outlive this call.
        loginWindow = std::make_unique<gui::LoginWindow>(dialogs, shell);
        const catalogue::LoginFields login = server.login();
        FillLogin(*loginWindow, login);
        // This calls the "Next >" handler directly rather than clicking, and it loads both table
        // lists before returning.
        loginWindow->onNextClicked();
        return loginWindow->transferWindow();
    }

    // Selects the entry of this table (firing the list's click).
    static void pick(QListWidget* list, const catalogue::TableRef& table) {
        // Entries are matched by the table they carry, schema and name, and not by their text. Two
        // entries both read "Pictures", so a text match could not tell them apart.
        for (int row = 0; row < list->count(); ++row) {
            if (gui::tableOf(list->item(row)) == table) {
                list->setCurrentRow(row);
                return;
            }
        }
        // Only a failure is recorded here, not a fatal one, so the test goes on with the list's
        // selection unchanged.
        ADD_FAILURE() << "no entry " << table.schema.toStdString() << "."
                      << table.name.toStdString();
    }

    static void pickText(QListWidget* list, const QString& text) {
        // The text must match exactly one entry. The assertion returns only from this helper, so
        // the calling test goes on after it fails.
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->setCurrentItem(found.first());
    }

    std::unique_ptr<gui::LoginWindow> loginWindow;
};

TEST_F(TdsCatalogueTest, BothListsHoldTheUserTablesWithTheirSchemasAndNothingElse) {
    gui::TransferWindow& form = logIn();
    const QStringList expected{QStringLiteral("dbo.Documents"), QStringLiteral("dbo.Pictures"),
                               QStringLiteral("sales.Pictures")};
    // Both lists must hold exactly these three tables, in this order, as schema-qualified entries.
    EXPECT_EQ(tableEntries(downloadOf(form).tableList), expected);
    EXPECT_EQ(tableEntries(uploadOf(form).tableList), expected);
    // What the lists show is the bare name.
    EXPECT_EQ(texts(downloadOf(form).tableList),
              (QStringList{QStringLiteral("Documents"), QStringLiteral("Pictures"),
                           QStringLiteral("Pictures")}));
    EXPECT_TRUE(dialogs.shown.empty());
    // The catalogue came from the server, once per list.
    int catalogueCalls = 0;
    // Each sp_tables RPC the server recorded is one catalogue read, so a count of 2 means one read
    // for each list and none to spare.
    for (const QJsonObject& rpc : server.records(QStringLiteral("rpc")))
        if (rpc.value(QStringLiteral("proc")).toString() == QLatin1String("sp_tables"))
            ++catalogueCalls;
    EXPECT_EQ(catalogueCalls, 2);
}

TEST_F(TdsCatalogueTest, TheFieldListsDescribeTheTableOfThePickedSchemaWithoutFetchingRows) {
    gui::TransferWindow& form = logIn();
    pick(downloadOf(form).tableList, kSalesPictures);
    EXPECT_EQ(texts(downloadOf(form).fieldList),
              (QStringList{QStringLiteral("id"), QStringLiteral("data"), QStringLiteral("note")}));
    pick(uploadOf(form).tableList, kDboPictures);
    EXPECT_EQ(texts(uploadOf(form).fieldList),
              (QStringList{QStringLiteral("id"), QStringLiteral("data")}));
    // The "WHERE 1=0" queries show that the columns were read from a result with no rows, using
    // the picked schema's brackets.
    const QStringList batches = server.batches();
    EXPECT_TRUE(batches.contains(QStringLiteral("SELECT * FROM [sales].[Pictures] WHERE 1=0")))
        << batches.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(batches.contains(QStringLiteral("SELECT * FROM [dbo].[Pictures] WHERE 1=0")));
    EXPECT_TRUE(dialogs.shown.empty());
}

// The fields are read on a worker: while the server does not answer, the
// window's events go on (a timer keeps firing), and the list is right once
// the server answers.
TEST_F(TdsCatalogueTest, TheFieldListOfAStalledServerLeavesTheWindowGoing) {
    // The server process is frozen with SIGSTOP, and then a table is picked. Picking must not
    // block the event loop while the field list waits on the server.
    gui::TransferWindow& form = logIn();
    QListWidget* fields = downloadOf(form).fieldList;
    pick(downloadOf(form).tableList, kDboPictures);
    pickText(fields, QStringLiteral("data"));
    // The pid from the server fixture is cast to pid_t so it can be passed to kill().
    const auto pid = static_cast<pid_t>(server.processId());
    ::kill(pid, SIGSTOP);
    // Let go from another thread too: a window that waits on the server
    // would never see its timer fire.
    std::thread letGo([pid] {
        // The thread resumes the server after 3 s even if the timer never reaches its 25th tick,
        // so the test cannot hang.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::kill(pid, SIGCONT);
    });
    // The timer ticks every 20 ms. Its 25th tick, about 500 ms in, happens only if events run
    // during the pick. That tick records how many fields are selected and then resumes the server.
    int ticks = 0;
    // Meanwhile no field of the other table stays picked: a transfer
    // started now would pair it with the table picked.
    qsizetype fieldsPickedMeanwhile = -1;
    // fieldsPickedMeanwhile stays at -1 if the 25th tick never came, so the check below fails in
    // that case too.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks != 25) return;
        fieldsPickedMeanwhile = fields->selectedItems().size();
        ::kill(pid, SIGCONT);
    });
    timer.start(20);
    pick(downloadOf(form).tableList, kSalesPictures);
    // This is read as soon as the pick returns, so it counts only the ticks that fired while the
    // field list was being filled.
    const int ticksWhileFilling = ticks;
    timer.stop();
    letGo.join();
    EXPECT_GE(ticksWhileFilling, 25);
    // Zero means the "data" field picked from dbo.Pictures was cleared as soon as the other table
    // was picked.
    EXPECT_EQ(fieldsPickedMeanwhile, 0);
    EXPECT_EQ(texts(downloadOf(form).fieldList),
              (QStringList{QStringLiteral("id"), QStringLiteral("data"), QStringLiteral("note")}));
    EXPECT_TRUE(dialogs.shown.empty());
    // Once the fields arrive, the busy pointer must be back to the default.
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

// Each download answers the file-name prompt with "pic" and uses a prefix of its own. Reading
// sales.Pictures (one row) should give spic1.bin, and reading dbo.Pictures (two rows) should give
// dpic1.bin and dpic2.bin.
TEST_F(TdsCatalogueTest, ADownloadReadsOnlyTheTableOfThePickedSchema) {
    gui::TransferWindow& form = logIn();
    downloadOf(form).folderEdit->setText(path(QStringLiteral("out")));
    downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));

    pick(downloadOf(form).tableList, kSalesPictures);
    pickText(downloadOf(form).fieldList, QStringLiteral("data"));
    downloadOf(form).prefixEdit->setText(QStringLiteral("s"));
    dialogs.inputAnswers = {QStringLiteral("pic")};
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);

    pick(downloadOf(form).tableList, kDboPictures);
    pickText(downloadOf(form).fieldList, QStringLiteral("data"));
    downloadOf(form).prefixEdit->setText(QStringLiteral("d"));
    dialogs.inputAnswers = {QStringLiteral("pic")};
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);

    // The messages come in the order the downloads ran: one file for sales, then two for dbo.
    EXPECT_EQ(dialogs.messages(),
              (QStringList{"Done.\r1 file written to " + path(QStringLiteral("out")),
                           "Done.\r2 files written to " + path(QStringLiteral("out"))}));
    EXPECT_EQ(readFile(path(QStringLiteral("out/spic1.bin"))), QByteArray("sales one"));
    // If spic2.bin is absent, the sales download read only the single sales row and none from dbo.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/spic2.bin"))));
    EXPECT_EQ(readFile(path(QStringLiteral("out/dpic1.bin"))), QByteArray("dbo one"));
    EXPECT_EQ(readFile(path(QStringLiteral("out/dpic2.bin"))), QByteArray("dbo two"));
    const QStringList batches = server.batches();
    // The count query and the data query must both name the schema of the table that was picked.
    for (const char* query :
         {"SELECT COUNT(*) FROM [sales].[Pictures]", "SELECT [data] FROM [sales].[Pictures]",
          "SELECT COUNT(*) FROM [dbo].[Pictures]", "SELECT [data] FROM [dbo].[Pictures]"})
        EXPECT_TRUE(batches.contains(QString::fromUtf8(query))) << query;
}

TEST_F(TdsCatalogueTest, AnUploadAddsRowsOnlyToTheTableOfThePickedSchema) {
    gui::TransferWindow& form = logIn();
    pick(uploadOf(form).tableList, kSalesPictures);
    pickText(uploadOf(form).fieldList, QStringLiteral("data"));
    // Giving the file list as the parent makes the tree own the item. Column 0 holds the path of
    // the file to upload.
    auto* item = new QTreeWidgetItem(uploadOf(form).fileList);
    item->setText(0, writeFile(QStringLiteral("new.bin"), "uploaded"));
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);

    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("File Stored"));
    const auto sales = server.values(kSalesPictures, QStringLiteral("data"));
    // sales.Pictures had one row from SetUp, so after the upload it has two, with the uploaded
    // bytes second. dbo.Pictures keeps its two rows.
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[1], QByteArray("uploaded"));
    EXPECT_EQ(server.values(kDboPictures, QStringLiteral("data")).size(), 2u);
}

}  // namespace
