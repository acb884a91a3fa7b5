#pragma once
// The words of a text as search sees them: where each lies in the text and its folded form, so
// "Müller" is found by "muller", "Straße" by "strasse", while "\frac" and "48.2" stay whole.

#include <QString>
#include <QStringView>

#include <vector>

namespace quillon::app {

// A word of a text: its place in the text (UTF-16 units) and its folded form.
struct SearchWord {
    qsizetype start = 0;
    qsizetype length = 0;
    QString folded;
};

// Longer words are cut to this many UTF-16 units, in the index and in the query alike, so that a
// run of thousands of letters costs what a word costs and still finds itself.
inline constexpr qsizetype kMaxSearchWordLength = 64;

// Case and accents folded the way the user's language reads them: canonical decomposition,
// combining marks dropped, full case folding ("ß" becomes "ss"). Scripts stay as they are.
QString foldForSearch(QStringView word);

// The whole of a text folded as foldForSearch folds each word, without cutting: its words are
// the folded words of the text, found with one pass instead of one per word.
QString foldTextForSearch(QStringView text);

// A word of a folded text as the index keeps it: cut to kMaxSearchWordLength, never inside a
// surrogate pair.
QStringView cutSearchWord(QStringView word);

// Calls `visit` with every word of `text` in order. A word is a run of letters, marks and digits;
// a point or comma between two digits belongs to the number ("48.2", "1,000"); a backslash
// followed by letters is a command and keeps its backslash ("\frac"); every ideograph or kana
// is a word by itself, since those scripts put no space between words.
template <typename Visit> void forEachSearchWord(QStringView text, Visit&& visit);

// Every word of `text`, with its place.
std::vector<SearchWord> searchWords(QStringView text);

// The distinct folded words of what the user typed, in the order typed. Punctuation and spaces
// alone give none.
std::vector<QString> searchTerms(QStringView query);

namespace detail {
enum class CharKind { other, word, ideograph };
CharKind charKind(char32_t c);
} // namespace detail

template <typename Visit> void forEachSearchWord(QStringView text, Visit&& visit)
{
    using detail::CharKind;
    const qsizetype n = text.size();
    // The code point at `i` and how many units it takes.
    const auto at = [&](qsizetype i, int& units) -> char32_t {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            units = 2;
            return QChar::surrogateToUcs4(c, text[i + 1].unicode());
        }
        units = 1;
        return c;
    };
    const auto kindAt = [&](qsizetype i) {
        int units = 1;
        const char32_t c = at(i, units);
        return c < 0x80 ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? CharKind::word
                                                                                                       : CharKind::other)
                        : detail::charKind(c);
    };
    const auto isDigit = [&](qsizetype i) { return i >= 0 && i < n && text[i] >= u'0' && text[i] <= u'9'; };
    const auto isAsciiLetter = [&](qsizetype i) {
        return i < n && ((text[i] >= u'a' && text[i] <= u'z') || (text[i] >= u'A' && text[i] <= u'Z'));
    };

    qsizetype i = 0;
    while (i < n) {
        int units = 1;
        at(i, units);
        const CharKind kind = kindAt(i);
        if (text[i] == u'\\' && isAsciiLetter(i + 1)) {
            qsizetype end = i + 1;
            while (isAsciiLetter(end)) ++end;
            visit(i, end - i);
            i = end;
        } else if (kind == CharKind::ideograph) {
            visit(i, qsizetype(units));
            i += units;
        } else if (kind == CharKind::word) {
            qsizetype end = i;
            while (end < n) {
                int step = 1;
                at(end, step);
                if (kindAt(end) == CharKind::word) {
                    end += step;
                } else if ((text[end] == u'.' || text[end] == u',') && isDigit(end - 1) && isDigit(end + 1)) {
                    end += 1;
                } else {
                    break;
                }
            }
            visit(i, end - i);
            i = end;
        } else {
            i += units;
        }
    }
}

} // namespace quillon::app
