#pragma once
// Whole-file writes that either replace the file completely or leave it as it was.

#include <QByteArray>
#include <QString>

namespace quillon::platform {

// Writes to a temporary file beside `path`, then renames it over `path`; false on any failure.
bool writeFileAtomically(const QString& path, const QByteArray& data);

} // namespace quillon::platform
