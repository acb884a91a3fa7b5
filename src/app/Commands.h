#pragma once
// The terminal commands of the quillon executable; each returns the process exit status.

#include <QStringList>

namespace quillon::app {

// Arguments exclude the program name and the command word itself.
int runLibraryCommand(const QStringList& args);
int runMathCommand(const QStringList& args);
int runEngineCommand(const QStringList& args);
int runRecognizeCommand(const QStringList& args);

// The usage text listing every command.
QString helpText();

} // namespace quillon::app
