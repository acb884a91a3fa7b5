#include "app/CaptureSearch.h"

#include "app/SearchText.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace quillon::app {

namespace {

// A word in the title says more about a capture than the same word once in its text.
constexpr std::uint32_t kTitleWeight = 8;
// A word typed in full outranks the longer words it is the beginning of.
constexpr float kWholeWordFactor = 2.0f;

} // namespace

CaptureSearch::CaptureSearch(Source captures, QObject* parent)
    : QObject(parent)
    , m_captures(std::move(captures))
{
}

void CaptureSearch::setQuery(const QString& query)
{
    if (query == m_query) return;
    m_query = query;
    const bool wasActive = isActive();
    m_terms = searchTerms(query);
    // Leaving or entering a search changes what is shown even when no list of matches changes.
    updateMatches(wasActive != isActive());
    // Told last, so whoever follows the query finds the matches for it.
    emit queryChanged();
}

std::vector<QUuid> CaptureSearch::find(QStringView query)
{
    // Cheap when nothing changed (one look per capture), and no change can be missed.
    m_built = true;
    sync();
    return rank(searchTerms(query));
}

void CaptureSearch::capturesChanged()
{
    if (!m_built) return;
    if (isActive()) updateMatches(false);
    else sync();
}

void CaptureSearch::dropIndex()
{
    m_built = false;
    m_index.clear();
    m_documents.clear();
    m_freeSlots.clear();
    m_slots.clear();
}

void CaptureSearch::updateMatches(bool shownChanged)
{
    std::vector<QUuid> next = isActive() ? find(m_query) : std::vector<QUuid>();
    if (next == m_matches && !shownChanged) return;
    m_matches = std::move(next);
    emit matchesChanged();
}

// MARK: - Keeping the index in step

bool CaptureSearch::sameText(const QString& a, const QString& b)
{
    // The index shares the capture's strings: one not replaced since is the very same data.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool CaptureSearch::indexedAsIs(const Document& document, const Capture& capture)
{
    if (!sameText(document.title, capture.title) || document.results.size() != capture.results.size()) return false;
    return std::equal(document.results.begin(), document.results.end(), capture.results.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first && sameText(a.second, b.second); });
}

void CaptureSearch::sync()
{
    ++m_generation;
    for (const Capture& capture : m_captures()) {
        const auto found = m_slots.constFind(capture.id);
        if (found != m_slots.cend()) {
            const std::uint32_t slot = *found;
            if (m_documents[slot].seen == m_generation) continue; // the same id twice: indexed once
            if (indexedAsIs(m_documents[slot], capture)) {
                m_documents[slot].seen = m_generation;
                continue;
            }
            remove(slot);
        }
        std::uint32_t slot;
        if (m_freeSlots.empty()) {
            slot = std::uint32_t(m_documents.size());
            m_documents.emplace_back();
        } else {
            slot = m_freeSlots.back();
            m_freeSlots.pop_back();
        }
        add(slot, capture);
    }
    for (std::uint32_t slot = 0; slot < m_documents.size(); ++slot)
        if (m_documents[slot].live && m_documents[slot].seen != m_generation) remove(slot);
}

void CaptureSearch::add(std::uint32_t slot, const Capture& capture)
{
    // Each text folded whole, its words then seen as views into it: no string per word.
    std::vector<QString> folded;
    folded.reserve(capture.results.size() + 1);
    std::unordered_map<std::u16string_view, std::uint32_t> weights;
    const auto count = [&](const QString& text, std::uint32_t weight) {
        const QString& f = folded.emplace_back(foldTextForSearch(text));
        forEachSearchWord(f, [&](qsizetype start, qsizetype length) {
            const QStringView word = cutSearchWord(QStringView(f).mid(start, length));
            weights[std::u16string_view(word.utf16(), size_t(word.size()))] += weight;
        });
    };
    count(capture.title, kTitleWeight);
    for (const auto& [task, text] : capture.results) count(text, 1);

    Document& document = m_documents[slot];
    document = Document{capture.id, capture.title, capture.results, {}, true, m_generation};
    document.terms.reserve(weights.size());
    for (const auto& [word, weight] : weights) {
        // Looked up through a string over the folded text's own units; a term not yet known
        // gets a string of its own.
        const QString view = QString::fromRawData(reinterpret_cast<const QChar*>(word.data()), qsizetype(word.size()));
        auto term = m_index.find(view);
        if (term == m_index.end()) term = m_index.emplace(QString(view.data(), view.size()), Postings()).first;
        term->second.emplace_back(slot, weight);
        document.terms.push_back(term);
    }
    m_slots.insert(capture.id, slot);
}

