// Windows: FreeTDS logs in through SSPI with the user's Windows logon, which
// Windows holds for as long as the user is logged on; there is no ticket
// cache of the user's to look into.
#include "core/odbc/KerberosTicket.h"

namespace odbc {

bool holdsKerberosTicket() { return true; }

}  // namespace odbc
