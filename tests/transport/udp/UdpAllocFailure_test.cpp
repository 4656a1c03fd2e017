/* Every failing allocation during the creation of a UDP transport leaves
 * nothing behind: the record, the property copies, the semaphore, the
 * interface tracker, the interface arrays and, for the WAN class, the event
 * thread, the WAN state and its thread are all released. */
#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "transport/udp/Udp.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv6/Udpv6.h"

namespace {

struct Case {
    const char *name;
    int32_t classId;
    int32_t tracking;
};

class UdpAllocFailure : public ::testing::TestWithParam<Case> {};

TEST_P(UdpAllocFailure, CreationUnwindsCompletely)
{
    const Case &c = GetParam();
    ZEPH_Transport_UDP_Property property;
    ASSERT_EQ(ZEPH_Transport_UDP_Property_get_default(&property, c.classId), 1);
    property.disable_interface_tracking = c.tracking ? 0 : 1;
    char name[] = "nothing*";
    char *list[] = {name};
    char prefix[] = "tp";
    property.parent.deny_interfaces_list = list;
    property.parent.deny_interfaces_list_length = 1;
    property.parent.thread_name_prefix = prefix;
    /* The WAN class starts threads; what they allocate on their own is the
     * thread and event modules' matter (walked in their tests). */
    allocwalk::Options options;
    options.callingThreadOnly = c.classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    options.waitForThreads = c.classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            ZEPH_Transport_Plugin *p = c.classId == ZEPH_TRANSPORT_CLASSID_UDPv4
                                           ? ZEPH_Transport_UDPv4_newI(&property, nullptr, nullptr)
                                       : c.classId == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN
                                           ? ZEPH_Transport_UDPv4_WAN_newI(&property, nullptr, nullptr)
                                           : ZEPH_Transport_UDPv6_newI(&property, nullptr, nullptr);
            if (p == nullptr) {
                return false;
            }
            ZEPH_Transport_Plugin_delete(p, nullptr);
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 4);
}

const Case CASES[] = {
    {"UDPv4", ZEPH_TRANSPORT_CLASSID_UDPv4, 0},
    {"UDPv4Tracked", ZEPH_TRANSPORT_CLASSID_UDPv4, 1},
    {"UDPv6", ZEPH_TRANSPORT_CLASSID_UDPv6, 0},
    /* With its event thread, WAN state, binding-ping thread and WAN addresses. */
    {"UDPv4Wan", ZEPH_TRANSPORT_CLASSID_UDPv4_WAN, 0},
};

INSTANTIATE_TEST_SUITE_P(Classes, UdpAllocFailure, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

} // namespace
