/*
 * Switches Qt's own strings and the default QLocale to the interface language. A function-static
 * translator keeps at most one Qt translation installed across calls. The previous one is removed
 * first, so switching back to English leaves none.
 */
#include "ui/ToolkitLanguage.h"

#include "app/Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace quillon::ui {

void applyInterfaceLanguage()
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const bool german = app::interfaceIsGerman();
    const QLocale locale = german ? QLocale(QLocale::German, QLocale::Germany) : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    if (!german) return;
    auto translator = std::make_unique<QTranslator>();
    // Without the translations installed (Debian's qt6-translations-l10n) Qt's texts stay English.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    // The static takes ownership only when installation succeeds; otherwise the translator is
    // destroyed on return.
    if (QCoreApplication::installTranslator(translator.get())) installed = std::move(translator);
}

} // namespace quillon::ui