void CaptureSearch::remove(std::uint32_t slot)
{
    Document& document = m_documents[slot];
    for (const Terms::iterator& term : document.terms) {
        Postings& postings = term->second;
        const auto at = std::find_if(postings.begin(), postings.end(), [&](const auto& p) { return p.first == slot; });
        if (at != postings.end()) {
            *at = postings.back();
            postings.pop_back();
        }
        if (postings.empty()) m_index.erase(term);
    }
    m_slots.remove(document.id);
    document = Document{};
    m_freeSlots.push_back(slot);
}

// MARK: - Ranking

std::vector<QUuid> CaptureSearch::rank(const std::vector<QString>& terms) const
{
    const std::vector<Capture>& captures = m_captures();
    std::vector<QUuid> found;
    if (terms.empty()) {
        found.reserve(captures.size());
        for (const Capture& capture : captures) found.push_back(capture.id);
        return found;
    }
    // Per document: how many of the terms so far it holds (it stays in the running only while
    // it held every earlier one), and its score.
    std::vector<std::uint32_t> held(m_documents.size(), 0);
    std::vector<float> score(m_documents.size(), 0.0f);
    const auto documents = float(m_slots.size());
    for (std::uint32_t i = 0; i < terms.size(); ++i) {
        const QString& term = terms[i];
        bool any = false;
        for (auto it = m_index.lower_bound(term); it != m_index.end() && it->first.startsWith(term); ++it) {
            const float rarity = std::log(1.0f + documents / float(it->second.size()));
            const float whole = it->first.size() == term.size() ? kWholeWordFactor : 1.0f;
            for (const auto& [slot, weight] : it->second) {
                if (held[slot] != i && held[slot] != i + 1) continue;
                held[slot] = i + 1;
                score[slot] += rarity * whole * (1.0f + std::log(float(weight)));
                any = true;
            }
        }
        // No capture holds this word and all before it: none can hold them all.
        if (!any) return {};
    }

    std::vector<std::pair<float, QUuid>> ranked;
    for (const Capture& capture : captures) {
        const auto slot = m_slots.constFind(capture.id);
        if (slot != m_slots.cend() && held[*slot] == terms.size()) ranked.emplace_back(score[*slot], capture.id);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    found.reserve(ranked.size());
    for (const auto& [s, id] : ranked) found.push_back(id);
    return found;
}

std::size_t CaptureSearch::indexBytes() const
{
    // A map node holds its key, its value and three links and a colour beside them.
    constexpr std::size_t kNode = sizeof(Terms::value_type) + 4 * sizeof(void*);
    std::size_t bytes = sizeof(*this);
    for (const auto& [term, postings] : m_index)
        bytes += kNode + std::size_t(term.capacity()) * sizeof(QChar) + postings.capacity() * sizeof(Postings::value_type);
    for (const Document& document : m_documents) {
        // The title and results are the captures' own strings, shared, not the index's.
        bytes += sizeof(Document) + document.terms.capacity() * sizeof(Terms::iterator)
            + document.results.size() * (sizeof(std::pair<const QString, QString>) + 4 * sizeof(void*));
    }
    bytes += m_freeSlots.capacity() * sizeof(std::uint32_t);
    bytes += std::size_t(m_slots.capacity()) * (sizeof(QUuid) + sizeof(std::uint32_t) + sizeof(void*));
    return bytes;
}

} // namespace quillon::app
