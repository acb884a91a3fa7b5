#pragma once
// Interface texts that name the platform (its recognizer, settings, shortcuts), as this
// platform names them. The application's string table is written for the platform it was
// first made for; a text listed here replaces the table's entry on this platform.

#include <QString>
#include <QStringView>

#include <optional>

namespace quillon::platform {

struct PlatformTerm {
    QString english;
    QString german;
};

// This platform's English and German text for an English table key, when the key names the platform.
std::optional<PlatformTerm> platformTerm(QStringView englishKey);

// The global snip hot key in this platform's notation, e.g. "Ctrl+Alt+Shift+O".
QString globalHotKeyText();

} // namespace quillon::platform
