#pragma once
// The hot key as a passive key grab on the root window of an X11 display.

#include "platform/GlobalHotKey.h"

#include <QString>

#include <memory>

namespace quillon::platform {

// Grabs Ctrl+Alt+Shift+O on the root window through a connection of its own, so it works
// whatever Qt's own platform is. The key is grabbed with and without Caps Lock and Num Lock,
// and grabbed again when the keyboard mapping changes. Another client holding the key makes
// registration fail.
class GlobalHotKeyX11 final : public GlobalHotKey {
public:
    // The display as DISPLAY names it; empty means DISPLAY itself.
    explicit GlobalHotKeyX11(QString display = {});
    ~GlobalHotKeyX11() override;

    static bool hasDisplay();

protected:
    QCoro::Task<bool> grab() override;
    void release() override;

private:
    struct Connection;
    bool connectDisplay();
    bool grabKeys();
    void ungrabKeys();
    void readEvents();

    QString m_display;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quillon::platform
