#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The throw-away authority and server certificates of
// fixtures/make-test-certificates.sh, made once per test program: "ca.pem",
// "other-ca.pem", and good, wrong-name and expired (.pem and .key).
inline QString testCertificate(const QString& file) {
    static QTemporaryDir folder;
    static const bool made =
        QProcess::execute(QStringLiteral(TEST_CERTIFICATE_SCRIPT), {folder.path()}) == 0;
    return made ? folder.filePath(file) : QString();
}

// The test server's arguments that make it present a certificate.
inline QStringList presenting(const QString& name) {
    return {QStringLiteral("--certificate"), testCertificate(name + QStringLiteral(".pem")),
            QStringLiteral("--key"), testCertificate(name + QStringLiteral(".key"))};
}
