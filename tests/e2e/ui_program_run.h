#pragma once
// Running one of the project's programs from an end-to-end test, as an
// operator runs it from a shell.

#include <QString>
#include <QStringList>

namespace melotir::test {

struct ProgramOutcome {
    int exitCode = -1;  // -1 when it crashed or did not end within two minutes
    QString out;
    QString errors;
};

// Runs `program` with `arguments` in `folder` to its end, at most two minutes.
ProgramOutcome runProgram(const QString& program, const QStringList& arguments, const QString& folder);

}  // namespace melotir::test
