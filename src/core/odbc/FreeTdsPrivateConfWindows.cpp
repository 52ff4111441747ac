// Windows: FreeTDS reads a certificate authority only from a freetds.conf
// section, which on Linux the program writes into a folder of the user's
// own. FreeTDS on Windows is rare (the SQL Server drivers check certificates
// themselves), and that file is not written there: the login says so.
#include <atomic>

#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/OdbcError.h"

namespace odbc {

namespace {
const char* const kNoPrivateConf =
    "The FreeTDS driver on Windows cannot check the server's certificate for this program: "
    "use the \"ODBC Driver 18 for SQL Server\" driver, or turn the certificate check off.";
}  // namespace

FreeTdsConfSection::FreeTdsConfSection(const FreeTdsSection& section) : name_(section.name) {
    throw OdbcError(kNoPrivateConf, "HY000", 0);
}

FreeTdsConfSection::~FreeTdsConfSection() = default;

std::string FreeTdsConfSection::nextName() {
    static std::atomic<unsigned> count{0};
    return "quorvale" + std::to_string(++count);
}

std::string privateConfPath() { return std::string(); }

}  // namespace odbc
