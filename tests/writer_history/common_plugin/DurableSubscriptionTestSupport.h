/* Shared by the durable subscription tests: a remote reader record of a
 * durable subscription and an interval list on the manager's pools. */
#ifndef tests_writer_history_common_plugin_DurableSubscriptionTestSupport_h
#define tests_writer_history_common_plugin_DurableSubscriptionTestSupport_h

#include <string.h>

#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "PluginTestSupport.h"

namespace dstest {

/* A remote reader of the named subscription (null: of none). */
class Reader {
public:
    // A null name keeps hasDurSubName at the 0 that the memset gave it, so the manager sees a
    // reader without a durable subscription. A name longer than the field is cut, not refused.
    explicit Reader(const char *durSubName)
    {
        // Must come before the strncpy, which writes no terminator when the name fills its limit;
        // the last byte, never copied into, stays zero and ends the string.
        memset(&record_, 0, sizeof(record_));
        if (durSubName != nullptr) {
            record_.hasDurSubName = 1;
            strncpy(record_.durSubName, durSubName, sizeof(record_.durSubName) - 1);
        }
    }
    const WriterHistoryRemoteReader *get() const { return &record_; }

private:
    WriterHistoryRemoteReader record_;
};

class IntervalList {
public:
    // Builds the list from the manager's own node allocator and interval pool, so it must be
    // destroyed before the manager. A failed step is reported by EXPECT but does not stop
    // construction.
    IntervalList(WriterHistoryDurableSubscriptionManager *manager, const plugintest::Ranges &ranges)
    {
        EXPECT_EQ(VRAKSequenceNumberIntervalList_initialize(&list_, &manager->intervalNodeAllocator,
                                                            manager->intervalPool, nullptr, 0, 0),
                  1);
        for (const auto &r : ranges) {
            const VRAKSequenceNumber first = plugintest::sn(r.first), last = plugintest::sn(r.second);
            EXPECT_EQ(VRAKSequenceNumberIntervalList_assertInterval(&list_, nullptr, &first, &last, nullptr, nullptr),
                      1);
        }
    }
    ~IntervalList()
    {
        VRAKSequenceNumberIntervalList_clear(&list_);
        VRAKSequenceNumberIntervalList_finalize(&list_);
    }
    // A copy would share the original's nodes, and both destructors would then clear and finalize
    // them.
    IntervalList(const IntervalList &) = delete;
    IntervalList &operator=(const IntervalList &) = delete;
    const VRAKSequenceNumberIntervalList *get() const { return &list_; }

private:
    VRAKSequenceNumberIntervalList list_;
};

/* An application acknowledgement of reader's subscription. */
inline int32_t appAck(WriterHistoryDurableSubscriptionManager *manager, const Reader &reader, const MIGRtpsGuid &vg,
                      const plugintest::Ranges &ranges)
{
    // Lives until the call below has returned its result, then gives up what it took from the
    // manager's pools.
    IntervalList list(manager, ranges);
    return WriterHistoryDurableSubscriptionManager_updateDurSubAckState(manager, nullptr, reader.get(), &vg, nullptr,
                                                                        list.get(), nullptr);
}

/* A protocol acknowledgement [first, last] of reader's subscription. */
inline int32_t protoAck(WriterHistoryDurableSubscriptionManager *manager, const Reader &reader, uint64_t first,
                        uint64_t last, const MIGRtpsGuid &vg)
{
    // Only the single interval is passed here and the list argument is null; appAck does the
    // reverse, and that is how the two kinds of acknowledgement differ.
    VRAKSequenceNumberInterval interval = {};
    interval.firstSn = plugintest::sn(first);
    interval.lastSn = plugintest::sn(last);
    return WriterHistoryDurableSubscriptionManager_updateDurSubAckState(manager, nullptr, reader.get(), &vg, &interval,
                                                                        nullptr, nullptr);
}

// Looks up the subscription's state for one virtual writer, using the GUID as skiplist key. The
// result is null when there is no entry, and otherwise points at the entry itself, not a copy.
inline WriterHistoryDurableSubscriptionVirtualWriter *entry(WriterHistoryDurableSubscription *s, const MIGRtpsGuid &vg)
{
    VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&s->entries, &vg);
    return node == nullptr ? nullptr : (WriterHistoryDurableSubscriptionVirtualWriter *)node->userData;
}

} // namespace dstest

#endif /* tests_writer_history_common_plugin_DurableSubscriptionTestSupport_h */
