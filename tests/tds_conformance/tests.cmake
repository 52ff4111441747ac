# The loopback TDS test server checked against tedious, a TDS client written
# elsewhere: the server must answer as SQL Server does where the program
# depends on it. tedious comes from tests/tds_conformance/package-lock.json
# (scripts/install-deps.sh installs it).
find_program(TEST_NODE node)
if(NOT TEST_NODE OR NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tds_conformance/node_modules/tedious)
    message(WARNING "node or tedious missing (run scripts/install-deps.sh): tds_conformance fails")
endif()
find_program(TEST_PYTHON3 python3 REQUIRED)
add_test(NAME tds_conformance
    COMMAND ${TEST_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tds_conformance/conformance.test.js
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tds_conformance)
set_tests_properties(tds_conformance PROPERTIES
    ENVIRONMENT "TDS_SERVER=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/tds_server.py;PYTHON=${TEST_PYTHON3}"
    TIMEOUT 120)
