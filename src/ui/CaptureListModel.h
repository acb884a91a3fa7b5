#pragma once
// The captures of the workspace (while a search is on, the ones it finds) as a list model that
// follows the library with row inserts and removals, never a reset, so a long library keeps its
// scroll position and stays cheap to update.

#include <QAbstractListModel>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class CaptureListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DetailRole,
        ImagePathRole,
        SelectedRole,
    };

    explicit CaptureListModel(app::Workspace& workspace, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QModelIndex indexOf(const QUuid& id) const;
    QUuid idAt(int row) const;
    // True while the model applies a change of the library (views move their current row then).
    bool isFollowing() const { return m_following; }

private:
    // What a cell shows of a capture; everything else of it is irrelevant to the list.
    struct Row {
        QUuid id;
        QString title;
        QString detail;
        QString imagePath;

        bool operator==(const Row&) const = default;
    };

    void followCaptures();
    void followSelection();
    std::vector<Row> currentRows() const;

    app::Workspace& m_workspace;
    std::vector<Row> m_rows;
    std::optional<QUuid> m_selected;
    bool m_following = false;
};

} // namespace quillon::ui
