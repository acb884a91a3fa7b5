#pragma once
// The right-hand side of the main window: the task picker, the result of the selected capture
// in the chosen format (or what happens instead), and the format picker with the status.

#include "ui/OutputPaneRules.h"
#include "ui/Palette.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class CodeTextView;
class FormattedView;
class SegmentedControl;

class OutputPane : public QWidget {
    Q_OBJECT
public:
    explicit OutputPane(app::Workspace& workspace, QWidget* parent = nullptr);

    // What the content area shows now, and the parts a test or a host reaches for.
    OutputContent shownContent() const { return m_content; }
    SegmentedControl* taskControl() const { return m_taskControl; }
    SegmentedControl* formatControl() const { return m_formatControl; }
    FormattedView* formattedView() const { return m_formatted; }
    CodeTextView* codeView() const { return m_code; }
    QWidget* contentWidget() const;
    QAbstractButton* recognizeAgainButton() const;
    QAbstractButton* retryButton() const;
    // The status text in the bottom bar; empty when there is none.
    QString statusText() const;
    QLabel* statusLabel() const { return m_status; }
    // The line over the content that says what stands in the way of a good result (the platform
    // recognizer answering in place of a model, a failed second try); empty when none shows.
    QString noticeText() const;
    QAbstractButton* noticeButton() const;
    // Hides the notice of files that could not be opened, or of what start-up did to the
    // library's files; shown only with those notices.
    QAbstractButton* dismissNoticeButton() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeTaskBar();
    QWidget* makeNoticeBar();
    QWidget* makeBottomBar();
    QWidget* makeProgressPage();
    QWidget* makeErrorPage();
    QWidget* makeEmptyPage();
    QWidget* makeRecognizePage();

    // Follows the workspace and the engine; safe to call from inside their change signals.
    void refresh();
    void updateShown();
    void showResult();
    void showProgress();
    void updateStatus();
    void updateNotice();
    void applyAppearance();
    // Starts the recognition of a selection shown for the first time: when the pane comes on
    // screen (`force`) and when the selection or the task changes, never from a refresh.
    void recognizeIfNeededOnDisplay(bool force);

    app::Workspace& m_workspace;
    SegmentedControl* m_taskControl = nullptr;
    SegmentedControl* m_formatControl = nullptr;
    QStackedWidget* m_stack = nullptr;
    FormattedView* m_formatted = nullptr;
    CodeTextView* m_code = nullptr;
    QWidget* m_noticeBar = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_noticeButton = nullptr;
    QPushButton* m_dismissNotice = nullptr;
    QWidget* m_bottomBar = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_recognizeAgain = nullptr;

    QWidget* m_progressPage = nullptr;
    QLabel* m_downloadHeadline = nullptr;
    QLabel* m_downloadDetail = nullptr;
    QPushButton* m_useVisionNow = nullptr;
    QLabel* m_progressLine = nullptr;

    QWidget* m_errorPage = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorMessage = nullptr;
    QPushButton* m_retry = nullptr;

    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;

    QWidget* m_recognizePage = nullptr;
    QPushButton* m_recognize = nullptr;

    std::vector<QString> m_statusForms;
    OutputContent m_content = OutputContent::empty;
    bool m_inRefresh = false;
    bool m_refreshAgain = false;
    bool m_onScreen = false;
    std::optional<Appearance> m_appearance; // the one the child colours were set for
    std::optional<bool> m_csvUnavailable; // none until the pane first comes on screen
    QString m_displayKey;
};

// The pane the main window hosts on its right-hand side.
QWidget* makeOutputPane(app::Workspace& workspace, QWidget* parent = nullptr);

} // namespace quillon::ui
