#include "core/transfer/Faults.h"

#include "core/odbc/OdbcError.h"

namespace transfer {

Fault faultOf(const std::exception& error) {
    const auto* odbc = dynamic_cast<const odbc::OdbcError*>(&error);
    if (!odbc) return {};
    if (odbc->hasNativeCode(1205)) return {FaultKind::Transient, QStringLiteral("deadlock")};
    if (odbc->hasNativeCode(1222)) return {FaultKind::Transient, QStringLiteral("lock time-out")};
    for (const long code : {40613L, 40501L, 40197L, 49918L, 49919L, 49920L, 10928L, 10929L, 4221L})
        if (odbc->hasNativeCode(code))
            return {FaultKind::Transient, QStringLiteral("transient error %1").arg(code)};
    // "08S01" communication link failure, "08003" connection not open,
    // "08001" unable to connect; FreeTDS's own numbers for a connection that
    // went away under a call: 20017 "Unexpected EOF from the server", 20004
    // "Read from the server failed", 20006 "Write to the server failed".
    if (odbc->sqlState().rfind("08", 0) == 0 || odbc->hasNativeCode(20017) ||
        odbc->hasNativeCode(20004) || odbc->hasNativeCode(20006))
        return {FaultKind::ConnectionLost, QStringLiteral("lost connection")};
    return {};
}

}  // namespace transfer
