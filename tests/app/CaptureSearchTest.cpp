// Finding captures by their text: what a query finds in a small library (folding, prefixes,
// numbers, LaTeX, German, Russian), how it ranks, what bad input does, and the index kept in step
// with a real workspace through recognition, Recognize Again, removal and undo.

#include "app/CaptureImport.h"
#include "app/CaptureSearch.h"
#include "app/SearchText.h"
#include "app/Workspace.h"
#include "AppTestSupport.h"
#include "modelkit/ModelRegistry.h"
#include "TextPage.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <functional>

using namespace quillon;
using namespace quillon::app;

namespace {

Capture captureWith(const QString& title, std::map<QString, QString> results = {})
{
    Capture c = makeCapture(title, QStringLiteral("detail"), QStringLiteral("/nowhere/%1.png").arg(title));
    c.results = std::move(results);
    return c;
}

// The titles of the captures found, in the order found.
std::vector<QString> titlesFound(CaptureSearch& search, const std::vector<Capture>& captures, const QString& query)
{
    std::vector<QString> titles;
    for (const QUuid& id : search.find(query)) {
        const auto c = std::find_if(captures.begin(), captures.end(), [&](const Capture& x) { return x.id == id; });
        titles.push_back(c == captures.end() ? QStringLiteral("?") : c->title);
    }
    return titles;
}

std::vector<QString> sorted(std::vector<QString> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A small library with the kinds of text users keep: a German letter, a report with a table,
// a formula, Russian prose, a chart and a capture not yet recognized.
std::vector<Capture> smallLibrary()
{
    return {
        captureWith(QStringLiteral("Letter"),
                    {{QStringLiteral("ocr"), QStringLiteral("Sehr geehrter Herr Müller,\n\nIhre Lieferung an die Straße der "
                                                            "Einheit 12 ist unterwegs.")}}),
        captureWith(QStringLiteral("Quarterly report"),
                    {{QStringLiteral("ocr"), QStringLiteral("# Quarterly Demand Report\n\nDemand rose to 48.2 units; the forecast holds.")},
                     {QStringLiteral("table"), QStringLiteral("| Region | Units |\n|---|---|\n| North | 48.2 |")}}),
        captureWith(QStringLiteral("Formula"), {{QStringLiteral("formula"), QStringLiteral("$$\\frac{a}{b} + \\sqrt{x_1}$$")}}),
        captureWith(QStringLiteral("Notes"), {{QStringLiteral("ocr"), QStringLiteral("A fraction of the 482 items, 4.82 each.")}}),
        captureWith(QStringLiteral("Moscow"), {{QStringLiteral("ocr"), QStringLiteral("Отчёт о продажах в Москве.")}}),
        captureWith(QStringLiteral("Sales chart"), {{QStringLiteral("chart"), QStringLiteral("Invoice totals by month")}}),
        captureWith(QStringLiteral("Unread")),
    };
}

struct QueryCase {
    const char* query;
    std::vector<QString> found; // as a set
};

void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << '"' << c.query << '"';
}

// A test name that stays the same from run to run: the row's place and the ASCII of its query.
std::string queryCaseName(const ::testing::TestParamInfo<QueryCase>& info)
{
    std::string name = std::to_string(info.index);
    for (const char* c = info.param.query; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) && static_cast<unsigned char>(*c) < 0x80) name += *c;
    return name;
}

class CaptureSearchQueries : public ::testing::TestWithParam<QueryCase> {};

} // namespace

TEST_P(CaptureSearchQueries, FindExactlyTheCapturesHoldingEveryWord)
{
    const std::vector<Capture> library = smallLibrary();
    CaptureSearch search([&]() -> const std::vector<Capture>& { return library; });
    const QueryCase& c = GetParam();
    EXPECT_EQ(sorted(titlesFound(search, library, QString::fromUtf8(c.query))), sorted(c.found)) << c.query;
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureSearchQueries, ::testing::Values(
    // Case and accents folded; ß and ẞ are ss.
    QueryCase{"muller", {"Letter"}},
    QueryCase{"MÜLLER", {"Letter"}},
    QueryCase{"strasse", {"Letter"}},
    QueryCase{"STRAẞE einheit", {"Letter"}},
    QueryCase{"straße", {"Letter"}},
    // Every word typed is also the start of a longer one, and every word must be there.
    QueryCase{"quart dem", {"Quarterly report"}},
    QueryCase{"demand muller", {}},
    QueryCase{"geehr", {"Letter"}},
    // Numbers as written: 48.2 is not 482 or 4.82; 48 begins both 48.2 and 482.
    QueryCase{"48.2", {"Quarterly report"}},
    QueryCase{"48", {"Quarterly report", "Notes"}},
    QueryCase{"4.82", {"Notes"}},
    // LaTeX commands as written: \frac is not the word "fraction", and "frac" is not \frac.
    QueryCase{"\\frac", {"Formula"}},
    QueryCase{"\\fr", {"Formula"}},
    QueryCase{"frac", {"Notes"}},
    QueryCase{"\\sqrt x", {"Formula"}},
    // Russian stays Cyrillic; ё is found as е.
    QueryCase{"москве", {"Moscow"}},
    QueryCase{"ОТЧЕТ", {"Moscow"}},
    QueryCase{"moskve", {}},
    // Every task's result and the title count.
    QueryCase{"north", {"Quarterly report"}},
    QueryCase{"invoice totals", {"Sales chart"}},
    QueryCase{"sales", {"Sales chart"}},
    QueryCase{"unread", {"Unread"}},
    QueryCase{"nothing-like-this", {}}),
    queryCaseName);

