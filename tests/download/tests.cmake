# Tests of the download side.
quorvale_test(download_tests ${TEST_ODBC_SQLITE_DIR} SOURCES
    download/ExportBlobFieldTest.cpp
    download/BrowseForFolderTest.cpp
)
