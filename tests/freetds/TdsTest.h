#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

#include "core/odbc/Connection.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/TestEnvironment.h"
#include "freetds/TdsServer.h"

// Readable tables in failure messages.
inline void PrintTo(const catalogue::TableRef& table, std::ostream* out) {
    *out << table.schema.toStdString() << '.' << table.name.toStdString();
}

// Base of the tests against the loopback TDS server: a server of its own per
// test (started in the constructor, gone with the test), scripted dialogs
// and a temporary folder.
class TdsTest : public TempFolderTest {
protected:
    explicit TdsTest(TdsServer::Mode mode = TdsServer::Mode::Normal,
                     const QString& stallOn = QString(), const QStringList& serverArguments = {})
        : server(mode, TdsServer::kPassword, stallOn, serverArguments) {}

    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(server.startError().isEmpty()) << server.startError().toStdString();
    }

    // After a failure, what the server received tells most of the story.
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "The test server received:\n";
            for (const QJsonObject& record : server.records())
                std::cerr
                    << "  "
                    << QJsonDocument(record).toJson(QJsonDocument::Compact).left(300).constData()
                    << "\n";
        }
        TempFolderTest::TearDown();
    }

    std::unique_ptr<odbc::Connection> connect() {
        return std::make_unique<odbc::Connection>(catalogue::connectionStringFor(server.login()));
    }

    // Bytes that differ from one position to the next and from one seed to
    // the next, with every byte value (a lost, doubled or shifted piece shows).
    static QByteArray pattern(qsizetype size, int seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 253) & 0xff);
        return bytes;
    }

    static std::optional<QByteArray> readFile(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }

    // Equal bytes; otherwise says where they part (a 10 MiB dump helps nobody).
    static testing::AssertionResult sameBytes(const std::optional<QByteArray>& actual,
                                              const QByteArray& expected) {
        if (!actual)
            return testing::AssertionFailure()
                   << "missing, expected " << expected.size() << " bytes";
        if (*actual == expected) return testing::AssertionSuccess();
        qsizetype at = 0;
        while (at < actual->size() && at < expected.size() && (*actual)[at] == expected[at]) ++at;
        return testing::AssertionFailure() << actual->size() << " bytes instead of "
                                           << expected.size() << ", first difference at " << at;
    }

    static double secondsFor(const std::function<void()>& action) {
        const auto start = std::chrono::steady_clock::now();
        action();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    TdsServer server;
    ScriptedDialogs dialogs;
    RecordingShell shell;
};
