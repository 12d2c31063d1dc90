#pragma once
// Opening a folder, a document or a web address with the desktop's own handler, and starting
// a program of the desktop. Outcomes are not reported to the operator.

#include <QString>
#include <QStringList>

#include <functional>

// Opens a local path (folder or file) or an address with a scheme ("http://...").
// Answers whether the desktop took it.
bool ShellOpen(const QString &target);

// Starts the first of the programs that can be started, detached; false when none started.
bool StartFirstProgram(const QStringList &programs);

// The user manual of the program folder: "使用说明.doc", else "使用说明.CHM"; empty when there
// is neither.
QString UserManualPath();

// Tests: receives every target of ShellOpen and StartFirstProgram (programs joined by "|")
// instead of the desktop; an empty function opens for real again.
using ShellOpener = std::function<bool(const QString &target)>;
void SetShellOpener(ShellOpener opener);
