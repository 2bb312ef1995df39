/*
 * Keeps the channel table and its urgent count in step: clearing resets both, and each added
 * record takes the next id.
 */
#include "system/channels.h"

#include <utility>

void ChannelLibrary::clear()
{
    channels.clear();
    urgentCount = 0;
}

int32_t ChannelLibrary::addChannel(bool urgent, bool broadcast, std::string name)
{
    const auto id = static_cast<int32_t>(channels.size() + 1);
    channels.push_back(Channel{id, urgent, broadcast, std::move(name)});
    if (urgent) {
        ++urgentCount;
    }
    return id;
}
