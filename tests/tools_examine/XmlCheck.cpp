// The well-formedness reader: a recursive descent over elements, attributes, text and entities.
#include "tests/tools_examine/XmlCheck.h"

#include <cctype>
#include <cstdlib>

namespace examinetest {
namespace {

// Checks and reads a document in one forward pass over a single cursor, at, which never moves past
// the end of the text. Document skips what may surround the root and calls Element, which reads a
// tag's name and attributes, then alternates between text, comments and child elements, calling
// itself once per nesting level. A failing step stores its reason in problem and returns false or
// null; callers pass that up without moving the cursor, so Fail can add the byte where reading
// stopped. The text is held by reference and has to outlive the reader, while the returned tree
// owns copies.
class Reader {
public:
    explicit Reader(const std::string& text) : text(text) {}

    std::unique_ptr<XmlElement> Document(std::string& error) {
        SkipSpace();
        if (Starts("<?xml")) {
            const std::size_t end = text.find("?>", at);
            if (end == std::string::npos) {
                return Fail(error, "unterminated XML declaration");
            }
            at = end + 2;
        }
        // Only space and comments are passed over here. A DOCTYPE stays in place, and Element
        // refuses it because '!' cannot start a name.
        SkipMisc();
        std::unique_ptr<XmlElement> root = Element();
        if (root == nullptr) {
            return Fail(error, problem);
        }
        SkipMisc();
        // A second root or stray text leaves the cursor short of the end, which is the only sign
        // of it.
        if (at != text.size()) {
            return Fail(error, "content after the root element");
        }
        return root;
    }

private:
    std::unique_ptr<XmlElement> Fail(std::string& error, const std::string& why) {
        error = why + " near byte " + std::to_string(at);
        return nullptr;
    }
    // Returns false so that a caller can record the reason and give up in one statement. The first
    // reason is kept, as it is the one nearest the cause.
    bool Problem(const std::string& why) {
        if (problem.empty()) {
            problem = why;
        }
        return false;
    }
    bool Starts(const char* prefix) const {
        // At the end of the text this compares an empty rest and gives false, so callers need no
        // bounds check of their own. It relies on the cursor not exceeding the size, since compare
        // throws beyond that.
        return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
    }
    void SkipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
    }
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (Starts("<!--")) {
                const std::size_t end = text.find("-->", at);
                at = end == std::string::npos ? text.size() : end + 3;
                continue;
            }
            return;
        }
    }
    // The cast matters because isalpha is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    static bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
    static bool NameChar(char c) {
        return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    }
    bool Name(std::string& name) {
        if (at >= text.size() || !NameStart(text[at])) {
            return Problem("a name expected");
        }
        const std::size_t start = at;
        while (at < text.size() && NameChar(text[at])) {
            ++at;
        }
        name = text.substr(start, at - start);
        return true;
    }
    // Character data up to the next '<' (or the closing quote), entities resolved.
    bool CharacterData(char stop, std::string& out) {
        // Stops at '<' whatever the stop character is, and at the end of the text, and returns
        // true for each. The caller has to look at what it stopped on. Text is appended to out,
        // not assigned.
        while (at < text.size() && text[at] != stop && text[at] != '<') {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                return Problem("a control character");
            }
            if (c != '&') {
                out += text[at++];
                continue;
            }
            // For "&lt;" at byte 0 the semicolon is at 3, the entity is "lt", and the cursor goes
            // on at 4. In "a & b; c" the entity would be " b", refused as unknown.
            const std::size_t end = text.find(';', at);
            if (end == std::string::npos) {
                return Problem("a bare '&'");
            }
            const std::string entity = text.substr(at + 1, end - at - 1);
            static const std::map<std::string, char> kNamed = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            if (const auto named = kNamed.find(entity); named != kNamed.end()) {
                out += named->second;
            } else if (entity.size() > 1 && entity[0] == '#') {
                char* rest = nullptr;
                const bool hex = entity[1] == 'x';
                // "#65" is read from its second character in base 10, "#x41" from its third in
                // base 16; both give 65. A missing number such as "#x" yields 0 and is refused
                // with the negative ones.
                const long code = std::strtol(entity.c_str() + (hex ? 2 : 1), &rest, hex ? 16 : 10);
                if (*rest != '\0' || code <= 0) {
                    return Problem("a bad character reference");
                }
                // A numeric reference is checked but not decoded: whatever its code, one '?'
                // stands in the text.
                out += '?';
            } else {
                return Problem("an unknown entity &" + entity + ";");
            }
            at = end + 1;
        }
        return true;
    }
    bool Attributes(XmlElement& element) {
        for (;;) {
            const std::size_t before = at;
            SkipSpace();
            if (at >= text.size()) {
                return Problem("unterminated tag");
            }
            // The tag's end is tested before the separator, because "<a>" has no space after its
            // name and is still complete.
            if (text[at] == '>' || Starts("/>")) {
                return true;
            }
            // No space was skipped, so two attributes touch, as in a="1"b="2".
            if (at == before) {
                return Problem("attributes must be separated by space");
            }
            std::string name;
            if (!Name(name)) {
                return false;
            }
            SkipSpace();
            if (at >= text.size() || text[at] != '=') {
                return Problem("'=' expected after attribute " + name);
            }
            ++at;
            SkipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
                return Problem("unquoted value of attribute " + name);
            }
            const char quote = text[at++];
            std::string value;
            if (!CharacterData(quote, value)) {
                return false;
            }
            // CharacterData may have stopped short of the quote, so the closing quote is confirmed
            // before it is stepped over.
            if (at >= text.size() || text[at] != quote) {
                return Problem("'<' inside the value of attribute " + name);
            }
            ++at;
            // emplace leaves an existing entry alone and reports false, which is how a repeat is
            // noticed.
            if (!element.attributes.emplace(name, value).second) {
                return Problem("repeated attribute " + name);
            }
        }
    }
    std::unique_ptr<XmlElement> Element() {
        if (at >= text.size() || text[at] != '<') {
            Problem("'<' expected");
            return nullptr;
        }
        ++at;
        auto element = std::make_unique<XmlElement>();
        if (!Name(element->name) || !Attributes(*element)) {
            return nullptr;
        }
        if (Starts("/>")) {
            at += 2;
            return element;
        }
        // Attributes returned true and "/>" is ruled out, so the cursor is on '>'.
        ++at;
        for (;;) {
            // Called again after each child and comment, so "a<b/>c" leaves "ac" as the element's
            // text.
            if (!CharacterData('<', element->text)) {
                return nullptr;
            }
            if (at >= text.size()) {
                Problem("element " + element->name + " is not closed");
                return nullptr;
            }
            // Comments and closing tags are tried before a child, since Element would refuse the
            // '!' or '/' as the start of a name.
            if (Starts("<!--")) {
                const std::size_t end = text.find("-->", at);
                if (end == std::string::npos) {
                    Problem("unterminated comment");
                    return nullptr;
                }
                at = end + 3;
                continue;
            }
            if (Starts("</")) {
                at += 2;
                std::string name;
                if (!Name(name)) {
                    return nullptr;
                }
                SkipSpace();
                // In "<a><b></a>" the innermost open element is b, so the name a does not match
                // and the crossing is found here.
                if (name != element->name || at >= text.size() || text[at] != '>') {
                    Problem("</" + name + "> closes <" + element->name + ">");
                    return nullptr;
                }
                ++at;
                return element;
            }
            std::unique_ptr<XmlElement> child = Element();
            if (child == nullptr) {
                return nullptr;
            }
            element->children.push_back(std::move(child));
        }
    }

    const std::string& text;
    std::size_t at = 0;
    std::string problem;
};

// Adds an element before going into its children, which gives document order. The pointers refer
// into the tree and are valid only while its root is kept alive.
void Collect(const XmlElement& element, const std::string& name, std::vector<const XmlElement*>& found) {
    if (element.name == name) {
        found.push_back(&element);
    }
    for (const auto& child : element.children) {
        Collect(*child, name, found);
    }
}

}  // namespace

std::vector<const XmlElement*> XmlElement::All(const std::string& elementName) const {
    std::vector<const XmlElement*> found;
    Collect(*this, elementName, found);
    return found;
}

std::unique_ptr<XmlElement> ParseXml(const std::string& document, std::string& error) {
    Reader reader(document);
    return reader.Document(error);
}

}  // namespace examinetest
