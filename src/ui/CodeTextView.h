#pragma once
// A plain monospaced text area for the Markdown, LaTeX or CSV form of a result; editable or
// read-only, it reports every edit with the whole text.

#include "ui/Palette.h"

#include <QString>
#include <QTextEdit>

#include <optional>

#include <functional>

namespace quillon::ui {

class CodeTextView : public QTextEdit {
    Q_OBJECT
public:
    using EditAction = std::function<void(const QString& text)>;

    explicit CodeTextView(QWidget* parent = nullptr);

    // Replaces the whole text only when it differs from what is shown, so the cursor and the
    // selection survive while the user types.
    void setText(const QString& text);
    // The text as shown, line breaks as "\n" and every other character kept.
    QString text() const;

    // Read-only text can still be selected and copied.
    void setEditable(bool editable);
    bool isEditable() const { return !isReadOnly(); }

    // Called with the whole text after every edit by the user; none reports to nobody.
    void setOnEdit(EditAction action) { m_onEdit = std::move(action); }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyAppearance();
    void applyParagraphStyle();
    void userChangedText();

    EditAction m_onEdit;
    bool m_replacing = false;
    std::optional<Appearance> m_appearance; // the one the colours were set for
};

} // namespace quillon::ui
