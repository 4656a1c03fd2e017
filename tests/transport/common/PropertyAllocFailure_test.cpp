/* Every failing allocation of a property copy leaves a destination that its
 * finalize frees completely, and the source intact. */
#include <gtest/gtest.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"
#include "support/AllocFailureWalk.h"
#include "transport/common/Transport.h"

namespace {

// Copies a property with all its lists and its string filled while allocations fail, and finalizes
// the copy after success and failure alike. The lists built here are heap arrays of heap strings,
// owned by the source property and released by its finalize at the end.
char **makeList(std::initializer_list<const char *> items)
{
    char **list = nullptr;
    EXPECT_TRUE(ORXOsapiHeap_allocateArray(&list, items.size(), char *));
    size_t i = 0;
    for (const char *item : items) {
        list[i++] = ORXOsapiUtility_strDuplicate(item);
    }
    return list;
}

TEST(PropertyAllocFailure, CopyUnwindsThroughFinalize)
{
    ZEPH_Transport_Property source{};
    source.classid = 1;
    source.allow_interfaces_list = makeList({"eth0", "eth1"});
    source.allow_interfaces_list_length = 2;
    source.deny_interfaces_list = makeList({"lo"});
    source.deny_interfaces_list_length = 1;
    source.allow_multicast_interfaces_list = makeList({"eth0"});
    source.allow_multicast_interfaces_list_length = 1;
    source.deny_multicast_interfaces_list = makeList({"wlan*"});
    source.deny_multicast_interfaces_list_length = 1;
    source.thread_name_prefix = ORXOsapiUtility_strDuplicate("x");

    const allocwalk::Result r = allocwalk::walk([&] {
        // Zeroed on each run, so members a failed copy never reached are null when finalize sees
        // them.
        ZEPH_Transport_Property copy{};
        const bool ok = ZEPH_Transport_Property_copy(&copy, &source) != 0;
        ZEPH_Transport_Property_finalize(&copy);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // A full copy needs four arrays, five list strings and the prefix: 4 + 5 + 1 = 10.
    EXPECT_GE(r.failurePoints, 10);
    EXPECT_STREQ(source.deny_multicast_interfaces_list[0], "wlan*");
    ZEPH_Transport_Property_finalize(&source);
}

} // namespace
