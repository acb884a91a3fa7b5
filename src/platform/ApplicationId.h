#pragma once
// The application's one reverse-DNS id: its session-bus name, desktop file, metainfo and icon.

#include <QString>

namespace quillon::platform {

// "io.github.quillon.Quillon".
QString applicationId();

// The object path the id gives on the session bus: "/io/github/quillon/Quillon".
QString applicationObjectPath();

} // namespace quillon::platform
