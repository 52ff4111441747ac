# Tests of the SQL Server path through the real FreeTDS driver and a loopback test server.
#
# One program, run twice: "registered." with FreeTDS registered as "SQL Server"
# (as an administrator would set it up), "by_path." with nothing registered,
# where the ODBC layer must find FreeTDS by its path. Both runs use the "C"
# locale: names must come through as UTF-8 whatever the user's locale says,
# and in a UTF-8 locale FreeTDS would hide a missing ClientCharset.
find_program(TEST_PYTHON3 python3 REQUIRED)

add_executable(tds_server_tests
    freetds/TdsServer.cpp
    freetds/TdsLoginTest.cpp
    freetds/TdsCatalogueTest.cpp
    freetds/TdsTransferTest.cpp
    freetds/TdsLargeValueTest.cpp
    freetds/TdsServerRulesTest.cpp
    freetds/TdsWindowsLoginTest.cpp
    fixtures/KerberosRealm.cpp
    fixtures/LoopbackListener.cpp
    freetds/TdsSecurityTest.cpp
    freetds/TdsRunRulesTest.cpp
    fixtures/DriverStandIn.cpp
    fixtures/TestMain.cpp)
target_link_libraries(tds_server_tests PRIVATE test_fixtures quorvale_gui GTest::gtest Qt6::Test)
add_dependencies(tds_server_tests quorvale-cli keyring_module_beside_tests)
target_compile_definitions(tds_server_tests PRIVATE
    QUORVALE_CLI="$<TARGET_FILE:quorvale-cli>"
    QUORVALE_GUI_TESTS
    TEST_PYTHON3="${TEST_PYTHON3}"
    TEST_TDS_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/tds_server.py"
    TEST_CERTIFICATE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make-test-certificates.sh")

foreach(run IN ITEMS "registered|${TEST_ODBC_FREETDS_DIR}" "by_path|${TEST_ODBC_EMPTY_DIR}")
    string(REPLACE "|" ";" run "${run}")
    list(GET run 0 prefix)
    list(GET run 1 odbc_dir)
    gtest_discover_tests(tds_server_tests
        TEST_PREFIX "${prefix}."
        DISCOVERY_TIMEOUT 60
        # One value per property: a ";" here would split the list into
        # further property names and drop the rest (QT_QPA_PLATFORM is set
        # by the test program itself).
        PROPERTIES ENVIRONMENT "ODBCSYSINI=${odbc_dir}"
                   ENVIRONMENT_MODIFICATION "LC_ALL=set:C"
                   TIMEOUT 60)
endforeach()
