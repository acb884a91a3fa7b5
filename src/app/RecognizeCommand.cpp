// `quillon recognize`: imports files, folders and PDF pages and recognizes every capture.

#include "app/Commands.h"

#include "app/CaptureImport.h"
#include "app/EngineErrorText.h"
#include "app/ExportNames.h"
#include "app/FormulaDoubt.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"
#include "app/WordExport.h"
#include "app/Workspace.h"
#include "engine/OCREngine.h"
#include "output/FormatConversion.h"
#include "output/OutputBlock.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/TerminationSignals.h"
#include "platform/FileName.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>
#include <unistd.h>

namespace quillon::app {

namespace {

// What the command writes: a result format, or a form made for other programs.
enum class Written { markdown, latex, csv, html, tsv, docx, odt };

struct WrittenRow {
    const char* name;
    Written written;
};

constexpr WrittenRow kWritten[] = {
    {"markdown", Written::markdown}, {"latex", Written::latex}, {"csv", Written::csv}, {"html", Written::html},
    {"tsv", Written::tsv},           {"docx", Written::docx},   {"odt", Written::odt},
};

struct RecognizeOptions {
    OCRTask task = OCRTask::document;
    OutputFormat format = OutputFormat::markdown;
    Written written = Written::markdown;
    bool save = false;
    bool perPage = false; // with an output folder: a file for each page rather than one for each document
    QString outputDir;
    QStringList inputs;
};

const char* const kUsage =
    "usage: quillon recognize [--task document|table|formula|chart|spotting]\n"
    "                         [--format markdown|latex|csv|html|tsv|docx|odt] [--save]\n"
    "                         [-o DIR [--per-page]] [--] FILE...\n";

std::optional<OCRTask> taskNamed(const QString& name)
{
    for (OCRTask task : kAllTasks) {
        if (name.compare(QString::fromLatin1(title(task)), Qt::CaseInsensitive) == 0) return task;
    }
    return taskFromRawValue(name.toStdString());
}

std::optional<Written> writtenNamed(const QString& name)
{
    for (const WrittenRow& row : kWritten) {
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.written;
    }
    return std::nullopt;
}

std::optional<WordFormat> wordFormat(Written written)
{
    if (written == Written::docx) return WordFormat::docx;
    if (written == Written::odt) return WordFormat::odt;
    return std::nullopt;
}

QString writtenExtension(const RecognizeOptions& options)
{
    switch (options.written) {
    case Written::markdown:
    case Written::latex:
    case Written::csv: return exportExtension(options.format);
    case Written::html: return QStringLiteral("html");
    case Written::tsv: return QStringLiteral("tsv");
    case Written::docx: return wordFormatExtension(WordFormat::docx);
    case Written::odt: return wordFormatExtension(WordFormat::odt);
    }
    return exportExtension(options.format);
}

// The text written for a result, or none when it has nothing to give (no table for CSV or TSV).
std::optional<QString> writtenText(const output::Recognition& recognition, const RecognizeOptions& options)
{
    switch (options.written) {
    case Written::csv:
        if (!output::csvText(recognition.blocks)) return std::nullopt;
        break;
    case Written::tsv: {
        auto tsv = output::tsvText(recognition.blocks);
        if (!tsv) return std::nullopt;
        return QString::fromStdU16String(*tsv);
    }
    case Written::html: return QString::fromStdU16String(output::htmlDocument(recognition.blocks));
    default: break;
    }
    return QString::fromStdU16String(output::outputText(recognition, options.format));
}

// Parses the arguments; an error text on a usage error.
std::variant<RecognizeOptions, QString> parseOptions(const QStringList& args)
{
    RecognizeOptions options;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (onlyFiles || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            options.inputs << arg;
            continue;
        }
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (arg == QLatin1String("--")) {
            onlyFiles = true;
        } else if (arg == QLatin1String("--task")) {
            auto name = value();
            auto task = name ? taskNamed(*name) : std::nullopt;
            if (!task) return localized(QStringLiteral("--task needs one of document, table, formula, chart, spotting"));
            options.task = *task;
        } else if (arg == QLatin1String("--format")) {
            auto name = value();
            auto written = name ? writtenNamed(*name) : std::nullopt;
            if (!written) return localized(QStringLiteral("--format needs one of markdown, latex, csv, html, tsv, docx, odt"));
            options.written = *written;
            if (*written == Written::latex) options.format = OutputFormat::latex;
            else if (*written == Written::csv) options.format = OutputFormat::csv;
            else options.format = OutputFormat::markdown;
        } else if (arg == QLatin1String("--save")) {
            options.save = true;
        } else if (arg == QLatin1String("--per-page")) {
            options.perPage = true;
        } else if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            auto dir = value();
            if (!dir) return localized(QStringLiteral("-o needs a folder"));
            options.outputDir = *dir;
        } else {
            return localized(QStringLiteral("unknown option %1")).arg(arg);
        }
    }
    if (options.inputs.isEmpty()) return localized(QStringLiteral("no input files"));
    if (options.perPage && options.outputDir.isEmpty()) return localized(QStringLiteral("--per-page needs -o DIR"));
    // Word-processor files are not printed.
    if (wordFormat(options.written) && options.outputDir.isEmpty())
        return localized(QStringLiteral("--format %1 needs -o DIR")).arg(writtenExtension(options));
    return options;
}

