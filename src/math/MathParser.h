#pragma once
// Turns a LaTeX math string into a MathNode tree. Never fails: every input yields a tree.

#include "math/MathNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::math {

class MathParser {
public:
    // Past this many nested arguments, groups and scripts, content is kept as plain text,
    // so hostile input cannot exhaust the stack while parsing, laying out or destroying the tree.
    static constexpr int kMaxNesting = 48;

    explicit MathParser(std::u16string_view latex);

    MathNode parse();

    // What `parse` met that LaTeX itself rejects (unbalanced braces, a stray "$", "&" outside an
    // alignment, an environment that is not closed, ...), in the order met; the tree is the same
    // either way. Filled by `parse`.
    const std::vector<std::u16string>& errors() const { return m_errors; }
    // Command names that none of the tables knows, shown as upright text, in the order met.
    const std::vector<std::u16string>& unknownCommands() const { return m_unknownCommands; }
    // Environment names the typesetter does not know, set as an alignment, in the order met.
    const std::vector<std::u16string>& unknownEnvironments() const { return m_unknownEnvironments; }

    // The alphabet an old-style font switch (\rm, \bf, \cal, ...) puts letters in, up to the
    // end of the enclosing group.
    enum class Font : std::uint8_t { none, roman, bold, italic, sansSerif, typewriter, script, fraktur,
                                     blackboard, boldSymbol };

private:
    enum class TokenType : std::uint8_t { command, character, open, close, sup, sub, amp };
    // What a command token does to the readers, decided once while tokenizing.
    enum class Role : std::uint8_t { none, endsList, infix, limits };
    struct Token {
        TokenType type;
        bool starred = false;    // a command written with a star (\operatorname*)
        Role role = Role::none;
        std::uint32_t begin = 0; // text of a command name or a character, in m_source
        std::uint32_t length = 0;
    };
    using Row = std::vector<MathNode>;
    using NodeList = std::vector<MathNode>;
    class NestingGuard;
    class FontScope;
    struct StructuralRow;

    void tokenize();
    std::u16string_view text(const Token& token) const;
    const Token* peek() const;
    bool peekCommand(std::u16string_view name) const;
    bool peekCharacter(std::u16string_view ch) const;
    bool atListEnd() const;

    // Rows up to the end of the input or an \end; with stopAtClose, up to a closing brace too
    // (which is consumed). Each \hline records the index of the row it stands above.
    std::vector<Row> parseRows(bool stopAtClose = false, std::vector<bool>* hlines = nullptr);
    NodeList parseList();
    struct InfixFraction {
        bool rule = true;
        Delimiter left;
        Delimiter right;
    };
    static Role roleOf(std::u16string_view name);
    static const StructuralRow* findStructural(std::u16string_view name);
    static bool isTextCommand(std::u16string_view name);
    const StructuralRow* peekInfix() const;
    InfixFraction readInfix(const StructuralRow& row);
    static MathNode makeFraction(const InfixFraction& form, MathNode numerator, MathNode denominator);
    std::optional<MathNode> parseScripted();
    MathNode attachScripts(MathNode base);
    std::optional<MathNode> parseAtom();
    MathNode parseScriptArgument();
    MathNode parseArgument();
    std::u16string readRawGroup(bool keepSpaces = false);
    bool spaceBefore(std::size_t tokenIndex) const;
    static bool keepsSpaces(std::u16string_view command);
    std::optional<MathNode> parseCommand(std::u16string_view name, bool starred = false);
    std::optional<MathNode> parseStructural(const StructuralRow& row, bool starred);
    MathNode parseTextArgument(GlyphStyle style, bool keepSpaces);
    MathNode parseFontArgument(Font font, GlyphStyle plainStyle, bool alphabetForPlain);
    bool argumentIsPlainText(bool commandsArePlain = false) const;
    std::optional<MathNode> parseOptionalBracket();
    std::u16string readOptionalBracketText();
    double readDimension(bool mathUnits);
    MathNode parseNegated();
    MathNode parseSideset();
    MathNode parseGenfrac();
    MathNode withFont(MathNode atom) const;
    void noteUnknownCommand(std::u16string_view name);
    std::optional<MathNode> parseSymbolCommand(std::u16string_view name) const;
    MathNode parseSqrt();
    MathNode parseFenced();
    Delimiter parseDelimiter();
    MathNode parseEnvironment(const std::u16string& written);
    std::optional<MathNode> parseFlat();
    MathNode bracedList();
    MathNode atomForCharacter(std::u16string_view ch);

    void reportError(std::u16string description);
    bool ampersandAllowed() const;

    std::u16string m_source;
    std::vector<Token> m_tokens;
    std::vector<std::u16string> m_errors;
    std::vector<std::u16string> m_unknownCommands;
    std::vector<std::u16string> m_unknownEnvironments;
    std::vector<std::u16string> m_environments; // names of the open environments, innermost last
    std::size_t m_index = 0; // next unread token; only moves forward
    int m_depth = 0;
    Font m_font = Font::none;
    std::vector<bool>* m_hlines = nullptr; // rules of the innermost table being read
    std::size_t m_rowIndex = 0;             // the row of that table being read
    int m_textMath = 0;                      // inside $...$ within a text argument
};

// Parses with a fresh parser.
MathNode parseMath(std::u16string_view latex);

} // namespace quillon::math
