#include "app/SearchText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace quillon::app {

namespace detail {

CharKind charKind(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(code, &status);
    if (u_hasBinaryProperty(code, UCHAR_IDEOGRAPHIC) || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA)
        return CharKind::ideograph;
    if (u_isalnum(code) || (U_GET_GC_MASK(code) & U_GC_M_MASK)) return CharKind::word;
    return CharKind::other;
}

} // namespace detail

namespace {

QString cutToWordLength(QString word)
{
    const qsizetype cut = cutSearchWord(word).size();
    if (cut < word.size()) word.truncate(cut);
    return word;
}

// Fills `out` from ICU's writer, growing it once when the first guess was short.
template <typename Write> bool icuInto(std::u16string& out, qsizetype guess, Write&& write)
{
    out.resize(size_t(std::max<qsizetype>(guess, 8)));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = write(out.data(), int32_t(out.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(length));
        status = U_ZERO_ERROR;
        length = write(out.data(), int32_t(out.size()), status);
    }
    if (U_FAILURE(status)) return false;
    out.resize(size_t(length));
    return true;
}

} // namespace

QStringView cutSearchWord(QStringView word)
{
    if (word.size() <= kMaxSearchWordLength) return word;
    qsizetype cut = kMaxSearchWordLength;
    if (word[cut - 1].isHighSurrogate()) --cut;
    return word.first(cut);
}

QString foldForSearch(QStringView word)
{
    return cutToWordLength(foldTextForSearch(word));
}

QString foldTextForSearch(QStringView text)
{
    // Most text of most documents is plain ASCII: lower case is all they need.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) return text.toString().toLower();

    // Folding first, then decomposing: a few foldings ("İ" to "i" and a dot above) bring marks
    // of their own, which the decomposition then sets apart for dropping.
    std::u16string folded;
    std::u16string decomposed;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const bool done = U_SUCCESS(status)
        && icuInto(folded, text.size() + 4, [&](UChar* dest, int32_t capacity, UErrorCode& error) {
               return u_strFoldCase(dest, capacity, source, int32_t(text.size()), U_FOLD_CASE_DEFAULT, &error);
           })
        && icuInto(decomposed, qsizetype(folded.size()) * 2 + 4, [&](UChar* dest, int32_t capacity, UErrorCode& error) {
               return unorm2_normalize(nfd, folded.data(), int32_t(folded.size()), dest, capacity, &error);
           });
    // ICU cannot fail on valid text short of memory; then the text is matched as lower case.
    if (!done) return text.toString().toLower();

    QString out;
    out.reserve(qsizetype(decomposed.size()));
    for (size_t i = 0; i < decomposed.size();) {
        UChar32 c;
        const size_t from = i;
        U16_NEXT(decomposed.data(), i, decomposed.size(), c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        out.append(QStringView(decomposed.data() + from, qsizetype(i - from)));
    }
    return out;
}

std::vector<SearchWord> searchWords(QStringView text)
{
    std::vector<SearchWord> words;
    forEachSearchWord(text, [&](qsizetype start, qsizetype length) {
        words.push_back({start, length, foldForSearch(text.mid(start, length))});
    });
    return words;
}

std::vector<QString> searchTerms(QStringView query)
{
    std::vector<QString> terms;
    forEachSearchWord(query, [&](qsizetype start, qsizetype length) {
        QString term = foldForSearch(query.mid(start, length));
        // A word made only of marks folds to nothing and asks for nothing.
        if (!term.isEmpty() && std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(std::move(term));
    });
    return terms;
}

} // namespace quillon::app
