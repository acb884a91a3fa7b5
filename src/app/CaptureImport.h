#pragma once
// Turning files, folders and PDFs into stored PNG images and new captures. Pure file work,
// safe to run off the user-interface thread.

#include "app/Capture.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace quillon::app {

// Resolution of PDF pages and clipboard images: twice the point size.
inline constexpr double kCaptureDotsPerInch = 144.0;

// Whether a file's lower-cased extension names an image type this machine decodes, or PDF.
// Only the name is looked at, never the content.
bool isSupportedFile(const QString& path);

// Why a file or folder named for import cannot give captures, judged by its name and type
// alone, in the interface language; none when it may (a folder, or a regular file named as an
// image or PDF). The file's content is not looked at: a file that claims to be an image and is
// not is found out when it is read.
std::optional<QString> unopenableReason(const QString& path);

// Writes the image as a PNG stating the given resolution, whole or not at all; the reason for
// a failure goes to `error` when given.
bool writePNG(const QImage& image, const QString& path, double dotsPerInch, QString* error = nullptr);

// An input that gave no capture, or a part of one that was left out, and why.
struct ImportProblem {
    enum class Kind {
        unreadable, // the input, or a page of it, cannot be read: the input's fault
        notStored,  // its image could not be written: the machine's fault, not the input's
        partial,    // imported, but only in part (an image file cut short)
        skipped,    // a folder entry that is simply not an image or PDF
    };
    QString path;    // the input or folder entry, as given or listed
    QString message; // in the interface language, for the command line and the window
    Kind kind = Kind::unreadable;
};

// `folder`, a new identifier in upper-case hyphenated form, a hyphen and `name`.
QString storagePath(const QString& folder, const QString& name);

// One capture per image file, per page of a multi-page TIFF and per PDF page among the locations
// (local file-system paths), in their order, each folder expanded to the files directly inside
// it in file-browser order. Each image is written as a new PNG into `folder`; unsupported,
// unreadable and unwritable inputs are skipped.
std::vector<Capture> makeCaptures(const QStringList& locations, const QString& folder);

// What makeCaptures does, with the file each capture came from and every input left out.
struct ImportResult {
    std::vector<Capture> captures;
    std::vector<QString> sources; // one per capture: the image or PDF file it was made from
    std::vector<int> pages;       // one per capture: its page number in a PDF or TIFF of pages, else 0
    std::vector<ImportProblem> problems;
};
// Told, on the importing thread, how far a document of pages has come: its file, the pages done
// and its number of pages; first with none done, as soon as the number is known.
using ImportProgress = std::function<void(const QString& path, int done, int total)>;

// When `stop` is given and becomes true, no further file or page is begun.
ImportResult importFiles(const QStringList& locations, const QString& folder, const std::atomic<bool>* stop = nullptr,
                         const ImportProgress& progress = {});

// What the window says of the inputs an import could not open, or opened only in part: a line
// for each, naming the file and the reason. None when there is nothing to say; entries of a
// folder that are simply not images or PDFs are not named.
std::optional<QString> importNotice(const std::vector<ImportProblem>& problems);

} // namespace quillon::app
