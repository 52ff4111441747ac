// The silent connection test against real databases: SQLite through its
// ODBC driver registered as "SQL Server".
#include <gtest/gtest.h>

#include "connection/MSSQL.h"
#include "fixtures/SqliteDatabase.h"

namespace {

TEST(CanConnectTest, TrueForADatabaseThatOpensInEitherForm) {
    SqliteDatabase db;
    EXPECT_TRUE(MSSQL::CanConnect(db.login(/*local=*/false)));
    EXPECT_TRUE(MSSQL::CanConnect(db.login(/*local=*/true)));
}

TEST(CanConnectTest, FalseForADatabaseThatCannotBeOpened) {
    SqliteDatabase db;
    LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/deeper/x.db");
    EXPECT_FALSE(MSSQL::CanConnect(login));
}

}  // namespace
