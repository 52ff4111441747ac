// The silent connection test against real databases: SQLite through its
// ODBC driver registered as "SQL Server".
#include <gtest/gtest.h>

#include "core/catalogue/Catalogue.h"
#include "fixtures/SqliteDatabase.h"

namespace {

TEST(CanConnectTest, TrueForADatabaseThatOpensInEitherForm) {
    SqliteDatabase db;
    EXPECT_TRUE(catalogue::canConnect(db.login(/*local=*/false)));
    EXPECT_TRUE(catalogue::canConnect(db.login(/*local=*/true)));
}

TEST(CanConnectTest, FalseForADatabaseThatCannotBeOpened) {
    SqliteDatabase db;
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    EXPECT_FALSE(catalogue::canConnect(login));
}

}  // namespace