// Stored images that nothing names after all, with the text layers beside them.
void removeImages(const CaptureLibrary& library, const std::vector<Capture>& captures)
{
    for (const Capture& capture : captures)
        for (const QString& file : library.ownedFiles(capture)) QFile::remove(file);
}

// A one-line progress bar on standard error, drawn only when it is a terminal.
class Progress {
public:
    Progress() : m_enabled(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { finish(); }

    void show(const QString& what, int done, int total)
    {
        if (!m_enabled || total <= 0) return;
        constexpr int kWidth = 30;
        const int filled = done * kWidth / total;
        const QByteArray label = localized(what).leftJustified(12).toLocal8Bit();
        std::fprintf(stderr, "\r%s [%s%s] %d/%d", label.constData(), std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), done, total);
        std::fflush(stderr);
        m_drawn = true;
    }

    void finish()
    {
        if (!m_drawn) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    bool m_enabled;
    bool m_drawn = false;
};

QString fileNameFor(const QString& stem, const RecognizeOptions& options, std::set<QString>& used)
{
    // Titles come from file names; the export name keeps the result inside the chosen folder.
    QString name = exportFileName(stem, options.task, writtenExtension(options));
    const QString extension = QLatin1Char('.') + writtenExtension(options);
    const QString base = name.chopped(extension.size());
    for (int n = 2; used.count(name); ++n) name = base + QStringLiteral(" %1").arg(n) + extension;
    used.insert(name);
    return name;
}

struct Outcome {
    Capture capture;
    QString source;
    int input = 0; // which of the named inputs it came from
    int page = 0;  // its page number in its document, 0 for a lone image
    std::optional<output::Recognition> recognition;
    QString error;
};

// A recognized page as it is written, with the label that names it in messages.
struct WrittenPage {
    const Outcome* outcome = nullptr;
    QString label;
    QString text;
};

// The pages of one image, PDF or TIFF that go to the output folder, in their order.
struct Document {
    QString label;
    QString title;
    std::vector<WrittenPage> pages;
};

// One file in the output folder: its name before the task and extension, and its pages.
struct OutputFile {
    QString stem;
    QString label;
    std::vector<const WrittenPage*> pages;
};

// What stands between two pages in a document's text file: a thematic break in Markdown (blank
// lines around it, so it never reads as a heading's underline), a new page in LaTeX, and a blank
// line between the tables of CSV and TSV.
QString pageSeparator(Written written)
{
    switch (written) {
    case Written::markdown: return QStringLiteral("\n\n---\n\n");
    case Written::latex: return QStringLiteral("\n\n\\newpage\n\n");
    default: return QStringLiteral("\n\n");
    }
}

// The text of a file of one or more pages.
QString fileText(const OutputFile& file, const RecognizeOptions& options)
{
    if (file.pages.size() == 1) return file.pages.front()->text;
    if (options.written == Written::html) {
        std::vector<std::span<const output::OutputBlock>> pages;
        for (const WrittenPage* page : file.pages) pages.emplace_back(page->outcome->recognition->blocks);
        return QString::fromStdU16String(output::htmlDocument(pages));
    }
    QStringList parts;
    for (const WrittenPage* page : file.pages) {
        QString part = page->text;
        while (part.endsWith(QLatin1Char('\n'))) part.chop(1);
        parts << part;
    }
    return parts.join(pageSeparator(options.written)) + QLatin1Char('\n');
}

// The files a document is written to: one for it all, or one for each page, numbered with as
// many digits (at least two) as its last page needs, so the names sort in page order.
std::vector<OutputFile> outputFiles(const Document& document, bool perPage)
{
    std::vector<OutputFile> files;
    if (!perPage) {
        OutputFile whole{document.title, document.label, {}};
        for (const WrittenPage& page : document.pages) whole.pages.push_back(&page);
        files.push_back(std::move(whole));
        return files;
    }
    int last = 0;
    for (const WrittenPage& page : document.pages) last = std::max(last, page.outcome->page);
    const int digits = std::max(2, static_cast<int>(QString::number(last).size()));
    for (const WrittenPage& page : document.pages) {
        const int number = page.outcome->page;
        const QString stem = number == 0
            ? document.title
            : QStringLiteral("%1-%2").arg(document.title).arg(number, digits, 10, QLatin1Char('0'));
        files.push_back({stem, page.label, {&page}});
    }
    return files;
}

// `scratch` holds this run's images when they are not saved; `stop` is set when the run is to end.
QCoro::Task<int> recognizeAll(RecognizeOptions options, QString scratch, const std::atomic<bool>* stop)
{
    Progress progress;
    // A run without --save leaves nothing behind, not even the sample page.
    Workspace workspace(options.save, {}, nullptr, options.save ? Workspace::SamplePage::write : Workspace::SamplePage::leave);
    for (const QString& note : workspace.library().startupNotes()) printError(note);
    if (options.save && workspace.saveError()) {
        printError(localized(QStringLiteral("cannot save to the library: %1")).arg(*workspace.saveError()));
        co_return 1;
    }
    if (const auto away = workspace.library().imageFolderProblem(); options.save && away) {
        printError(localized(QStringLiteral("cannot save to the library: %1")).arg(*away));
        co_return 1;
    }

    // Import file by file so the bar moves and unreadable inputs can be named.
    std::vector<Capture> captures;
    std::vector<QString> sources;
    std::vector<int> inputOf;
    std::vector<int> pageOf;
    int unreadable = 0;
    int notStored = 0;
    int partial = 0;
    const QString folder = options.save ? workspace.imageFolder() : scratch;
    for (int i = 0; i < options.inputs.size(); ++i) {
        progress.show(QStringLiteral("Importing"), i, static_cast<int>(options.inputs.size()));
        const QString input = options.inputs[i];
        // A named future: GCC 12 destroys lambda temporaries inside a co_await expression twice.
        QFuture<ImportResult> importing = QtConcurrent::run([input, folder, stop] { return importFiles({input}, folder, stop); });
        ImportResult made = co_await importing;
        progress.finish();
        bool inputFailed = false;
        bool storeFailed = false;
        for (const ImportProblem& problem : made.problems) {
            printError(QStringLiteral("%1: %2").arg(problem.path, problem.message));
            inputFailed = inputFailed || problem.kind == ImportProblem::Kind::unreadable;
            storeFailed = storeFailed || problem.kind == ImportProblem::Kind::notStored;
            if (problem.kind == ImportProblem::Kind::partial) ++partial;
        }
        if (made.captures.empty() && !inputFailed && !storeFailed) {
            printError(localized(QStringLiteral("%1: no image or PDF page could be read")).arg(input));
            inputFailed = true;
        }
        if (inputFailed) ++unreadable;
        if (storeFailed) ++notStored;
        for (size_t k = 0; k < made.captures.size(); ++k) {
            captures.push_back(std::move(made.captures[k]));
            sources.push_back(made.sources[k]);
            inputOf.push_back(i);
            pageOf.push_back(made.pages[k]);
        }
    }
    // Nothing at all: the inputs' fault (2), unless images could not be stored (1).
    if (captures.empty()) co_return notStored ? 1 : 2;
    workspace.addCaptures(captures);
    // The fallback is silent in the window; in a terminal the user is told once, with the reason.
    QString fallbackReason;
    QObject::connect(&workspace.engine(), &engine::OCREngine::fellBack, &workspace, [&](const engine::EngineError& reason) {
        // The window's words for it, which say what to install when that is the cause.
        const QString text = fallbackReasonText(reason);
        if (fallbackReason.isEmpty()) fallbackReason = text.isEmpty() ? localized(QStringLiteral("model unavailable")) : text;
    });
    if (options.save && workspace.saveError()) {
        // Nothing names the new images now: they go rather than lie in the folder unseen.
        printError(localized(QStringLiteral("cannot save to the library: %1")).arg(*workspace.saveError()));
        removeImages(workspace.library(), captures);
        co_return 1;
    }

    // Every capture is started at once; the engine decides how many run together (one at a time
    // on the local worker, up to the server's concurrency on a model server). The bar counts
    // pages as they finish, in whatever order that is.
    std::vector<Outcome> outcomes(captures.size());
    const int total = static_cast<int>(captures.size());
    int done = 0;
    progress.show(QStringLiteral("Recognizing"), done, total);
    auto recognizeOne = [&](size_t i) -> QCoro::Task<> {
        QCoro::Task<std::optional<output::Recognition>> recognizing = workspace.recognize(captures[i].id, options.task);
        std::optional<output::Recognition> recognition = co_await std::move(recognizing);
        outcomes[i] = {captures[i], sources[i], inputOf[i], pageOf[i], std::move(recognition), {}};
        if (!outcomes[i].recognition) {
            const auto& errors = workspace.activity().errors();
            auto it = errors.find(RecognitionActivity::runKey(captures[i].id, options.task));
            outcomes[i].error = it != errors.end() ? it->second : localized(QStringLiteral("recognition failed"));
        }
        progress.show(QStringLiteral("Recognizing"), ++done, total);
    };
    std::vector<QCoro::Task<>> running;
    for (size_t i = 0; i < captures.size(); ++i) running.push_back(recognizeOne(i));
    for (QCoro::Task<>& page : running) co_await std::move(page);
    progress.finish();
    if (!fallbackReason.isEmpty())
        printError(localized(QStringLiteral("%1 answered instead of the model: %2")).arg(localized(QStringLiteral("Apple Vision")), fallbackReason));

    int failed = notStored;
    int doubtful = 0;
    int withoutTable = 0;
    StandardOutput out;
    // The pages for the output folder, gathered by the file and the input they came from.
    std::vector<Document> documents;
    std::map<std::pair<int, QString>, size_t> documentOf;
    for (const Outcome& outcome : outcomes) {
        const QString label = outcome.source == outcome.capture.title || outcome.capture.detail.isEmpty()
            ? outcome.source
            : QStringLiteral("%1 (%2)").arg(outcome.source, outcome.capture.detail);
        if (!outcome.recognition) {
            printError(QStringLiteral("%1: %2").arg(label, outcome.error));
            ++failed;
            continue;
        }
        // The table task gives a page's tables alone: a page without one is told, and written
        // nowhere; the run fails only when no page had a table.
        if (options.task == OCRTask::table && !output::hasTable(outcome.recognition->blocks)) {
            printError(QStringLiteral("%1: %2").arg(label, localized(QStringLiteral("No table found on this page"))));
            ++withoutTable;
            continue;
        }
        // An empty CSV would pass for success; say which capture had nothing to give.
        const std::optional<QString> written = writtenText(*outcome.recognition, options);
        if (!written) {
            printError(localized(QStringLiteral("no table found in %1")).arg(label));
            ++failed;
            continue;
        }
        const QString& text = *written;
        // A doubtful formula keeps its text, but is named and makes the run end with 1.
        if (options.task == OCRTask::formula)
            if (auto problem = formulaProblem(*outcome.recognition)) {
                printError(localized(QStringLiteral("%1: doubtful formula: %2")).arg(label, QString::fromStdU16String(*problem)));
                ++doubtful;
            }
        if (!options.outputDir.isEmpty()) {
            const auto placed = documentOf.try_emplace({outcome.input, outcome.source}, documents.size());
            if (placed.second) documents.push_back({outcome.source, outcome.capture.title, {}});
            documents[placed.first->second].pages.push_back({&outcome, label, text});
            continue;
        }
        // A header names one input on one line, whatever its name holds.
        if (captures.size() > 1) out.write("==> " + platform::encodeFileName(oneLine(label)) + " <==\n");
        QByteArray bytes = terminalText(text).toUtf8();
        if (!bytes.endsWith('\n')) bytes += '\n';
        out.write(bytes);
    }
    std::set<QString> usedNames;
    for (const Document& document : documents) {
        const std::vector<OutputFile> files = outputFiles(document, options.perPage);
        for (const OutputFile& file : files) {
            const QString path = QDir(options.outputDir).filePath(fileNameFor(file.stem, options, usedNames));
            std::optional<QString> failure;
            if (const auto word = wordFormat(options.written)) {
                std::vector<output::Recognition> pages;
                for (const WrittenPage* page : file.pages) pages.push_back(*page->outcome->recognition);
                // Named, not a temporary of the awaited expression: GCC 12 destroys such temporaries twice.
                QCoro::Task<std::optional<QString>> writing = writeWordDocument(std::move(pages), *word, path);
                failure = co_await std::move(writing);
            } else if (QString error; !platform::writeFileAtomically(path, fileText(file, options).toUtf8(), &error)) {
                failure = error;
            }
            if (failure) {
                printError(QStringLiteral("%1: %2").arg(file.label, *failure));
                ++failed;
            }
        }
    }
    QString outputError;
    if (!out.close(outputError)) {
        printError(localized(QStringLiteral("cannot write to standard output: %1")).arg(outputError));
        ++failed;
    }
    workspace.engine().shutdown();
    if (options.save && workspace.saveError()) {
        printError(localized(QStringLiteral("cannot save the results to the library: %1")).arg(*workspace.saveError()));
        ++failed;
    }
    const bool noTableAtAll = withoutTable > 0 && withoutTable == static_cast<int>(outcomes.size());
    co_return (failed || unreadable || doubtful || partial || noTableAtAll) ? 1 : 0;
}

} // namespace

