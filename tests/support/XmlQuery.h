#pragma once
// An XML document read by libxml2 with XPath queries over it, for tests of the HTML, MathML and
// OpenDocument text others read. Prefixes: h (XHTML), m (MathML) and OpenDocument's office,
// text, table, draw with xlink.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

class XmlQuery {
public:
    explicit XmlQuery(const std::string& xml)
        : m_doc(xmlReadMemory(xml.data(), int(xml.size()), "document.xml", "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE))
    {
    }
    ~XmlQuery() { xmlFreeDoc(m_doc); }
    XmlQuery(const XmlQuery&) = delete;
    XmlQuery& operator=(const XmlQuery&) = delete;

    // Whether the text was well-formed XML.
    bool read() const { return m_doc != nullptr; }

    // The text content of every node the query finds, in document order.
    std::vector<std::string> texts(const char* query) const
    {
        std::vector<std::string> out;
        if (!m_doc) return out;
        xmlXPathContextPtr context = xmlXPathNewContext(m_doc);
        const std::pair<const char*, const char*> namespaces[] = {
            {"h", "http://www.w3.org/1999/xhtml"},
            {"m", "http://www.w3.org/1998/Math/MathML"},
            {"office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"},
            {"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
            {"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
            {"draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"},
            {"xlink", "http://www.w3.org/1999/xlink"},
        };
        for (const auto& [prefix, uri] : namespaces)
            xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(prefix), reinterpret_cast<const xmlChar*>(uri));
        xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query), context);
        if (found && found->nodesetval) {
            for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
                xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                xmlFree(text);
            }
        }
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        return out;
    }

private:
    xmlDocPtr m_doc;
};

} // namespace quillon::test
