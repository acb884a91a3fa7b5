#pragma once
// Word-processor files of a result (.docx and .odt), made by pandoc: headings, lists and tables
// as the word processor's own, and every formula as a native equation object.

#include "output/Recognition.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace quillon::app {

enum class WordFormat { docx, odt };

// The file extension without the dot: "docx", "odt".
QString wordFormatExtension(WordFormat format);
// The English menu title: "Word Document (.docx)", "OpenDocument Text (.odt)".
QString wordFormatTitle(WordFormat format);

// pandoc's path on PATH at this moment, or empty when it is not installed.
QString pandocProgram();
// What to tell the user when pandoc is missing (English; callers localize it).
QString pandocMissingText();

// Converts the result with pandoc and writes the file atomically. None on success, else the
// reason (in the interface language, or pandoc's own words when it failed). The Markdown pandoc reads names no image
// or raw input, so it reads and fetches nothing the text names; it is killed after `timeoutMs`.
QCoro::Task<std::optional<QString>> writeWordDocument(output::Recognition recognition, WordFormat format, QString path,
                                                      int timeoutMs = 60000);
// The same for a document of several pages, in their order, each after the first on a new page.
QCoro::Task<std::optional<QString>> writeWordDocument(std::vector<output::Recognition> pages, WordFormat format,
                                                      QString path, int timeoutMs = 60000);

} // namespace quillon::app