int runRecognizeCommand(const QStringList& args)
{
    const auto parsed = parseOptions(args);
    if (const auto* error = std::get_if<QString>(&parsed)) {
        printError(*error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    const RecognizeOptions options = std::get<RecognizeOptions>(parsed);
    // Known before any page is read: without pandoc there is nothing to write.
    if (wordFormat(options.written) && pandocProgram().isEmpty()) {
        printError(localized(pandocMissingText()));
        return 127;
    }
    if (!options.outputDir.isEmpty() && !QDir().mkpath(options.outputDir)) {
        printError(localized(QStringLiteral("cannot create %1")).arg(options.outputDir));
        return 2;
    }

    // Without --save the run's images and the text layers of its PDF pages are its own: in a
    // folder only this user can open, removed however the run ends. Made before the application,
    // so it goes after it, once the application has waited for an import still writing into it.
    std::unique_ptr<QTemporaryDir> scratch;
    if (!options.save) {
        scratch = platform::privateTemporaryFolder(QStringLiteral("quillon-"));
        if (!scratch->isValid()) {
            printError(localized(QStringLiteral("cannot create a folder in '%1': %2")).arg(platform::temporaryFolder(), scratch->errorString()));
            return 1;
        }
    }
    std::atomic<bool> stop = false;

    // Nothing is shown on screen; fonts and images still need a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quillon";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    int status = 2;
    const QString scratchPath = scratch ? scratch->path() : QString();
    auto task = [&]() -> QCoro::Task<> {
        // Nobody awaits this task: an exception that stayed in it (an allocation that failed
        // under a memory limit) would leave the run waiting forever, without a word.
        try {
            status = co_await recognizeAll(options, scratchPath, &stop);
        } catch (...) {
            printError(failureText(std::current_exception()));
            status = 1;
        }
        QCoreApplication::exit(0);
    };
    QMetaObject::invokeMethod(&app, [&] { task(); }, Qt::QueuedConnection);
    app.exec();
    // An import still running has no one to hand its pages to.
    stop = true;
    // Ended from outside: the workers are already told to end; the work left is dropped.
    if (const int signal = platform::terminationSignal()) return 128 + signal;
    return status;
}

} // namespace quillon::app
