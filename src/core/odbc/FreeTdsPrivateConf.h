#pragma once

#include <string>
#include <string_view>

#include "core/odbc/DriverResolver.h"

namespace odbc {

// The process's private freetds.conf. FreeTDS 1.3's ODBC driver takes the
// certificate settings ("ca file", "check certificate hostname") only from
// a section of a freetds.conf, chosen with Servername=, found first in the
// file the FREETDSCONF environment variable names (then ~/.freetds.conf and
// /etc/freetds/freetds.conf, which are read only when the section is not
// found in the first). So:
//
// - FREETDSCONF is set once, before main() runs and before any thread
//   starts (setenv racing a getenv of another thread is undefined), to
//   "freetds.conf" in a folder of the process's own: $XDG_RUNTIME_DIR when
//   it is a folder only its owner (this user) may enter, else $TMPDIR or
//   /tmp; the folder is made (mode 0700) when a first section is written,
//   and removed when the process ends. One already there (a link, another
//   user's, or one others may enter) is refused, checked at every write.
//   The driver reads configuration files for Servername= and DSN= only, so
//   a connection with Server= (every connection without a certificate
//   check) reads nothing from them, as before.
// - Every connection that needs a section adds its own, named
//   "quorvale-<n>", for as long as its login lasts; all live sections share
//   the one file, rewritten whole (a new 0600 file made with O_EXCL, then
//   renamed over the old one, so a reader sees one version or the other)
//   under a lock whenever a section comes or goes, and removed when the
//   last one goes. Logins on several threads thus never wait for each
//   other, and the environment never changes after start.
class FreeTdsConfSection {
public:
    // Writes the section. Throws OdbcError when a value cannot be written
    // safely (see confLine), the certificate authority file is refused (see
    // readAuthorityFile) or the file cannot be made.
    explicit FreeTdsConfSection(const FreeTdsSection& section);
    ~FreeTdsConfSection();
    FreeTdsConfSection(const FreeTdsConfSection&) = delete;
    FreeTdsConfSection& operator=(const FreeTdsConfSection&) = delete;

    // A name no other section of this process has.
    static std::string nextName();

private:
    std::string name_;
};

// "\t<key> = <value>\n". FreeTDS reads a line of at most 255 bytes, ends a
// value at ";" or "#", trims it and folds runs of blanks into one: a value
// that would not come back as written (or could end the line early and
// start a section or a key of its own) is refused with an OdbcError that
// names `what`.
std::string confLine(std::string_view key, std::string_view value, std::string_view what);

// The file FREETDSCONF names.
std::string privateConfPath();

}  // namespace odbc
