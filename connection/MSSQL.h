#pragma once

#include "connection/LoginFields.h"

// Database routines shared by the windows.
namespace MSSQL {

// The silent connection test: true when a connection opens with this login.
// Shows nothing, writes nothing, and turns every failure into false. Sets
// no time-out of its own, so the layer's default login time-out applies.
bool CanConnect(const LoginFields& login);

}  // namespace MSSQL
