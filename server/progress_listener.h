#ifndef ZORVEL_SERVER_PROGRESS_LISTENER_H
#define ZORVEL_SERVER_PROGRESS_LISTENER_H

// What a running query tells its client about once a second: the search's
// load and the memory and processor figures of the process and the machine.
// The session's job fills a report and hands it to the listener, whose answer
// can stop the run. In the server the listener is the protocol handler, which
// writes the report as a progress reply and waits for the client's answer.

#include <cstdint>

/// One progress report. Memory figures are KiB, times milliseconds.
struct progress_report
{
    int32_t load{0};        ///< the run's "Load" statistic; 0 before it is found
    uint64_t vm{0};         ///< peak virtual memory of the process
    uint64_t rss{0};        ///< peak resident set of the process
    uint64_t cache{0};      ///< the machine's cache figure, always 0
    uint64_t avail{0};      ///< available physical memory of the machine
    uint64_t swap{0};       ///< peak swap use of the process
    uint64_t swapfree{0};   ///< free swap of the machine
    uint64_t user{0};       ///< user processor time of the process
    uint64_t sys{0};        ///< system processor time of the process
    uint64_t timestamp{0};  ///< wall-clock time since 1 January 1601, UTC
};

/// Receives the progress reports of running queries.
class progress_listener
{
public:
    /// True when the run is to stop. May throw (a client answer that cannot be
    /// read); the exception leaves the run and the command.
    virtual bool report(const progress_report& report) = 0;
    virtual ~progress_listener();
};

#endif
