# The Windows build of quorvale_core: where a file speaks to POSIX, its
# Windows twin (the same name with "Windows") takes its place; the rest is
# shared. Those serving FreeTDS alone have a Windows file that says so.
set(windows_twins
    odbc/FreeTdsPrivateConf
    odbc/KerberosTicket
    odbc/ServerCertificateProbe
    platform/AsideBatch
    platform/FileSystem
    platform/Process
    platform/Settings
    transfer/Sha256
)
get_target_property(core_sources quorvale_core SOURCES)
foreach(twin IN LISTS windows_twins)
    list(TRANSFORM core_sources REPLACE "^${twin}\\.cpp$" "${twin}Windows.cpp")
endforeach()
list(APPEND core_sources odbc/DriverFactsWindows.cpp platform/KeyringWindows.cpp)
set_property(TARGET quorvale_core PROPERTY SOURCES ${core_sources})
target_link_libraries(quorvale_core PUBLIC Qt6::Core quorvale_windows_system)
