#pragma once
// The hot key of a session that offers no way to own a system-wide key.

#include "platform/GlobalHotKey.h"

namespace quillon::platform {

// Every registration fails, so the menu shows the hot key off.
class GlobalHotKeyNull final : public GlobalHotKey {
protected:
    QCoro::Task<bool> grab() override { co_return false; }
    void release() override {}
};

} // namespace quillon::platform
