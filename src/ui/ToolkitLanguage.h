#pragma once
// Qt's own texts and number formats in the interface language, so its dialogs, standard buttons
// and shortcut names read like the rest of the window.

namespace quillon::ui {

// Loads Qt's translations for the interface language (none for English) and makes that language's
// number format the default. Call again whenever the interface language changes.
void applyInterfaceLanguage();

} // namespace quillon::ui
