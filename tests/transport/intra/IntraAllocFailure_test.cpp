/* Every failing allocation of the intra-process transport's creation is
 * unwound through its delete, for a queue that lends its messages and for
 * one that hands them out of the transport's own copy. */
#include <gtest/gtest.h>

#include "support/AllocFailureWalk.h"
#include "transport/intra/Intra.h"

namespace {

class IntraAllocFailure : public ::testing::TestWithParam<int32_t> {};

TEST_P(IntraAllocFailure, CreationUnwindsThroughDelete)
{
    ZEPH_Transport_Intra_Property p;
    ZEPH_Transport_Intra_Property_get_default(&p);
    p.received_message_count_max = GetParam();
    const allocwalk::Result r = allocwalk::walk([&] {
        ZEPH_Transport_Plugin *plugin = ZEPH_Transport_Intra_newI(&p);
        if (plugin == nullptr) return false;
        char bytes[] = "message";
        const VRAKBuffer b = {(int32_t)sizeof bytes, bytes};
        ZEPH_Transport_SendResource sr = nullptr;
        ZEPH_Transport_RecvResource rr = nullptr;
        ZEPH_Transport_Address to{};
        ZEPH_Transport_Message m{};
        EXPECT_EQ(ZEPH_Transport_Plugin_send(plugin, &sr, &to, 7400, 0, &b, 1, nullptr), 1);
        EXPECT_EQ(ZEPH_Transport_Plugin_receive(plugin, &m, nullptr, &rr, nullptr), 1);
        EXPECT_EQ(m.buffer.length, (int32_t)sizeof bytes);
        ZEPH_Transport_Plugin_returnLoan(plugin, &rr, &m, nullptr);
        ZEPH_Transport_Plugin_delete(plugin, nullptr);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 3);
}

INSTANTIATE_TEST_SUITE_P(Queues, IntraAllocFailure, ::testing::Values(10, 1),
                         [](const ::testing::TestParamInfo<int32_t> &caseInfo) {
                             return caseInfo.param == 1 ? std::string("OneMessage") : std::string("TenMessages");
                         });

} // namespace
