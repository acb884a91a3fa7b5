#pragma once
// The names the program gives things it writes or shows about a capture: export file names and
// pixel sizes. One place, so the window, the import and the terminal commands agree.

#include "output/OCRTask.h"

#include <QSize>
#include <QString>

namespace quillon::app {

// The file extension of an export in a format, without the dot ("md", "tex", "csv").
QString exportExtension(OutputFormat format);

// The file name an export proposes: the stem, a space, the task's localized title, ".", the
// extension. Slashes in the stem become hyphens, so the name stays inside its folder, and control
// characters (a line break in a file name) become spaces, so it stays on one line. A stem too long
// for the file system keeps its start and gets a short hash of itself in place of the rest.
QString exportFileName(QString stem, OCRTask task, OutputFormat format);
// The same with an extension of its own ("docx", "html").
QString exportFileName(QString stem, OCRTask task, const QString& extension);

// A pixel size as the captures' detail shows it: "W × H".
QString pixelSizeText(QSize size);

} // namespace quillon::app