TEST(CaptureSearch, RanksTitleAndWholeWordsFirstAndKeepsTheLibraryOrderOnTies)
{
    const std::vector<Capture> library = {
        captureWith(QStringLiteral("Body"), {{QStringLiteral("ocr"), QStringLiteral("the forecast for spring")}}),
        captureWith(QStringLiteral("Forecast"), {{QStringLiteral("ocr"), QStringLiteral("spring")}}),
        captureWith(QStringLiteral("Longer"), {{QStringLiteral("ocr"), QStringLiteral("forecasting spring")}}),
        captureWith(QStringLiteral("Twin A"), {{QStringLiteral("ocr"), QStringLiteral("winter")}}),
        captureWith(QStringLiteral("Twin B"), {{QStringLiteral("ocr"), QStringLiteral("winter")}}),
    };
    CaptureSearch search([&]() -> const std::vector<Capture>& { return library; });
    EXPECT_EQ(titlesFound(search, library, QStringLiteral("forecast")),
              (std::vector<QString>{"Forecast", "Body", "Longer"}));
    EXPECT_EQ(titlesFound(search, library, QStringLiteral("winter")), (std::vector<QString>{"Twin A", "Twin B"}));
    // No word: every capture, in the library's order.
    EXPECT_EQ(titlesFound(search, library, QStringLiteral(" ")),
              (std::vector<QString>{"Body", "Forecast", "Longer", "Twin A", "Twin B"}));
}

TEST(CaptureSearch, WordsOfATextKeepTheirPlacesForMarking)
{
    const QString text = QStringLiteral("Herr Müller: \\frac{1}{2} = 0.5, 東京");
    const std::vector<SearchWord> words = searchWords(text);
    std::vector<QString> shown;
    std::vector<QString> folded;
    for (const SearchWord& w : words) {
        shown.push_back(text.mid(w.start, w.length));
        folded.push_back(w.folded);
    }
    EXPECT_EQ(shown, (std::vector<QString>{"Herr", "Müller", "\\frac", "1", "2", "0.5", "東", "京"}));
    EXPECT_EQ(folded, (std::vector<QString>{"herr", "muller", "\\frac", "1", "2", "0.5", "東", "京"}));
}

