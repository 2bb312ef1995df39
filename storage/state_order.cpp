/*
 * Maps a search-order option to the kind that makeStateOrder() takes, and throws Bug outside 0 to
 * 5.
 */
#include "storage/state_order.h"

#include "base/exceptions.h"

namespace storage {

int32_t stateOrderKind(int32_t searchOrder)
{
    switch (searchOrder) {
    case 0:
        return 0;
    case 1:
    case 2:
    case 4:
        return 1;
    case 3:
    case 5:
        return 2;
    default:
        throw Bug("Order not supported");
    }
}

}  // namespace storage
