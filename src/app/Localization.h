#pragma once
// The interface language and the English-German string table every visible text passes through.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quillon::app {

// Replaces the user's preferred language for the whole process when set (the demo renderer uses "de").
void setOverrideLanguage(std::optional<QString> language);
std::optional<QString> overrideLanguage();

// The user's preferred languages, most preferred first, as the platform reports them.
QStringList preferredLanguages();

// The language that decides the interface: the override, else the first preferred language, else "en".
QString interfaceLanguage();

// True when the interface language begins with "de" (compared lower-cased).
bool isGermanLanguage(const QString& language);
bool interfaceIsGerman();

// The table's German text for an exact English key, or none.
std::optional<QString> germanText(QStringView english);

// The text for `english` in `language`, on the platform the table was written for.
QString localizedIn(const QString& language, const QString& english);

// The text shown to the user: the interface language, and this platform's own names.
QString localized(const QString& english);

// A number as the interface language writes it, with a fixed count of decimals ("4,3" in German).
QString localizedNumber(double value, int decimals);

// The number of entries in the table.
int localizationTableSize();

} // namespace quillon::app