// Bad input is bounded and still answered right.
TEST(CaptureSearch, BadInputIsBoundedAndStillRight)
{
    const QString longWord(10000, QLatin1Char('x'));
    QString manyWords;
    for (int i = 0; manyWords.size() < 10000; ++i) manyWords += QStringLiteral("word%1 ").arg(i % 50);
    QString huge;
    huge.reserve(8 * 1024 * 1024 + 64);
    while (huge.size() < 8 * 1024 * 1024) huge += QStringLiteral("hay stack and straw, 12.5 \\alpha; ");
    huge += QStringLiteral("needle");

    struct Case {
        const char* name;
        QString query;
        std::vector<QString> found; // as a set
    };
    const std::vector<Capture> library = {
        captureWith(QStringLiteral("Long word"), {{QStringLiteral("ocr"), longWord}}),
        captureWith(QStringLiteral("Many words"), {{QStringLiteral("ocr"), manyWords}}),
        captureWith(QStringLiteral("Eight megabytes"), {{QStringLiteral("ocr"), huge}}),
        captureWith(QStringLiteral("Odd units"),
                    {{QStringLiteral("ocr"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b ") + QChar(0xDC00)
                                                 + QStringLiteral(" c\u0301\u0301")}}),
    };
    const std::vector<QString> all = {"Long word", "Many words", "Eight megabytes", "Odd units"};
    const std::vector<Case> cases = {
        {"a word of 10,000 letters", longWord, {"Long word"}},
        {"10,000 characters of words", manyWords, {"Many words"}},
        {"10,000 characters of one word unknown", QString(10000, QLatin1Char('q')), {}},
        {"regular-expression characters", QStringLiteral(".*+?[](){}|^$\\"), all},
        {"regular-expression characters around a word", QStringLiteral("(needle|straw)*"), {"Eight megabytes"}},
        {"only spaces", QString(500, QLatin1Char(' ')), all},
        {"only punctuation", QStringLiteral(".,;:!?-–—\"'«»"), all},
        {"only combining marks", QStringLiteral("\u0301\u0308"), all},
        {"the last word of 8 MB", QStringLiteral("needle"), {"Eight megabytes"}},
        {"a word of 8 MB with a number and a command", QStringLiteral("straw 12.5 \\alph"), {"Eight megabytes"}},
        {"a lone surrogate", QString(QChar(0xD800)), all},
        {"words beside lone surrogates", QStringLiteral("a b"), {"Odd units"}},
    };
    CaptureSearch search([&]() -> const std::vector<Capture>& { return library; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorted(titlesFound(search, library, c.query)), sorted(c.found));
    }
    // The 8 MB capture costs its distinct words, not its length.
    EXPECT_LT(search.indexBytes(), std::size_t(4 * 1024 * 1024));
}

namespace {

class CaptureSearchWorkspaceTest : public testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        // No model slot: the platform recognizer (Tesseract) reads every page.
        m_registry = std::make_unique<Tarnwick::ModelRegistry>(m_files.filePath(QStringLiteral("no-manifest.json")));
        m_workspace = std::make_unique<Workspace>(
            true, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    }

    void TearDown() override
    {
        m_workspace.reset();
        IsolatedFolders::TearDown();
    }

    QString page(const QString& name, const QString& text)
    {
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(writeTextPage(path, QSize(900, 240), QPoint(60, 150), text));
        return path;
    }

    QTemporaryDir m_files;
    std::unique_ptr<Tarnwick::ModelRegistry> m_registry;
    std::unique_ptr<Workspace> m_workspace;
};

} // namespace

TEST_F(CaptureSearchWorkspaceTest, TheMatchesFollowRecognitionRecognizeAgainRemovalAndUndo)
{
    Workspace& w = *m_workspace;
    CaptureSearch& search = *w.search();
    std::vector<Capture> made = makeCaptures({page(QStringLiteral("scan.png"), QStringLiteral("INVOICE 2024"))}, w.imageFolder());
    ASSERT_EQ(made.size(), 1u);
    const Capture c = made.front();
    w.addCaptures(made);
    int told = 0;
    QObject::connect(&search, &CaptureSearch::matchesChanged, [&] { ++told; });

    search.setQuery(QStringLiteral("invoice"));
    EXPECT_TRUE(search.isActive());
    EXPECT_TRUE(search.matches().empty()) << "not recognized yet";

    // A stored result is found at once.
    ASSERT_TRUE(QCoro::waitFor(w.recognize(c.id, OCRTask::document)).has_value());
    EXPECT_EQ(search.matches(), std::vector<QUuid>{c.id});
    EXPECT_GE(told, 1);

    // Recognize Again over a changed picture: the old words go, the new ones are found.
    ASSERT_TRUE(writeTextPage(c.imagePath, QSize(900, 240), QPoint(60, 150), QStringLiteral("RECEIPT 2025")));
    w.setSelectedID(c.id);
    QCoro::waitFor(w.recognizeSelected());
    ASSERT_TRUE(w.capture(c.id)->results.at(QStringLiteral("ocr")).contains(QStringLiteral("RECEIPT")));
    EXPECT_TRUE(search.matches().empty());
    search.setQuery(QStringLiteral("recei 2025"));
    EXPECT_EQ(search.matches(), std::vector<QUuid>{c.id});

    // An edited result is what is found.
    w.setEditedText(QStringLiteral("Quittung für Frau Weiß"));
    EXPECT_TRUE(search.matches().empty());
    search.setQuery(QStringLiteral("weiss"));
    EXPECT_EQ(search.matches(), std::vector<QUuid>{c.id});

    // Removed, it is not found; brought back by undo, it is again.
    w.removeCapturesUndoably({c.id});
    EXPECT_TRUE(search.matches().empty());
    w.undoRemoval();
    EXPECT_EQ(search.matches(), std::vector<QUuid>{c.id});

    // The index thrown away is built again from the captures with the same answer.
    search.dropIndex();
    EXPECT_FALSE(search.hasIndex());
    EXPECT_EQ(search.find(QStringLiteral("weiss")), std::vector<QUuid>{c.id});

    // Leaving the search shows every capture again.
    search.setQuery(QString());
    EXPECT_FALSE(search.isActive());

    // Another process's save: the next start (a new workspace on the same file) finds it too.
    m_workspace.reset();
    Workspace again(true, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    EXPECT_EQ(again.search()->find(QStringLiteral("frau weiß")), std::vector<QUuid>{c.id});

}
