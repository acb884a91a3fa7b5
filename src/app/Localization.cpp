/*
 * Turns English interface texts into German when the interface language is German, and otherwise
 * returns them unchanged. The language is a run-time override if one is set, guarded by a mutex,
 * or else the system locale's first UI language, with "en" when the list is empty. localized looks
 * in the platform's own terms first, then searches two constant tables of English–German pairs by
 * exact match, so each English text is its own key and a text with no row stays English. Numbers
 * follow the same German-or-English choice. The override may be set or cleared at any time; each
 * lookup reads it afresh.
 */
#include "app/Localization.h"

#include "platform/PlatformTerms.h"

#include <QLocale>
#include <QMutex>

#include <array>

namespace quillon::app {

namespace {

// One English–German pair. Both members point at static UTF-16 literals, so a row owns nothing and
// stays valid for the program's whole run; copying the tables copies only pointers.
struct TableRow {
    // The lookup key, matched by exact, case-sensitive equality. It includes any "%1"
    // placeholders, because callers such as housekeepingNotice translate the template first and
    // fill it with arg afterwards.
    const char16_t* english;
    // The text returned for a German interface. Different keys may share a value, as "On-Device"
    // and "Local" both give "Lokal"; only the keys must differ for a lookup to be unambiguous.
    const char16_t* german;
};

// English key and German value, in their stored order.
constexpr TableRow kTable[] = {
    {u"Screen Snip", u"Bildschirmfoto"},
    {u"Open File…", u"Datei öffnen…"},
    {u"Drop Image or PDF", u"Bild oder PDF ablegen"},
    {u"Copy Markdown", u"Markdown kopieren"},
    {u"Copy Markdown (⌘C)", u"Markdown kopieren (⌘C)"},
    {u"Copy LaTeX", u"LaTeX kopieren"},
    {u"Copy CSV", u"CSV kopieren"},
    {u"Copied", u"Kopiert"},
    {u"Copied:", u"Kopiert:"},
    {u"Click to copy:", u"Klicken zum Kopieren:"},
    {u"Export…", u"Exportieren…"},
    {u"Document", u"Dokument"},
    {u"Table", u"Tabelle"},
    {u"Formula", u"Formel"},
    {u"Chart", u"Diagramm"},
    {u"Spotting", u"Bereiche"},
    {u"Formatted", u"Formatiert"},
    {u"Standard", u"Standard"},
    {u"Compact", u"Kompakt"},
    {u"High Detail", u"Hohe Details"},
    {u"Best for equations, tables, and PDFs", u"Ideal für Formeln, Tabellen und PDFs"},
    {u"Smaller download for math and tables", u"Kleiner Download für Mathe & Tabellen"},
    {u"Setting up offline engine", u"Offline-Engine wird eingerichtet"},
    {u"runtime", u"Laufzeit"},
    {u"Global Snip Hotkey (⌃⇧⌘O)", u"Globaler Kurzbefehl (⌃⇧⌘O)"},
    {u"Custom", u"Benutzerdefiniert"},
    {u"Apple Vision", u"Apple Vision"},
    {u"On-Device", u"Lokal"},
    {u"On-Device · Unlimited", u"Lokal · Unbegrenzt"},
    {u"Local", u"Lokal"},
    {u"Recognition Engine", u"Erkennungs-Engine"},
    {u"Switch Recognition Engine", u"Erkennungs-Engine wechseln"},
    {u"Runs 100% on this Mac · Unlimited snips · Zero uploads", u"100 % lokal auf diesem Mac · Unbegrenzt · Kein Upload"},
    {u"Fast formulas, tables, and PDF pages", u"Schnelle Formeln, Tabellen und PDFs"},
    {u"Fast formulas, tables, charts, and PDF pages", u"Schnelle Formeln, Tabellen, Diagramme und PDFs"},
    {u"Higher capacity for dense multi-column layouts", u"Höhere Kapazität für dichte Mehrspalten-Layouts"},
    {u"Custom local recognition model", u"Benutzerdefiniertes lokales Modell"},
    {u"Snip", u"Aufnahme"},
    {u"Clipboard", u"Zwischenablage"},
    {u"Setting up offline model", u"Offline-Modell wird eingerichtet"},
    {u"One-time download · Runs locally thereafter", u"Einmaliger Download · Danach vollständig lokal"},
    {u"Use Apple Vision Now", u"Apple Vision jetzt nutzen"},
    {u"Screen Recording permission needed for Screen Snip", u"Bildschirmaufnahme-Berechtigung erforderlich"},
    {u"Enable Quillon in System Settings, or open a file or paste from the clipboard right now.", u"Aktivieren Sie Quillon in den Systemeinstellungen oder öffnen Sie direkt eine Datei bzw. die Zwischenablage."},
    {u"Open System Settings", u"Systemeinstellungen öffnen"},
    {u"Paste Image", u"Bild einsetzen"},
    {u"Ready Offline", u"Offline bereit"},
    {u"Download on Use", u"Beim Start laden"},
    {u"No Capture Selected", u"Keine Aufnahme ausgewählt"},
    {u"Snip a screen region or drop a PDF to see typeset math, Markdown, and CSV here.", u"Wählen Sie einen Bildschirmbereich oder legen Sie ein PDF ab."},
    {u"Drop a PDF, image, or folder here", u"PDF, Bild oder Ordner hier ablegen"},
    {u"Or press ⌃⇧⌘O from anywhere (⇧⌘O in Quillon) to capture.", u"Oder ⌃⇧⌘O überall (⇧⌘O in Quillon) drücken."},
    {u"Loading Model", u"Modell wird geladen"},
    {u"Recognizing", u"Wird erkannt"},
    {u"Recognize", u"Erkennen"},
    {u"Recognize Again", u"Erneut erkennen"},
    {u"Retry", u"Wiederholen"},
    {u"Remove", u"Entfernen"},
    {u"Captures", u"Aufnahmen"},
    {u"Done", u"Fertig"},
    {u"Idle", u"Bereit"},
    {u"Loading", u"Lädt"},
    {u"Ready", u"Bereit"},
    {u"Failed", u"Fehlgeschlagen"},
    {u"Zoom Out", u"Verkleinern"},
    {u"Zoom In", u"Vergrößern"},
    {u"Actual Size", u"Originalgröße"},
    {u"Fit", u"Anpassen"},
    {u"Cut", u"Ausschneiden"},
    {u"Copy", u"Kopieren"},
    {u"Paste", u"Einsetzen"},
    {u"Select All", u"Alles auswählen"},
    {u"Snip Screen to Markdown", u"Bildschirmfoto als Markdown"},
    {u"Snip Formula to LaTeX", u"Formel als LaTeX aufnehmen"},
    {u"Recognize Clipboard Image", u"Zwischenablage erkennen"},
    {u"Recent", u"Zuletzt kopiert"},
    {u"Open Workspace", u"Arbeitsbereich öffnen"},
    {u"Quit Quillon", u"Quillon beenden"},
    {u"Using built-in macOS Vision plain-text recognition.", u"Integrierte macOS Vision-Texterkennung wird verwendet."},
    {u"Offline model unavailable", u"Lokales Modell nicht verfügbar"},
    {u"using macOS Vision plain text.", u"macOS Vision-Klartext wird verwendet."},
};

// Texts of Quillon's own additions (accessible names, warnings), kept apart from the table above.
constexpr TableRow kOwnTexts[] = {
    {u"Close", u"Schließen"},
    {u"&File", u"&Datei"},
    {u"&Edit", u"&Bearbeiten"},
    {u"Task", u"Aufgabe"},
    {u"Format", u"Format"},
    {u"Output", u"Ausgabe"},
    {u"Images and PDFs", u"Bilder und PDFs"},
    // What start-up did to the library's files on its own
    {u"An image no library lists was moved to “%1”, where a library restored later finds it again.",
     u"Ein Bild, das keine Bibliothek aufführt, wurde nach „%1“ verschoben; eine später wiederhergestellte Bibliothek findet es dort wieder."},
    {u"%1 images no library lists were moved to “%2”, where a library restored later finds them again.",
     u"%1 Bilder, die keine Bibliothek aufführt, wurden nach „%2“ verschoben; eine später wiederhergestellte Bibliothek findet sie dort wieder."},
    {u"Other users could read your captures and library; now only you can.",
     u"Andere Benutzer konnten Ihre Aufnahmen und Ihre Bibliothek lesen; jetzt können nur noch Sie es."},
    {u"Dismiss", u"Ausblenden"},
    {u"This formula may be misread: %1", u"Diese Formel wurde vielleicht falsch gelesen: %1"},
    {u"This formula is too large to typeset; its LaTeX source is shown instead.",
     u"Diese Formel ist zu groß für den Formelsatz; stattdessen wird ihr LaTeX-Quelltext gezeigt."},
    // Copies and exports for word processors and spreadsheets
    {u"Copy as TSV", u"Als TSV kopieren"},
    {u"Copy Table as TSV", u"Tabelle als TSV kopieren"},
    {u"Copy Formula as MathML", u"Formel als MathML kopieren"},
    // Finding captures by their text
    {u"Find…", u"Suchen…"},
    {u"Search", u"Suchen"},
    {u"No captures hold these words", u"Keine Aufnahme enthält diese Wörter"},
    {u"Search Captures", u"Aufnahmen durchsuchen"},
    {u"Word Document (.docx)", u"Word-Dokument (.docx)"},
    {u"OpenDocument Text (.odt)", u"OpenDocument-Text (.odt)"},
    {u"%1 — install pandoc", u"%1 — pandoc installieren"},
    // Engine sheet and model pill: recognition on a model server
    {u"Server", u"Server"},
    {u"Reachable", u"Erreichbar"},
    {u"Unreachable", u"Nicht erreichbar"},
    {u"Checking…", u"Wird geprüft…"},
    {u"Pages are sent to %1 for recognition.", u"Seiten werden zur Erkennung an %1 gesendet."},
    {u"API Key", u"API-Schlüssel"},
    {u"API key for %1", u"API-Schlüssel für %1"},
    {u"Save Key", u"Schlüssel speichern"},
    {u"Key saved in the secret store", u"Schlüssel im Schlüsselbund gespeichert"},
    // Errors of the recognition engine
    {u"Could not read image", u"Bild konnte nicht gelesen werden"},
    {u"Startup cancelled", u"Start abgebrochen"},
    {u"Local model runtime unavailable", u"Laufzeit für lokale Modelle nicht verfügbar"},
    {u"Worker failed to initialize", u"Worker konnte nicht gestartet werden"},
    {u"Worker process not running", u"Worker-Prozess läuft nicht"},
    {u"Recognition failed", u"Erkennung fehlgeschlagen"},
    {u"Worker stdout closed", u"Ausgabe des Workers geschlossen"},
    {u"Worker exited unexpectedly", u"Worker wurde unerwartet beendet"},
    {u"Tesseract was chosen for this session", u"Tesseract wurde für diese Sitzung gewählt"},
    {u"No model is chosen for recognition", u"Kein Modell für die Erkennung gewählt"},
    {u"The worker script is missing", u"Das Worker-Skript fehlt"},
    {u"%1 runs code from its repository and the manifest pins no reviewed commit of it",
     u"%1 führt Code aus seinem Repository aus, und das Manifest legt keinen geprüften Commit davon fest"},
    {u"The task prompts cannot be read", u"Die Aufgaben-Prompts können nicht gelesen werden"},
    {u"The task prompts are missing", u"Die Aufgaben-Prompts fehlen"},
    {u"The server needs the name of a model", u"Der Server braucht den Namen eines Modells"},
    {u"The number of requests at once must be between 1 and %1",
     u"Die Zahl gleichzeitiger Anfragen muss zwischen 1 und %1 liegen"},
    {u"The server address is not an http or https address", u"Die Serveradresse ist keine http- oder https-Adresse"},
    {u"The server address may not carry a user, a query or a fragment",
     u"Die Serveradresse darf keinen Benutzer, keine Abfrage und kein Fragment enthalten"},
    {u"Plain http is allowed only for this computer and the local network; use https for %1",
     u"Unverschlüsseltes http ist nur für diesen Computer und das lokale Netz erlaubt; verwenden Sie https für %1"},
    {u"The environment variable %1 that holds the server's key is not set",
     u"Die Umgebungsvariable %1 mit dem Schlüssel des Servers ist nicht gesetzt"},
    {u"The server's key is not in the secret store: %1", u"Der Schlüssel des Servers ist nicht im Schlüsselbund: %1"},
    {u"The key could not be kept in the secret store: %1",
     u"Der Schlüssel konnte nicht im Schlüsselbund gespeichert werden: %1"},
    {u"Recognition on the server was stopped", u"Die Erkennung auf dem Server wurde abgebrochen"},
    {u"The page image is too large to send", u"Das Seitenbild ist zu groß zum Senden"},
    {u"The server at %1 could not be reached within %2 s", u"Der Server unter %1 war in %2 s nicht erreichbar"},
    {u"The server at %1 sent nothing for %2 s", u"Der Server unter %1 hat %2 s lang nichts gesendet"},
    {u"The server at %1 did not send its whole answer within %2 s", u"Der Server unter %1 hat seine Antwort nicht innerhalb von %2 s ganz gesendet"},
    {u"The server's answer is larger than %1 MB", u"Die Antwort des Servers ist größer als %1 MB"},
    {u"The server at %1 refused the connection", u"Der Server unter %1 hat die Verbindung abgelehnt"},
    {u"The server %1 was not found", u"Der Server %1 wurde nicht gefunden"},
    {u"The certificate of the server at %1 was refused: %2", u"Das Zertifikat des Servers unter %1 wurde abgelehnt: %2"},
    {u"The server at %1 closed the connection twice", u"Der Server unter %1 hat die Verbindung zweimal geschlossen"},
    {u"The server at %1 closed the connection in the middle of its answer",
     u"Der Server unter %1 hat die Verbindung mitten in seiner Antwort geschlossen"},
    {u"The server at %1 could not be reached: %2", u"Der Server unter %1 war nicht erreichbar: %2"},
    {u"The server at %1 redirected to %2; the redirect is not followed",
     u"Der Server unter %1 hat auf %2 umgeleitet; der Umleitung wird nicht gefolgt"},
    {u"The server at %1 is busy and asks to wait %2 s", u"Der Server unter %1 ist ausgelastet und bittet, %2 s zu warten"},
    {u"The server at %1 is still busy (HTTP %2)", u"Der Server unter %1 ist weiterhin ausgelastet (HTTP %2)"},
    {u"The server at %1 did not accept the key (HTTP %2)", u"Der Server unter %1 hat den Schlüssel nicht angenommen (HTTP %2)"},
    {u"The server at %1 answered HTTP %2", u"Der Server unter %1 antwortete mit HTTP %2"},
    {u"The server at %1 answered HTTP %2: %3", u"Der Server unter %1 antwortete mit HTTP %2: %3"},
    {u"The server's answer is not valid JSON", u"Die Antwort des Servers ist kein gültiges JSON"},
    {u"The server's answer has no choices", u"Die Antwort des Servers enthält keine Auswahl"},
    {u"The server's answer has no text", u"Die Antwort des Servers enthält keinen Text"},
    // Which engine answers, and what stands in the way of a good result
    {u"uv, which runs the models, is not installed", u"uv, das die Modelle ausführt, ist nicht installiert"},
    {u"%1 answers instead of a recognition model.", u"%1 antwortet anstelle eines Erkennungsmodells."},
    {u"%1 answers instead of a recognition model: %2.", u"%1 antwortet anstelle eines Erkennungsmodells: %2."},
    {u"Formulas need a recognition model; %1 read this one as plain text.",
     u"Formeln brauchen ein Erkennungsmodell; %1 hat diese als reinen Text gelesen."},
    {u"Charts need a recognition model; %1 read this one as plain text.",
     u"Diagramme brauchen ein Erkennungsmodell; %1 hat dieses als reinen Text gelesen."},
    {u"Plain text only · Answers whenever no model can", u"Nur reiner Text · Antwortet, wenn kein Modell kann"},
    {u"Answering Now", u"Antwortet jetzt"},
    {u"Stand-In", u"Ersatz"},
    {u"Unavailable", u"Nicht verfügbar"},
    {u"Notice", u"Hinweis"},
    {u"Recognition Engine…", u"Erkennungs-Engine…"},
    {u"Recognize Again failed: %1", u"Erneut erkennen fehlgeschlagen: %1"},
    {u"The image file of this capture is missing: %1", u"Die Bilddatei dieser Aufnahme fehlt: %1"},
    {u"The image of this capture cannot be opened", u"Das Bild dieser Aufnahme lässt sich nicht öffnen"},
    {u"This image lies outside the Captures folder; it is recognized only when you ask.",
     u"Dieses Bild liegt außerhalb des Ordners „Captures“; es wird nur auf Ihren Wunsch erkannt."},
    // Why a screen snip did not happen
    {u"The desktop refused the screenshot. Open a file or paste from the clipboard right now.",
     u"Der Desktop hat das Bildschirmfoto abgelehnt. Öffnen Sie direkt eine Datei oder fügen Sie aus der Zwischenablage ein."},
    {u"Screen Snip is not available in this session", u"Bildschirmfoto ist in dieser Sitzung nicht verfügbar"},
    {u"No screenshot service or screenshot program was found; install the desktop portal or a program such as "
     u"gnome-screenshot, or open a file or paste from the clipboard right now.",
     u"Weder ein Bildschirmfoto-Dienst noch ein Bildschirmfoto-Programm wurde gefunden; installieren Sie das "
     u"Desktop-Portal oder ein Programm wie gnome-screenshot, oder öffnen Sie direkt eine Datei bzw. fügen Sie aus der "
     u"Zwischenablage ein."},
    // Who made a result, and what the table task found
    {u"Unknown", u"Unbekannt"},
    {u"PDF Text Layer", u"PDF-Textebene"},
    {u"Example Result", u"Beispielergebnis"},
    {u"An example result, prepared in advance; Recognize Again reads this page with %1.",
     u"Ein vorbereitetes Beispielergebnis; „Erneut erkennen“ liest diese Seite mit %1."},
    {u"No table found on this page", u"Keine Tabelle auf dieser Seite gefunden"},
    // Keyboard
    {u"Undo", u"Widerrufen"},
    // Opening files, on the command line and in the window
    {u"no such file", u"Datei nicht vorhanden"},
    {u"not an image or PDF", u"kein Bild und kein PDF"},
    {u"not a regular file", u"keine gewöhnliche Datei"},
    {u"a folder", u"ein Ordner"},
    {u"skipped: %1", u"übersprungen: %1"},
    {u"Could not open %1: %2", u"%1 konnte nicht geöffnet werden: %2"},
    {u"Importing %1: %2 of %3 pages…", u"%1 wird importiert: %2 von %3 Seiten…"},
    {u"cannot list the folder", u"der Ordner kann nicht gelesen werden"},
    {u"is protected by a password", u"ist durch ein Passwort geschützt"},
    {u"cannot be read as a PDF", u"kann nicht als PDF gelesen werden"},
    {u"page %1: ", u"Seite %1: "},
    {u"cannot be read", u"kann nicht gelesen werden"},
    {u"cannot be drawn", u"kann nicht dargestellt werden"},
    {u"image too large (%1 \u00D7 %2)", u"Bild zu groß (%1 \u00D7 %2)"},
    {u"truncated: only the part before the file's end could be read", u"abgeschnitten: nur der Teil vor dem Ende der Datei konnte gelesen werden"},
    {u"cannot write '%1': no image", u"„%1“ kann nicht geschrieben werden: kein Bild"},
    {u"cannot write '%1': %2", u"„%1“ kann nicht geschrieben werden: %2"},
    // The command line's messages
    {u"unknown command '%1'", u"unbekannter Befehl „%1“"},
    {u"unknown option '%1'", u"unbekannte Option „%1“"},
    {u"unknown option %1", u"unbekannte Option %1"},
    {u"%1 needs a value", u"%1 braucht einen Wert"},
    {u"no display to open the window on; try `quillon recognize examples/quarterly-report.pdf`", u"kein Bildschirm, auf dem sich das Fenster öffnen ließe; versuchen Sie `quillon recognize examples/quarterly-report.pdf`"},
    {u"no session bus; 'quillon snip' needs a desktop session (DBUS_SESSION_BUS_ADDRESS)", u"kein Sitzungsbus; „quillon snip“ braucht eine Desktop-Sitzung (DBUS_SESSION_BUS_ADDRESS)"},
    {u"out of memory; the run stops here", u"kein Speicher mehr; der Lauf endet hier"},
    {u"internal error: %1", u"interner Fehler: %1"},
    {u"internal error", u"interner Fehler"},
    {u"Importing", u"Importieren"},
    {u"--task needs one of document, table, formula, chart, spotting", u"--task braucht einen der Werte document, table, formula, chart, spotting"},
    {u"--format needs one of markdown, latex, csv, html, tsv, docx, odt", u"--format braucht einen der Werte markdown, latex, csv, html, tsv, docx, odt"},
    {u"-o needs a folder", u"-o braucht einen Ordner"},
    {u"no input files", u"keine Eingabedateien"},
    {u"--per-page needs -o DIR", u"--per-page braucht -o ORDNER"},
    {u"--format %1 needs -o DIR", u"--format %1 braucht -o ORDNER"},
    {u"cannot save to the library: %1", u"kann nicht in der Bibliothek speichern: %1"},
    {u"cannot save the results to the library: %1", u"kann die Ergebnisse nicht in der Bibliothek speichern: %1"},
    {u"%1: no image or PDF page could be read", u"%1: kein Bild und keine PDF-Seite konnte gelesen werden"},
    {u"model unavailable", u"Modell nicht verfügbar"},
    {u"recognition failed", u"Erkennung fehlgeschlagen"},
    {u"no table found in %1", u"keine Tabelle in %1 gefunden"},
    {u"%1 answered instead of the model: %2", u"%1 hat anstelle des Modells geantwortet: %2"},
    {u"%1: doubtful formula: %2", u"%1: zweifelhafte Formel: %2"},
    {u"cannot write to standard output: %1", u"kann nicht auf die Standardausgabe schreiben: %1"},
    {u"cannot create %1", u"%1 kann nicht angelegt werden"},
    {u"cannot create a folder in '%1': %2", u"in „%1“ kann kein Ordner angelegt werden: %2"},
    {u"pandoc is not installed; install the package pandoc to write .docx and .odt files", u"pandoc ist nicht installiert; installieren Sie das Paket pandoc, um .docx- und .odt-Dateien zu schreiben"},
    {u"pandoc could not be started: %1", u"pandoc konnte nicht gestartet werden: %1"},
    {u"pandoc did not finish within %1 s", u"pandoc ist nicht innerhalb von %1 s fertig geworden"},
    {u"pandoc failed (exit status %1)", u"pandoc ist fehlgeschlagen (Exit-Status %1)"},
    {u"cannot create a folder for pandoc: %1", u"für pandoc kann kein Ordner angelegt werden: %1"},
    {u"%1 needs a file name", u"%1 braucht einen Dateinamen"},
    {u"--size needs a number of points between 0 and 1000, not '%1'", u"--size braucht eine Punktgröße zwischen 0 und 1000, nicht „%1“"},
    {u"only one formula may be given (quote it)", u"nur eine Formel darf angegeben werden (setzen Sie sie in Anführungszeichen)"},
    {u"give exactly one of --png FILE or --svg FILE", u"geben Sie genau eines von --png DATEI oder --svg DATEI an"},
    {u"no formula given", u"keine Formel angegeben"},
    {u"standard input", u"Standardeingabe"},
    {u"cannot read %1: %2", u"%1 kann nicht gelesen werden: %2"},
    {u"%1 holds more than a megabyte: not a formula", u"%1 enthält mehr als ein Megabyte: keine Formel"},
    {u"the PNG would be %1 \u00D7 %2 pixels, more than %3 on a side; use --svg or a smaller --size", u"das PNG hätte %1 \u00D7 %2 Pixel, mehr als %3 je Seite; verwenden Sie --svg oder eine kleinere --size"},
    {u"the PNG would be %1 \u00D7 %2 pixels, more than %3 million; use --svg or a smaller --size", u"das PNG hätte %1 \u00D7 %2 Pixel, mehr als %3 Millionen; verwenden Sie --svg oder eine kleinere --size"},
    {u"could not render the formula", u"die Formel konnte nicht gezeichnet werden"},
    {u"cannot typeset the formula: %1", u"die Formel kann nicht gesetzt werden: %1"},
    {u"the formula is too large to typeset (more than %L1 characters or %L2 parts); split it into smaller formulas", u"die Formel ist zu groß für den Formelsatz (mehr als %L1 Zeichen oder %L2 Teile); teilen Sie sie in kleinere Formeln"},
    {u"the SVG would be larger than %1 MB; split the formula into smaller ones", u"das SVG wäre größer als %1 MB; teilen Sie die Formel in kleinere"},
    {u"a key is never given on the command line; put it in an environment variable and name that with --api-key-env", u"ein Schlüssel wird nie auf der Befehlszeile angegeben; legen Sie ihn in eine Umgebungsvariable und nennen Sie diese mit --api-key-env"},
    {u"--concurrency needs a number", u"--concurrency braucht eine Zahl"},
    {u"--server and --model go together", u"--server und --model gehören zusammen"},
    {u"the model manifest has no OCR slot", u"das Modell-Manifest hat keinen OCR-Platz"},
};

// The mutex is a function-local static, so it is built on first use with thread-safe
// initialisation and cannot be used before construction by code that runs during static
// initialisation.
QMutex& overrideMutex()
{
    // Shared by setOverrideLanguage and overrideLanguage, the only functions that touch the
    // override storage; any new reader or writer of that storage must lock it too.
    static QMutex mutex;
    return mutex;
}

// Returns a reference into a function-local static, so every caller sees the same optional; it is
// read or written only while overrideMutex is held.
std::optional<QString>& overrideStorage()
{
    // Empty means no override: interfaceLanguage then falls back to the system's preferred
    // languages.
    static std::optional<QString> language;
    return language;
}

} // namespace

// Passing std::nullopt clears the override and brings back the system language. The value is moved
// into storage under the lock, so a concurrent reader sees either the old or the new language,
// never a half-written QString.
void setOverrideLanguage(std::optional<QString> language)
{
    // The lock is released when the function returns, after the assignment.
    QMutexLocker lock(&overrideMutex());
    overrideStorage() = std::move(language);
}

// Returns a copy taken under the lock rather than a reference, so the caller can use the value
// after the lock is released without racing a later setOverrideLanguage.
std::optional<QString> overrideLanguage()
{
    QMutexLocker lock(&overrideMutex());
    return overrideStorage();
}

// Returns the locale's UI languages in order of preference, most preferred first;
// interfaceLanguage uses only the first entry.
QStringList preferredLanguages()
{
    // Honours LANGUAGE, LC_ALL, LC_MESSAGES and LANG on Linux.
    return QLocale::system().uiLanguages();
}

// The override wins over the system. Example: with the override set to "de" on an English system
// this gives "de"; with no override and system languages ["de-DE", "en-US"] it gives "de-DE"; with
// an empty list it gives "en".
QString interfaceLanguage()
{
    // Reads the override once through overrideLanguage, so the lock is held only for the copy and
    // not while the system locale is queried.
    if (auto language = overrideLanguage()) return *language;
    const QStringList preferred = preferredLanguages();
    // "en" is the fallback when the system names no language, which isGermanLanguage then reads as
    // not German.
    return preferred.isEmpty() ? QStringLiteral("en") : preferred.first();
}

// The test is a case-insensitive prefix on the whole tag, so "de", "de-AT" and "DE_ch" all count
// as German, while "en-DE" does not, since only the language part at the start counts.
bool isGermanLanguage(const QString& language)
{
    // toLower makes the comparison independent of how the locale wrote the tag's case.
    return language.toLower().startsWith(QLatin1String("de"));
}

// Reads the current language on every call, so a change of override shows from the next call on;
// nothing is cached.
bool interfaceIsGerman()
{
    return isGermanLanguage(interfaceLanguage());
}

// A linear search through both tables in order: the first row whose English text equals `english`
// exactly gives the German text. kTable is searched before kOwnTexts, so a key appearing in both
// would take kTable's value. Returns none when no row matches; the cost grows with the table size
// on every call.
std::optional<QString> germanText(QStringView english)
{
    // Each row's literal is compared as a QStringView, so nothing is allocated until a match is
    // found.
    for (const TableRow& row : kTable) {
        // QString::fromUtf16 copies the literal into a new QString only for the row that matched.
        if (english == QStringView(row.english)) return QString::fromUtf16(row.german);
    }
    // Quillon's own texts are searched second, after every row of kTable has failed to match.
    for (const TableRow& row : kOwnTexts) {
        if (english == QStringView(row.english)) return QString::fromUtf16(row.german);
    }
    // No row matched: callers decide what to show, and localizedIn shows the English.
    return std::nullopt;
}

// Unlike localized, takes the language as an argument and skips the platform terms, so it
// translates into a given language whatever the current interface language is.
QString localizedIn(const QString& language, const QString& english)
{
    // Any language not starting with "de" gets the English text back unchanged, without searching
    // the tables.
    if (!isGermanLanguage(language)) return english;
    // A text missing from the tables falls back to its English, so an untranslated string still
    // shows rather than an empty one.
    return germanText(english).value_or(english);
}

// Platform terms come first and are used for English too: when platformTerm knows the text, its
// english member replaces the key, so the platform can word a text its own way. Only texts it does
// not know go through the tables via localizedIn.
QString localized(const QString& english)
{
    // Read once so the platform-term branch and localizedIn use the same language even if the
    // override changes during the call.
    const QString language = interfaceLanguage();
    if (auto term = platform::platformTerm(english))
        return isGermanLanguage(language) ? term->german : term->english;
    return localizedIn(language, english);
}

// Formats `value` with `decimals` digits after the point in German or English style, with no
// thousands separators. Example: 1234.5 with 2 decimals gives "1234,50" for a German interface and
// "1234.50" otherwise.
QString localizedNumber(double value, int decimals)
{
    // Only two locales are used, German and English, matching the two languages the tables
    // provide; any other interface language gets English formatting.
    QLocale locale(isGermanLanguage(interfaceLanguage()) ? QLocale::German : QLocale::English);
    // Without this option QLocale would insert group separators, giving "1.234,50" or "1,234.50".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // 'f' asks for fixed notation, so large or small values are never written with an exponent.
    return locale.toString(value, 'f', decimals);
}

// Counts only the rows of kTable; the rows of kOwnTexts are not included in this number.
int localizationTableSize()
{
    // std::size gives the array's row count at compile time; the cast to int is exact since the
    // table holds only a few dozen rows.
    return static_cast<int>(std::size(kTable));
}

} // namespace quillon::app
