# Where ODBC driver libraries live on this kind of system, in the order they
# are searched. The one list: the core library compiles it in (to find
# FreeTDS and, for the demo, SQLite's driver), and the tests' set-up finds
# the drivers it registers with it.
set(QUORVALE_ODBC_DRIVER_DIRS
    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc
    /usr/lib/odbc
    /usr/local/lib/odbc
    /usr/lib64
    /usr/local/lib)
