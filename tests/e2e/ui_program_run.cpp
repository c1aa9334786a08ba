/*
 * Starts one child process, waits for it and packs its exit code and decoded output into a
 * ProgramOutcome.
 */
#include "ui_program_run.h"

#include <QProcess>

namespace melotir::test {

ProgramOutcome runProgram(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.start();
    ProgramOutcome outcome;
    // The wait also fails when the program could not be started, which yields the same default
    // outcome: code -1, both texts empty.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

}  // namespace melotir::test
