#pragma once
// What the terminal commands print: standard output checked to its close, so that a full disk or
// a closed pipe is not taken for success, and names kept to one line.

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillon::app {

// The text on one line: backslashes doubled, line feeds, carriage returns and tabs written as
// \n, \r and \t, other control characters as \x and two hex digits.
QString oneLine(const QString& text);

// Writes "quillon: " and the message on one line of standard error; names in it keep their own
// bytes, as other tools print them. The message is given in the interface language.
void printError(const QString& text);

// Text as it may reach a terminal: without control characters other than tab and line feed, so
// that a result never retitles, clears or takes over the terminal that shows it.
QString terminalText(const QString& text);

// What an exception that ended a command says to the user: "out of memory" for an allocation
// that failed (also one in a background task), else its own words.
QString failureText(std::exception_ptr failure);

// A count and the noun for it: "1 capture", "3 captures".
QString countText(qsizetype count, const char* one, const char* many);

// Standard output, written through its buffer, with the first failure kept.
class StandardOutput {
public:
    void write(const QByteArray& bytes);
    // Flushes and closes standard output; false, with the system's words for why in `reason`,
    // when any write, the flush or the close failed. Nothing may be written after it.
    bool close(QString& reason);

private:
    int m_error = 0;
};

} // namespace quillon::app
