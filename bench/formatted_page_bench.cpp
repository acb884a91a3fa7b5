// How long the formatted view takes, and how much memory, to show a result far larger than any
// page a reader takes in: one case per run, so each peak stands alone.
//   formula  a document whose one display formula is about 1 MB of LaTeX
//   answer   a formula answer of about 8 MB (the largest answer a model may give)
//   plain    about 8 MB of prose, headings, lists and inline math in many blocks

#include "output/OutputBlock.h"
#include "output/Recognition.h"
#include "ui/FormattedView.h"

#include <QApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

std::u16string repeatedUpTo(std::u16string_view piece, std::size_t bytes)
{
    std::u16string text;
    while (text.size() < bytes) text += piece;
    return text;
}

// A long flat sum: one shaped run per letter and sign, the most parts a byte of LaTeX makes.
std::u16string bigFormula(std::size_t bytes)
{
    return repeatedUpTo(u"x+", bytes);
}

std::u16string plainDocument(std::size_t bytes)
{
    std::u16string text;
    for (int n = 0; text.size() < bytes; ++n) {
        text += u"## Section " + std::u16string(1, char16_t(u'A' + n % 26)) + u"\n\n";
        text += u"The demand curve $q = a - b p$ falls with the price, and **revenue** is *largest* where "
                u"the elasticity is one; see `table 2` for the figures of each region.\n\n";
        text += u"- first point of the list\n- second point with $x^2$\n- third point\n\n";
    }
    return text;
}

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "formula";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    output::Recognition result;
    if (which == "formula") {
        result = output::makeRecognition(u"Before the formula.\n\n$$" + bigFormula(1'000'000) + u"$$\n\nAfter it.",
                                         OCRTask::document);
    } else if (which == "answer") {
        // As the formula task stores an answer.
        result = output::makeRecognition(u"$$\n" + bigFormula(8'000'000) + u"\n$$", OCRTask::formula);
    } else if (which == "plain") {
        result = output::makeRecognition(plainDocument(8'000'000), OCRTask::document);
    } else {
        std::fprintf(stderr, "usage: formatted_page_bench [formula|answer|plain]\n");
        return 2;
    }
    std::printf("%s: %zu characters in %zu blocks; peak before showing %ld MB\n", which.c_str(),
                result.markdown.size(), result.blocks.size(), peakMegabytes());

    ui::FormattedView view;
    view.resize(620, 760);
    view.show();
    QApplication::processEvents();
    const Clock::time_point start = Clock::now();
    view.setRecognition(result);
    view.repaint();
    QApplication::processEvents();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("shown in %.0f ms, peak %ld MB\n", ms, peakMegabytes());
    std::printf("RESULT formatted_page_%s_ms %.0f\n", which.c_str(), ms);
    return 0;
}
