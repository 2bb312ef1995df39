#ifndef ZORVEL_MODEL_PARSER_XML_TAGS_H
#define ZORVEL_MODEL_PARSER_XML_TAGS_H

#include <cstdint>
#include <string_view>

namespace QUILL {

/// The elements of the model XML format, by local name. The numbers order the
/// table: every tag up to `XML_TAG_LAST_WITH_SEGMENT` has a path segment.
enum XmlTag : uint8_t {
    XML_NTA = 0,
    XML_PROJECT = 1,
    XML_IMPORTS = 2,
    XML_DECLARATION = 3,
    XML_TEMPLATE = 4,
    XML_INSTANTIATION = 5,
    XML_SYSTEM = 6,
    XML_NAME = 7,
    XML_PARAMETER = 8,
    XML_LOCATION = 9,
    XML_INIT = 10,
    XML_TRANSITION = 11,
    XML_URGENT = 12,
    XML_COMMITTED = 13,
    XML_BRANCHPOINT = 14,
    XML_SOURCE = 15,
    XML_TARGET = 16,
    XML_LABEL = 17,
    XML_NAIL = 18,
    XML_LSC = 19,
    XML_TYPE = 20,
    XML_MODE = 21,
    XML_YLOCCOORD = 22,
    XML_LSCLOCATION = 23,
    XML_PRECHART = 24,
    XML_INSTANCE = 25,
    XML_TEMPERATURE = 26,
    XML_MESSAGE = 27,
    XML_CONDITION = 28,
    XML_UPDATE = 29,
    XML_ANCHOR = 30,
    XML_QUERIES = 31,
    XML_QUERY = 32,
    XML_FORMULA = 33,
    XML_COMMENT = 34,
    XML_OPTION = 35,
    XML_RESOURCE = 36,
    XML_EXPECT = 37,
    XML_RESULT = 38,
    XML_DETAILS = 39,
    XML_SAMPLES = 40,
    XML_PLOT = 41,
    XML_SERIES = 43,
    XML_UNRECOGNISED = 45,
};

inline constexpr uint8_t XML_TAG_LAST_WITH_SEGMENT = XML_SAMPLES;
inline constexpr std::size_t XML_TAG_COUNT = XML_UNRECOGNISED + 1;

/// The tag of a local name (exact, case-sensitive), `XML_UNRECOGNISED` for
/// any name outside the format. One hash look-up.
XmlTag xmlTagOf(std::string_view localName);

/// How an element with a segment is written in an element path.
struct XmlPathSegment
{
    std::string_view text;  ///< "/nta", or "/template[" for an indexed segment
    bool indexed;           ///< followed by the 1-based index among same-named siblings and "]"
};

/// The segment of a tag up to `XML_TAG_LAST_WITH_SEGMENT`.
XmlPathSegment xmlPathSegment(XmlTag tag);

/// The element name of a tag that has one (empty for 42, 44 and unrecognised).
std::string_view xmlTagName(XmlTag tag);

/// The warning text for a repeated id; the id follows it.
inline constexpr std::string_view nonUniqueIdWarning = "$Non-unique_id_attribute_value: ";

}  // namespace QUILL

#endif
