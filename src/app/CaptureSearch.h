#pragma once
// Finding captures by their text: the title and every stored result, words folded for the user's
// language, each typed word a prefix. An inverted index in memory, built from the captures the
// first time it is asked and kept in step with them after; it is never stored, so it cannot
// drift from the library file, the one record.

#include "app/Capture.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace quillon::app {

class CaptureSearch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY queryChanged)

public:
    // The captures searched, newest first; read again whenever they may have changed.
    using Source = std::function<const std::vector<Capture>&()>;

    explicit CaptureSearch(Source captures, QObject* parent = nullptr);

    // What the user typed; the matches follow it at once.
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    // Whether the query holds a word: without one every capture is shown.
    bool isActive() const { return !m_terms.empty(); }
    // The folded words of the query, for marking them where a result is shown.
    const std::vector<QString>& terms() const { return m_terms; }
    // The captures that hold every word of the query, best first; empty while not active.
    const std::vector<QUuid>& matches() const { return m_matches; }

    // The captures that hold every word of `query`, best first: more and rarer words, and words
    // in the title, rank higher; ties keep the library's order. Every capture, in the library's
    // order, when the query holds no word.
    std::vector<QUuid> find(QStringView query);

    // The captures changed: the index follows when it exists, and the matches with it.
    void capturesChanged();
    // Forgets the index; the next search builds it anew from the captures.
    void dropIndex();
    bool hasIndex() const { return m_built; }
    // What the index holds in memory, in bytes (containers and their strings, estimated).
    std::size_t indexBytes() const;

signals:
    void queryChanged();
    // matches() changed, or the search began or ended.
    void matchesChanged();

private:
    using Postings = std::vector<std::pair<std::uint32_t, std::uint32_t>>; // document, weight
    using Terms = std::map<QString, Postings>;

    // One capture in the index: what it was indexed from (sharing the capture's strings, so a
    // change shows as a new string) and the terms it is listed under.
    struct Document {
        QUuid id;
        QString title;
        std::map<QString, QString> results;
        std::vector<Terms::iterator> terms;
        bool live = false;
        std::uint32_t seen = 0;
    };

    void sync();
    void add(std::uint32_t slot, const Capture& capture);
    void remove(std::uint32_t slot);
    static bool sameText(const QString& a, const QString& b);
    static bool indexedAsIs(const Document& document, const Capture& capture);
    std::vector<QUuid> rank(const std::vector<QString>& terms) const;
    void updateMatches(bool shownChanged);

    Source m_captures;
    QString m_query;
    std::vector<QString> m_terms;
    std::vector<QUuid> m_matches;

    bool m_built = false;
    std::uint32_t m_generation = 0;
    Terms m_index;
    std::vector<Document> m_documents;
    std::vector<std::uint32_t> m_freeSlots;
    QHash<QUuid, std::uint32_t> m_slots;
};

} // namespace quillon::app
