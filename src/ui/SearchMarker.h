#pragma once
// Marks the words of the capture search where a result is shown: every word of the text that
// begins with a searched word gets a tinted background, drawn over the text without changing it.

#include <QObject>
#include <QTimer>

class QTextEdit;

namespace quillon::app {
class CaptureSearch;
}

namespace quillon::ui {

class SearchMarker final : public QObject {
    Q_OBJECT

public:
    // Follows the search and the view's text, for as long as the view lives.
    SearchMarker(QTextEdit& view, const app::CaptureSearch& search);

    // How many words are marked now (for tests).
    int markedCount() const { return m_marked; }

    // Beyond this many marks the rest of a long text is left unmarked: the first ones show
    // where to look, and thousands would slow every repaint.
    static constexpr int kMaxMarks = 2000;

private:
    void mark();

    QTextEdit& m_view;
    const app::CaptureSearch& m_search;
    // Text and search changes come in bursts (a whole new page, a word typed): one pass after.
    QTimer m_pending;
    int m_marked = 0;
};

} // namespace quillon::ui
