#pragma once
// The column of capture thumbnails, newest first, under the screen-snip and open-file buttons
// and the search field.

#include <QAbstractButton>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

namespace quillon::app {
class Workspace;
}

namespace quillon::ui {

class CaptureListModel;
class CaptureSearchField;
class ThumbnailLoader;

// A chrome-less button: symbol, title, and the shortcut as a hint at the trailing end.
class StripButton final : public QAbstractButton {
    Q_OBJECT

public:
    StripButton(QString title, QString symbol, QString shortcut, bool prominent, QWidget* parent = nullptr);

    QString shortcutHint() const { return m_shortcut; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_shortcut;
    bool m_prominent;
};

// Draws one capture: white thumbnail area with its outline, then title and detail.
class CaptureCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    CaptureCellDelegate(ThumbnailLoader& thumbnails, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The thumbnail area of a row drawn in `rowRect`, and the box an image is fitted into.
    static QRectF thumbnailArea(const QRect& rowRect);
    static QSizeF imageBox(const QRect& rowRect);

private:
    ThumbnailLoader& m_thumbnails;
};

class CaptureStrip final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 220;

    explicit CaptureStrip(app::Workspace& workspace, QWidget* parent = nullptr);
    ~CaptureStrip() override;

    QListView* listView() const { return m_list; }
    CaptureListModel* model() const { return m_model; }
    ThumbnailLoader* thumbnails() const { return m_thumbnails; }
    StripButton* snipButton() const { return m_snip; }
    StripButton* openButton() const { return m_open; }
    CaptureSearchField* searchField() const { return m_search; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void selectFromView(const QModelIndex& index);
    void showSelectionInView();
    void showContextMenu(const QPoint& position);
    bool isPathVisible(const QString& path) const;
    void repaintPath(const QString& path);
    void followSearch();
    void revealSelection();
    void showEmptySearch();
    void removeFromView(const std::vector<QUuid>& ids);

    app::Workspace& m_workspace;
    ThumbnailLoader* m_thumbnails;
    CaptureListModel* m_model;
    QListView* m_list;
    StripButton* m_snip;
    StripButton* m_open;
    CaptureSearchField* m_search;
    bool m_removing = false;
};

} // namespace quillon::ui
