/*
 * Writes the fields of one successor description to the writer's stream, in a fixed order.
 * Brackets and the commas between array elements are written by hand, while fields rely on
 * writer.first, which has to be set again around each nested object.
 */
#include "server/successor_json.h"

#include "server/protocol/json_writer.h"
#include "server/protocol/state_json.h"
#include "server/successor_windows.h"

#include <ostream>

void writeConcreteSuccessorsJson(const SuccessorWindows& successors, json_writer& writer)
{
    std::ostream& out = writer.stream();
    writer.separator();
    writeJsonKey(out, "state");
    out << '{';
    // A nested object starts here, so its first field must not be preceded by a comma.
    writer.first = true;
    writeConcreteStateJson(*successors.state, writer);
    writer.first = false;
    out << '}';

    writer.separator();
    writeJsonKey(out, "transitions");
    out << '[';
    for (std::size_t k = 0; k < successors.transitions.size(); ++k) {
        const TransitionWindows& t = successors.transitions[k];
        // The index decides the comma, because writer.first only concerns the fields inside an
        // object.
        out << (k != 0 ? ",{" : "{");
        writer.first = true;
        writer.writeField("edges", t.transition);
        writer.separator();
        writeJsonKey(out, "ranges");
        out << '[';
        const auto& ranges = t.windows.ranges();
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            out << (r != 0 ? ",{" : "{");
            writer.first = true;
            writer.writeField("start", ranges[r].lo);
            writer.writeField("finish", ranges[r].hi);
            out << '}';
        }
        out << "]}";
    }
    out << ']';
    // The nested objects used the flag for themselves; the outer object already has fields, so
    // maxDelay needs a comma.
    writer.first = false;

    writer.writeField("maxDelay", successors.maxDelay);

    writer.separator();
    writeJsonKey(out, "gantt");
    out << '[';
    for (std::size_t k = 0; k < successors.gantt.size(); ++k) {
        out << (k != 0 ? ",{" : "{");
        writer.first = true;
        writer.writeField("id", static_cast<uint32_t>(successors.gantt[k].first));
        writer.writeField("value", successors.gantt[k].second);
        out << '}';
    }
    out << ']';
    writer.first = false;
}
