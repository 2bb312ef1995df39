/*
 * Maps element names to tag numbers, and tag numbers back to names and path segments, from one
 * array indexed by tag. Two of the accessors index that array directly, while name look-ups go
 * through a hash table derived from it during static initialisation. Both directions rest on the
 * row order, so a row must stay at the position that its enumerator has in XmlTag.
 */
#include "model/parser/xml_tags.h"

#include <array>
#include <unordered_map>

namespace QUILL {

namespace {

struct TagEntry
{
    std::string_view name;
    // Left empty for plot, series and the nameless rows, which lie past XML_TAG_LAST_WITH_SEGMENT.
    XmlPathSegment segment;
};

// Indexed by tag; the chart elements lsc and yloccoord are written under other
// names in paths.
constexpr std::array<TagEntry, XML_TAG_COUNT> tagEntries = {{
    {"nta", {"/nta", false}},
    {"project", {"/project", false}},
    {"imports", {"/imports", false}},
    {"declaration", {"/declaration", false}},
    {"template", {"/template[", true}},
    {"instantiation", {"/instantiation", false}},
    {"system", {"/system", false}},
    {"name", {"/name", false}},
    {"parameter", {"/parameter", false}},
    {"location", {"/location[", true}},
    {"init", {"/init", false}},
    {"transition", {"/transition[", true}},
    {"urgent", {"/urgent", false}},
    {"committed", {"/committed", false}},
    {"branchpoint", {"/branchpoint[", true}},
    {"source", {"/source", false}},
    {"target", {"/target", false}},
    {"label", {"/label[", true}},
    {"nail", {"/nail[", true}},
    {"lsc", {"/lscTemplate[", true}},
    {"type", {"/type", false}},
    {"mode", {"/mode", false}},
    {"yloccoord", {"/ylocoord[", true}},
    {"lsclocation", {"/lsclocation", false}},
    {"prechart", {"/prechart", false}},
    {"instance", {"/instance[", true}},
    {"temperature", {"/temperature[", true}},
    {"message", {"/message[", true}},
    {"condition", {"/condition[", true}},
    {"update", {"/update[", true}},
    {"anchor", {"/anchor[", true}},
    {"queries", {"/queries", false}},
    {"query", {"/query[", true}},
    {"formula", {"/formula", false}},
    {"comment", {"/comment", false}},
    {"option", {"/option", false}},
    {"resource", {"/resource", false}},
    {"expect", {"/expect", false}},
    {"result", {"/result", false}},
    {"details", {"/details", false}},
    {"samples", {"/samples", false}},
    {"plot", {}},
    {{}, {}},
    {"series", {}},
    {{}, {}},
    {{}, {}},
}};

using TagTable = std::unordered_map<std::string_view, XmlTag>;

TagTable xmlTagTableInit()
{
    TagTable table;
    // The row index becomes the tag: template at index 4 yields XML_TEMPLATE. Nameless rows such
    // as 42 are passed over, so an empty local name is not found and counts as unrecognised.
    for (std::size_t tag = 0; tag < tagEntries.size(); ++tag)
        if (!tagEntries[tag].name.empty())
            table.emplace(tagEntries[tag].name, static_cast<XmlTag>(tag));
    return table;
}

// Built before main and only read afterwards.
const TagTable tagTable = xmlTagTableInit();

}  // namespace

XmlTag xmlTagOf(std::string_view localName)
{
    const auto it = tagTable.find(localName);
    return it == tagTable.end() ? XML_UNRECOGNISED : it->second;
}

// The index is not checked, so the tag must be below XML_TAG_COUNT.
XmlPathSegment xmlPathSegment(XmlTag tag) { return tagEntries[tag].segment; }

std::string_view xmlTagName(XmlTag tag) { return tagEntries[tag].name; }

}  // namespace QUILL
