#pragma once
// The menu label of a recent copy.

#include <QString>

namespace quillon::app {

// The first line that is not blank, trimmed of blanks and tabs; cut to 42 characters (as the
// reader counts them) and an ellipsis when it has 43 or more.
QString recentLabel(const QString& text);

} // namespace quillon::app
