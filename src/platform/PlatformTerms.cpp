/*
 * Maps interface strings whose keys use Mac key symbols and Mac wording to the text shown on
 * Linux, in English and German, and gives the global snip shortcut as Linux writes it.
 * platformTerm looks a key up in a fixed table and returns nothing for any string the table does
 * not hold.
 */
#include "platform/PlatformTerms.h"

#include <array>

namespace quillon::platform {

namespace {

// One table row: the exact text looked up, then the English and the German text for this platform.
struct TermRow {
    const char16_t* key;
    const char16_t* english;
    const char16_t* german;
};

// Linux desktops: Tesseract is the built-in recognizer, shortcuts use Ctrl/Alt/Shift words,
// and the permission for screen snips is the desktop's screenshot permission.
constexpr TermRow kTerms[] = {
    TermRow{u"Copy Markdown (⌘C)", u"Copy Markdown (Ctrl+C)", u"Markdown kopieren (Strg+C)"},
    TermRow{u"⇧⌘O", u"Ctrl+Shift+O", u"Strg+Umschalt+O"},
    TermRow{u"⌘O", u"Ctrl+O", u"Strg+O"},
    TermRow{u"Global Snip Hotkey (⌃⇧⌘O)", u"Global Snip Hotkey (Ctrl+Alt+Shift+O)",
            u"Globaler Kurzbefehl (Strg+Alt+Umschalt+O)"},
    TermRow{u"Apple Vision", u"Tesseract", u"Tesseract"},
    TermRow{u"Runs 100% on this Mac · Unlimited snips · Zero uploads",
            u"Runs 100% on this computer · Unlimited snips · Zero uploads",
            u"100 % lokal auf diesem Computer · Unbegrenzt · Kein Upload"},
    TermRow{u"Use Apple Vision Now", u"Use Tesseract Now", u"Tesseract jetzt nutzen"},
    TermRow{u"Screen Recording permission needed for Screen Snip",
            u"Screenshot permission needed for Screen Snip",
            u"Bildschirmfoto-Berechtigung erforderlich"},
    TermRow{u"Enable Quillon in System Settings, or open a file or paste from the clipboard right now.",
            u"Enable Quillon in Settings, or open a file or paste from the clipboard right now.",
            u"Aktivieren Sie Quillon in den Einstellungen oder öffnen Sie direkt eine Datei bzw. die "
            u"Zwischenablage."},
    TermRow{u"Open System Settings", u"Open Settings", u"Einstellungen öffnen"},
    TermRow{u"Or press ⌃⇧⌘O from anywhere (⇧⌘O in Quillon) to capture.",
            u"Or press Ctrl+Alt+Shift+O from anywhere (Ctrl+Shift+O in Quillon) to capture.",
            u"Oder Strg+Alt+Umschalt+O überall (Strg+Umschalt+O in Quillon) drücken."},
    TermRow{u"Using built-in macOS Vision plain-text recognition.",
            u"Using built-in Tesseract plain-text recognition.",
            u"Integrierte Tesseract-Texterkennung wird verwendet."},
    TermRow{u"using macOS Vision plain text.", u"using Tesseract plain text.",
            u"Tesseract-Klartext wird verwendet."},
};

} // namespace

// A linear search over kTerms for an exact, case-sensitive match of the whole key; a key that
// differs by a single space or symbol finds nothing.
std::optional<PlatformTerm> platformTerm(QStringView englishKey)
{
    for (const TermRow& row : kTerms) {
        if (englishKey == QStringView(row.key))
            return PlatformTerm{QString::fromUtf16(row.english), QString::fromUtf16(row.german)};
    }
    return std::nullopt;
}

// Fixed text, the same shortcut that the table's snip hotkey rows give in English.
QString globalHotKeyText()
{
    return QStringLiteral("Ctrl+Alt+Shift+O");
}

} // namespace quillon::platform
