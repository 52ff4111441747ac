# Tests of the upload side.
quorvale_test(upload_tests ${TEST_ODBC_SQLITE_DIR} SOURCES
    upload/ImportBlobFileTest.cpp
    upload/FolderWalkTest.cpp
)
