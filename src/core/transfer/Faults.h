#pragma once

#include <QString>
#include <exception>

namespace transfer {

// What a failed database call says about trying again.
enum class FaultKind {
    Other,           // the statement itself is wrong or refused: not tried again
    Transient,       // a deadlock, a lock time-out, Azure SQL's transient errors:
                     // rolled back, worth sending again after a pause
    ConnectionLost,  // the connection is gone: log in again and go on
};

struct Fault {
    FaultKind kind = FaultKind::Other;
    QString name;  // "deadlock", "lock time-out", "transient error 40613", ...
};

// Reads a failure of a database call (odbc::OdbcError; anything else is
// Other). The numbers are SQL Server's: 1205 (deadlock victim), 1222 (lock
// request time-out), and the transient errors of Azure SQL ("Troubleshoot
// transient connection errors": 40613, 40501, 40197, 49918, 49919, 49920,
// 10928, 10929, 4221); a lost connection is the driver's SQLSTATE 08xxx.
Fault faultOf(const std::exception& error);

// How often and how long a run tries again: each transient fault of a file
// is sent again after the next pause (1, 2, 4, 8 s), at most kTries times in
// all; a run logs in again at most kReconnects times.
inline constexpr int kTries = 5;
inline constexpr int kReconnects = 3;
inline constexpr int kPauseMilliseconds[] = {1000, 2000, 4000, 8000};

}  // namespace transfer
