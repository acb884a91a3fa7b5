/*
 * Keeps a list model of the workspace's captures in step with it: every capture in workspace
 * order, or, while a search is active, only the matched captures in match order. Capture and match
 * changes both go to followCaptures, which rebuilds the rows and tells views only about the middle
 * span that differs, then about shared rows whose texts or image changed. Selection changes
 * repaint just the previously and newly selected rows through SelectedRole.
 */
#include "ui/CaptureListModel.h"

#include "app/Workspace.h"

#include <QHash>

#include <algorithm>

namespace quillon::ui {

CaptureListModel::CaptureListModel(app::Workspace& workspace, QObject* parent)
    : QAbstractListModel(parent)
    , m_workspace(workspace)
    , m_rows(currentRows())
    , m_selected(workspace.selectedID())
{
    connect(&m_workspace, &app::Workspace::capturesChanged, this, &CaptureListModel::followCaptures);
    connect(m_workspace.search(), &app::CaptureSearch::matchesChanged, this, &CaptureListModel::followCaptures);
    connect(&m_workspace, &app::Workspace::selectedIDChanged, this, &CaptureListModel::followSelection);
}

std::vector<CaptureListModel::Row> CaptureListModel::currentRows() const
{
    std::vector<Row> rows;
    const app::CaptureSearch& search = *m_workspace.search();
    if (!search.isActive()) {
        rows.reserve(m_workspace.captures().size());
        for (const app::Capture& c : m_workspace.captures()) rows.push_back({c.id, c.title, c.detail, c.imagePath});
        return rows;
    }
    // While searching, the captures found, best first.
    const std::vector<app::Capture>& captures = m_workspace.captures();
    QHash<QUuid, const app::Capture*> byId;
    byId.reserve(qsizetype(captures.size()));
    for (const app::Capture& c : captures) byId.insert(c.id, &c);
    rows.reserve(search.matches().size());
    // A match whose id names no current capture gets a null pointer from byId and is skipped, so
    // the rows never point at a missing capture.
    for (const QUuid& id : search.matches())
        if (const app::Capture* c = byId.value(id)) rows.push_back({c->id, c->title, c->detail, c->imagePath});
    return rows;
}

int CaptureListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CaptureListModel::data(const QModelIndex& index, int role) const
{
    // Checks the bounds before indexing m_rows, so a stale index from a view returns an empty
    // value instead of reading past the end.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return row.title;
    case Qt::AccessibleTextRole:
        return row.detail.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.detail;
    case IdRole: return row.id;
    case DetailRole: return row.detail;
    case ImagePathRole: return row.imagePath;
    case SelectedRole: return m_selected == row.id;
    default: return {};
    }
}

QModelIndex CaptureListModel::indexOf(const QUuid& id) const
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.id == id; });
    return it == m_rows.end() ? QModelIndex() : index(static_cast<int>(it - m_rows.begin()));
}

QUuid CaptureListModel::idAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)].id : QUuid();
}

void CaptureListModel::followCaptures()
{
    std::vector<Row> next = currentRows();
    const size_t oldCount = m_rows.size();
    const size_t newCount = next.size();

    // The rows both lists share at the front and at the back; only the middle differs. New
    // captures arrive at the front and removals take out one, so the middle is small.
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_rows[prefix].id == next[prefix].id) ++prefix;
    // The suffix is bounded by what the prefix left, so the two spans never overlap. Example: old
    // [A,B,C], new [N,A,B,C] gives prefix 0 and suffix 3, so nothing is removed and only row 0 (N)
    // is inserted.
    size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_rows[oldCount - 1 - suffix].id == next[newCount - 1 - suffix].id)
        ++suffix;

    m_following = true;
    const size_t oldMiddleEnd = oldCount - suffix;
    const size_t newMiddleEnd = newCount - suffix;
    // Removing before inserting keeps the prefix position valid for both steps, and each begin/end
    // pair brackets its change to m_rows as views require.
    if (oldMiddleEnd > prefix) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(oldMiddleEnd - 1));
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(prefix),
                     m_rows.begin() + static_cast<std::ptrdiff_t>(oldMiddleEnd));
        endRemoveRows();
    }
    if (newMiddleEnd > prefix) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(newMiddleEnd - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(prefix),
                      next.begin() + static_cast<std::ptrdiff_t>(prefix),
                      next.begin() + static_cast<std::ptrdiff_t>(newMiddleEnd));
        endInsertRows();
    }
    m_following = false;

    // Shared rows whose shown texts or image changed (a rename, a replaced image).
    int first = -1;
    int last = -1;
    // After the splice m_rows holds the same ids as next in the same order, so comparing index by
    // index compares each capture with its new self. Moving out of next is harmless because next
    // is dropped at the end.
    for (size_t i = 0; i < newCount; ++i) {
        if (m_rows[i] == next[i]) continue;
        m_rows[i] = std::move(next[i]);
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    // One signal spans the first to the last changed row and so also covers unchanged rows between
    // them.
    if (first >= 0) emit dataChanged(index(first), index(last));
}

void CaptureListModel::followSelection()
{
    const std::optional<QUuid> previous = m_selected;
    m_selected = m_workspace.selectedID();
    // Both the old and the new selection are repainted. A capture hidden by the search gives an
    // invalid index and no signal.
    for (const auto& id : {previous, m_selected}) {
        if (!id) continue;
        const QModelIndex at = indexOf(*id);
        if (at.isValid()) emit dataChanged(at, at, {SelectedRole});
    }
}

} // namespace quillon::ui
