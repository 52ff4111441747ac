#pragma once

namespace odbc {

// True when the current Kerberos credentials cache (KRB5CCNAME, else the
// system's default) holds a ticket-granting ticket that has not expired:
// what `klist -s` tells, asked of GSSAPI in this process. FreeTDS reports a
// Kerberos login without one only as a failed connection.
bool holdsKerberosTicket();

}  // namespace odbc
