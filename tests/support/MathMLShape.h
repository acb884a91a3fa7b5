#pragma once
// A reader of presentation MathML for tests: libxml2 takes the text as XML (so it must be
// well-formed), and every element is checked against the shape MathML prescribes: known
// elements in the MathML namespace, the right number of children where the number is fixed,
// text only in token elements, rows only in tables and cells only in rows.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <set>
#include <string>

namespace quillon::test {

inline constexpr const char* kMathMLNamespace = "http://www.w3.org/1998/Math/MathML";

inline int elementChildren(const xmlNode* node)
{
    int count = 0;
    for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) ++count;
    return count;
}

inline bool hasText(const xmlNode* node)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE || !child->content) continue;
        for (const xmlChar* c = child->content; *c; ++c)
            if (!std::strchr(" \t\r\n", *c)) return true;
    }
    return false;
}

// The first problem of a MathML element and everything below it, or "" when there is none.
inline std::string mathMLElementProblem(const xmlNode* node)
{
    static const std::set<std::string> tokens = {"mi", "mn", "mo", "mtext", "annotation", "ms"};
    static const std::set<std::string> layout = {"math", "mrow", "mfrac", "msqrt", "mroot", "msub", "msup",
                                                 "msubsup", "munder", "mover", "munderover", "mtable", "mtr",
                                                 "mtd", "semantics", "mspace", "mstyle", "mpadded", "mphantom",
                                                 "menclose", "merror"};
    const std::string name = reinterpret_cast<const char*>(node->name);
    if (!node->ns || std::strcmp(reinterpret_cast<const char*>(node->ns->href), kMathMLNamespace) != 0)
        return "<" + name + "> is not in the MathML namespace";
    if (!tokens.count(name) && !layout.count(name)) return "unknown element <" + name + ">";
    const int children = elementChildren(node);
    auto want = [&](int n) -> std::string {
        return children == n ? "" : "<" + name + "> has " + std::to_string(children) + " children, not " + std::to_string(n);
    };
    std::string problem;
    if (name == "mfrac" || name == "mroot" || name == "msub" || name == "msup" || name == "munder" || name == "mover")
        problem = want(2);
    else if (name == "msubsup" || name == "munderover")
        problem = want(3);
    else if (name == "semantics")
        problem = children == 2 ? "" : "<semantics> needs a formula and its annotation";
    else if (tokens.count(name))
        problem = want(0);
    else if (name == "mspace")
        problem = want(0) + (hasText(node) ? "<mspace> holds text" : "");
    else if (hasText(node))
        problem = "<" + name + "> holds text outside a token element";
    if (!problem.empty()) return problem;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string childName = reinterpret_cast<const char*>(child->name);
        if (name == "mtable" && childName != "mtr") return "<mtable> holds <" + childName + ">";
        if (name == "mtr" && childName != "mtd") return "<mtr> holds <" + childName + ">";
        if (childName == "mtr" && name != "mtable") return "<mtr> outside a table";
        if (childName == "mtd" && name != "mtr") return "<mtd> outside a row";
        if (childName == "math") return "<math> inside <math>";
        if (std::string inner = mathMLElementProblem(child); !inner.empty()) return inner;
    }
    return "";
}

// Reads text that should be one <math> document; "" when it is well-formed and shaped right.
inline std::string mathMLShapeProblem(const std::string& xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "formula.xml", "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) return "not well-formed XML";
    const xmlNode* root = xmlDocGetRootElement(doc);
    std::string problem = !root || std::strcmp(reinterpret_cast<const char*>(root->name), "math") != 0
        ? "the root is not <math>"
        : mathMLElementProblem(root);
    xmlFreeDoc(doc);
    return problem;
}

} // namespace quillon::test
