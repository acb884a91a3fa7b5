#pragma once
// The window-modal sheet listing the OCR slot's candidate models; a click makes one active.

#include "modelkit/ModelRegistry.h"

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class Spinner;

// One candidate: active mark, title and description, readiness and download size.
class CandidateRow final : public QAbstractButton {
    Q_OBJECT

public:
    CandidateRow(Tarnwick::ModelCandidate candidate, bool active, QWidget* parent = nullptr);

    const Tarnwick::ModelCandidate& candidate() const { return m_candidate; }
    bool isActive() const { return m_active; }
    void setState(Tarnwick::ModelCandidate candidate, bool active);

    QString title() const;
    QString description() const;
    QString statusText() const;
    QString sizeLine() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect descriptionRect(int width) const;
    void refreshTexts();

    Tarnwick::ModelCandidate m_candidate;
    bool m_active = false;
    bool m_ready = false;
    bool m_hovering = false;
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncRows();

    app::Workspace& m_workspace;
    Spinner* m_spinner;
    QVBoxLayout* m_list;
    QPushButton* m_done;
    std::vector<CandidateRow*> m_rows;
    std::vector<QWidget*> m_separators;
};

} // namespace quillon::ui
