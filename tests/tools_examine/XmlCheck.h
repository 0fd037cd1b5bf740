// A strict reader of the XML that kvd plot writes: it refuses anything that is not well-formed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace examinetest {

struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;  // values with their entities resolved
    std::string text;                               // the character data directly inside, resolved
    std::vector<std::unique_ptr<XmlElement>> children;

    // Every element below this one (itself included) with the name, in document order.
    std::vector<const XmlElement*> All(const std::string& elementName) const;
};

// The root element of a well-formed document, or null with the reason in error: unbalanced or
// crossed tags, unquoted or repeated attributes, a bare '<' or '&', an unknown entity, content
// after the root, or characters XML 1.0 does not allow.
std::unique_ptr<XmlElement> ParseXml(const std::string& document, std::string& error);

}  // namespace examinetest
