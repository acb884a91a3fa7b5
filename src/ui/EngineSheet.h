#pragma once
// The window-modal sheet listing the OCR slot's candidate models; a click makes one active.

#include "engine/OCREngine.h"
#include "modelkit/ModelRegistry.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class Spinner;
namespace sourcepane {
class PaletteLabel;
}

// What the sheet knows about a row beyond the candidate itself.
struct CandidateFacts {
    // Why the candidate cannot be started here; none when it can be tried.
    std::optional<engine::EngineError> unavailable;
    // Another row has the same title: the description names the model.
    bool titleShared = false;
};

// One candidate: active mark, title and description, readiness and download size; for a
// server, its address and whether it answers. One that cannot be started here says why. The
// platform recognizer has a row of its own, last, telling whether it is the one answering.
class CandidateRow final : public QAbstractButton {
    Q_OBJECT

public:
    using Facts = CandidateFacts;

    // `server`: the last check of a server candidate; none yet counts as checking.
    CandidateRow(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server = {},
                 QWidget* parent = nullptr, Facts facts = {});
    // The platform recognizer's row: chosen for the session, and answering now.
    static CandidateRow* platformRow(bool chosen, bool answeringNow, QWidget* parent = nullptr);

    const Tarnwick::ModelCandidate& candidate() const { return m_candidate; }
    bool isActive() const { return m_active; }
    bool isPlatform() const { return m_platform; }
    void setState(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server = {},
                  Facts facts = {});
    void setPlatformState(bool chosen, bool answeringNow);

    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QString statusText() const { return m_status; }
    QString sizeLine() const { return m_sizeLine; }
    // Why the candidate cannot be started here; empty when it can.
    QString unavailableReason() const { return m_reason; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CandidateRow(QWidget* parent);
    QRect descriptionRect(int width) const;
    QRect reasonRect(int width) const;
    int trailingWidth() const;
    void refreshTexts();
    QPixmap statusSymbol(qreal devicePixelRatio) const;

    Tarnwick::ModelCandidate m_candidate;
    bool m_active = false;
    bool m_ready = false;
    bool m_platform = false;
    bool m_answeringNow = false;
    Facts m_facts;
    engine::ServerStatus::Reachability m_reachability = engine::ServerStatus::Reachability::checking;
    QString m_title;
    QString m_description;
    QString m_status;
    QString m_sizeLine;
    QString m_reason;
};

class EngineSheet final : public QDialog {
    Q_OBJECT

public:
    explicit EngineSheet(app::Workspace& workspace, QWidget* parent = nullptr);

    std::vector<CandidateRow*> rows() const { return m_rows; }
    // The platform recognizer's row under the candidates.
    CandidateRow* platformRow() const { return m_platformRow; }
    // The indented separators between rows.
    int separatorCount() const { return static_cast<int>(m_separators.size()); }
    bool isShowingProgress() const;
    QPushButton* doneButton() const { return m_done; }
    // The line under the title: on-device, or which host pages are sent to.
    QString privacyText() const;
    // Shown while a server candidate is active: its key goes to the desktop's secret store.
    QWidget* keyPanel() const { return m_keyPanel; }
    QLineEdit* keyField() const { return m_keyField; }
    QPushButton* saveKeyButton() const { return m_saveKey; }
    QString keyMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void syncRows();
    void syncKeyPanel(const std::optional<Tarnwick::ModelCandidate>& active);
    QWidget* makeKeyPanel();
    QCoro::Task<> saveKey();

    app::Workspace& m_workspace;
    Spinner* m_spinner;
    sourcepane::PaletteLabel* m_privacy;
    QVBoxLayout* m_list;
    QWidget* m_keyPanel = nullptr;
    QLineEdit* m_keyField = nullptr;
    QPushButton* m_saveKey = nullptr;
    sourcepane::PaletteLabel* m_keyMessage = nullptr;
    QString m_keyCandidateID;
    QPushButton* m_done;
    std::vector<CandidateRow*> m_rows;
    CandidateRow* m_platformRow = nullptr;
    std::vector<QWidget*> m_separators;
};

} // namespace quillon::ui
