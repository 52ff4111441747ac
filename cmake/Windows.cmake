# What the Windows build uses in place of the Linux libraries. Everything
# here comes with Windows itself:
# - odbc32: the ODBC driver manager (in place of unixODBC; it lists the
#   installed drivers too, so odbcinst is not needed);
# - bcrypt: SHA-256 and random bytes (in place of OpenSSL's libcrypto and
#   getrandom);
# - advapi32: the registry and the Credential Manager (in place of the INI
#   file and the desktop's keyring through QtKeychain);
# - shell32 and ole32: the known folders (desktop, home).
# The certificate probe (GnuTLS) and the Kerberos ticket check (GSSAPI) serve
# FreeTDS alone and are left out: on Windows the driver reports both itself.
add_library(quorvale_windows_system INTERFACE)
target_link_libraries(quorvale_windows_system INTERFACE odbc32 bcrypt advapi32 shell32 ole32)
# The ODBC headers keep their unsuffixed names: the program's text is UTF-8,
# and odbc/OdbcNarrowWindows.cpp passes each such call on to the wide one.
target_compile_definitions(quorvale_windows_system INTERFACE SQL_NOUNICODEMAP
                                                             WIN32_LEAN_AND_MEAN NOMINMAX)
# Windows 10 and later (Qt 6 needs it too).
target_compile_definitions(quorvale_windows_system INTERFACE _WIN32_WINNT=0x0A00)
# Windows' ODBC headers expect <windows.h> before them, which the shared
# sources (written against unixODBC's, which need nothing first) do not
# include: it comes first in every file.
target_compile_options(quorvale_windows_system INTERFACE "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/WindowsCompat.h")
# Each program carries the manifest: UTF-8 as its code page, long paths.
set(QUORVALE_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/manifest.rc)
