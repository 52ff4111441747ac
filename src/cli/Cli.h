#pragma once

#include <QStringList>
#include <QTextStream>
#include <functional>

namespace cli {

// quorvale-cli: the transfers of the windows for scripts and scheduled jobs.
enum ExitCode { Success = 0, Failed = 1, Usage = 2 };

// Where the command reads its password and talks: the environment variable
// QUORVALE_PASSWORD, else `askPassword` (a prompt on the terminal without
// echo; empty when there is no terminal).
struct Io {
    QTextStream& out;
    QTextStream& err;
    std::function<QString()> askPassword;
    bool progressToTerminal = false;  // a progress line on standard error
};

// Runs one command line (arguments without the program's name).
int run(const QStringList& arguments, Io& io);

}  // namespace cli
