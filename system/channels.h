#ifndef ZORVEL_SYSTEM_CHANNELS_H
#define ZORVEL_SYSTEM_CHANNELS_H

// The channel table of a System. Ids start at 1 (the record of id k is at
// position k - 1); id 0 stands for "no channel". An edge's synchronisation
// evaluates to +c when it sends on channel c and -c when it receives.

#include <cstdint>
#include <string>
#include <vector>

struct Channel
{
    int32_t id;
    bool urgent;
    bool broadcast;
    std::string name;
};

class ChannelLibrary
{
public:
    void clear();
    /// Appends a channel and answers its id.
    int32_t addChannel(bool urgent, bool broadcast, std::string name);

    /// The record of id (1-based); the id must exist.
    const Channel& channel(int32_t id) const { return channels[static_cast<std::size_t>(id - 1)]; }
    std::size_t channelCount() const { return channels.size(); }

    std::vector<Channel> channels;
    uint64_t urgentCount = 0;
};

#endif
