#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What one run of quorvale-cli ended with; exitCode -1 when it did not end
// within a minute, -2 when it crashed.
struct CliRun {
    int exitCode = -1;
    QStringList out;  // its lines
    QString err;
};

// quorvale-cli with `arguments`, in this process's environment and
// `changes` (a null value removes the variable), its standard input closed.
inline CliRun runCli(const QStringList& arguments,
                     const QList<std::pair<QString, QString>>& changes = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : changes) {
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVALE_CLI), arguments);
    process.closeWriteChannel();
    CliRun result;
    if (!process.waitForFinished(60000)) return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
