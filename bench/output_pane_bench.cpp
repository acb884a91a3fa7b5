// How long the output pane takes to show another capture whose formatted result has a heading,
// prose with inline math, a display formula and a table; and how long the formatted page of a
// large table takes to build and lay out.

#include "app/SampleCapture.h"
#include "app/Workspace.h"
#include "modelkit/ModelRegistry.h"
#include "ui/FormattedView.h"
#include "ui/OutputPane.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace quillon;
using Clock = std::chrono::steady_clock;

namespace {

// Times the output pane switching between captures and a formatted view laying out a large table,
// all offscreen with the standard data and config locations inside a temporary directory. main
// alternates the workspace selection between its first two captures 200 times, forcing a repaint
// after each, and reports the mean per switch. It then gives a fresh FormattedView one 2001-row
// pipe table and times setRecognition plus one repaint. Only the switch time reaches the RESULT
// line, and millisecondsSince measures wall time on the steady clock.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller chose.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Set before QApplication so standard locations resolve inside the temporary directory.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);

    Tarnwick::ModelRegistry registry(home.filePath(QStringLiteral("no-manifest.json")));
    app::Workspace workspace(false, std::make_unique<engine::OCREngine>(registry, [] { return std::optional<QString>(); }));
    workspace.addCaptures({app::sampleCapture()});
    const QUuid first = workspace.captures()[0].id;
    const QUuid second = workspace.captures()[1].id;

    ui::OutputPane pane(workspace);
    pane.resize(620, 760);
    pane.show();
    // Lets the first show and layout finish before timing starts.
    QApplication::processEvents();

    constexpr int kSwitches = 200;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSwitches; ++i) {
        workspace.setSelectedID(i % 2 ? first : second);
        // repaint paints at once, so each switch includes drawing.
        pane.repaint();
    }
    const double perSwitch = millisecondsSince(start) / kSwitches;
    std::printf("switch between two typeset captures: %.2f ms\n", perSwitch);

    output::RowList rows{{u"Region", u"Q1", u"Q2", u"Q3", u"Q4", u"FY"}};
    // Row labels cycle from "Row A" to "Row Z"; with the header that makes 2001 rows.
    for (int r = 0; r < 2000; ++r) rows.push_back({u"Row " + std::u16string(1, char16_t(u'A' + r % 26)), u"48.2", u"51.7", u"55.3", u"61.9", u"217.1"});
    output::Recognition big{output::renderPipeTable(rows), OCRTask::table, {}};
    big.blocks = output::parseBlocks(big.markdown);
    ui::FormattedView view;
    view.resize(620, 760);
    view.show();
    const Clock::time_point tableStart = Clock::now();
    view.setRecognition(big);
    view.repaint();
    std::printf("formatted page of a 2001-row table: %.1f ms\n", millisecondsSince(tableStart));

    std::printf("RESULT output_pane_switch_ms %.2f\n", perSwitch);
    return 0;
}
