#ifndef ZORVEL_SERVER_SUCCESSOR_JSON_H
#define ZORVEL_SERVER_SUCCESSOR_JSON_H

// The concrete successor description: "state" (the concrete state),
// "transitions" (per transition "edges" and "ranges", its windows as
// {"start","finish"}), "maxDelay" and "gantt" ({"id","value"} per value).
// Fields only; the caller writes the braces.

struct SuccessorWindows;
class json_writer;

void writeConcreteSuccessorsJson(const SuccessorWindows& successors, json_writer& writer);

#endif
