#include "ui/SearchMarker.h"

#include "app/CaptureSearch.h"
#include "app/SearchText.h"
#include "ui/ColorScheme.h"
#include "ui/Palette.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace quillon::ui {

namespace {

// The accent, faint enough that the text over it reads as before, in both appearances.
constexpr int kMarkAlpha = 70;

// Watches the view for appearance changes, which change the colour of the marks.
class AppearanceWatch final : public QObject {
public:
    AppearanceWatch(QObject* parent, QTimer& pending) : QObject(parent), m_pending(pending) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isAppearanceEvent(*event)) m_pending.start();
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer& m_pending;
};

} // namespace

SearchMarker::SearchMarker(QTextEdit& view, const app::CaptureSearch& search)
    : QObject(&view)
    , m_view(view)
    , m_search(search)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &SearchMarker::mark);
    connect(&search, &app::CaptureSearch::queryChanged, &m_pending, qOverload<>(&QTimer::start));
    connect(view.document(), &QTextDocument::contentsChanged, &m_pending, qOverload<>(&QTimer::start));
    view.installEventFilter(new AppearanceWatch(this, m_pending));
    m_pending.start();
}

void SearchMarker::mark()
{
    QList<QTextEdit::ExtraSelection> marks;
    const std::vector<QString>& terms = m_search.terms();
    if (!terms.empty()) {
        QTextCharFormat format;
        QColor tint = Palette::accent.resolved(appearanceOf(m_view.palette()));
        tint.setAlpha(kMarkAlpha);
        format.setBackground(tint);
        // The raw text's positions are the document's: a block ends in one separator character
        // and a formula or table cell object takes one place of its own.
        const QString text = m_view.document()->toRawText();
        app::forEachSearchWord(QStringView(text), [&](qsizetype start, qsizetype length) {
            if (marks.size() >= kMaxMarks) return;
            const QString word = app::foldForSearch(QStringView(text).mid(start, length));
            const bool found = std::any_of(terms.begin(), terms.end(), [&](const QString& t) { return word.startsWith(t); });
            if (!found) return;
            QTextCursor cursor(m_view.document());
            cursor.setPosition(int(start));
            cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
            marks.append({cursor, format});
        });
    }
    m_marked = int(marks.size());
    m_view.setExtraSelections(marks);
}

} // namespace quillon::ui
