#pragma once
// Runs one of our command-line tools as a program and keeps what it said.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    // Sanitizer builds would add their summary to the one error line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString lsan = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS", lsan.isEmpty() ? "print_suppressions=0" : lsan + ":print_suppressions=0");
    process.setProcessEnvironment(env);
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return ToolRun{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
