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

// One candidate: active mark, title and description, readiness and download size; for a
// server, its address and whether it answers.
class CandidateRow final : public QAbstractButton {
    Q_OBJECT

public:
    // `server`: the last check of a server candidate; none yet counts as checking.
    CandidateRow(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server = {},
                 QWidget* parent = nullptr);

    const Tarnwick::ModelCandidate& candidate() const { return m_candidate; }
    bool isActive() const { return m_active; }
    void setState(Tarnwick::ModelCandidate candidate, bool active, std::optional<engine::ServerStatus> server = {});

    QString title() const;
    QString description() const;
    QString statusText() const;
    QString sizeLine() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect descriptionRect(int width) const;
    void refreshTexts();
    QPixmap statusSymbol(qreal devicePixelRatio) const;

    Tarnwick::ModelCandidate m_candidate;
    bool m_active = false;
    bool m_ready = false;
    engine::ServerStatus::Reachability m_reachability = engine::ServerStatus::Reachability::checking;
};

class EngineSheet final : public QDialog {
    Q_OBJECT

public:
    explicit EngineSheet(app::Workspace& workspace, QWidget* parent = nullptr);

    std::vector<CandidateRow*> rows() const { return m_rows; }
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
    std::vector<QWidget*> m_separators;
};

} // namespace quillon::ui
