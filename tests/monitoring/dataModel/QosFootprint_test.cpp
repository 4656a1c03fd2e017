/* How many heap bytes an initialized entity QoS aggregate owns, measured
 * with the heap's statistics: the record and everything its policies
 * preallocate (the bounded transport names, addresses and multicast
 * settings, the CPU lists of the thread settings). A program of its own,
 * so that heap monitoring can start before its first allocation. The
 * figures are those of docs/monitoring.md. */
#include <gtest/gtest.h>

#include <stdint.h>

#include "monitoring/dataModel/DataModelPlugins.h"
#include "osapi/memory/HeapMonitoring.h"

namespace {

int64_t currentHeapUsage()
{
    ORXOsapiHeapStatistics stats;
    ORXOsapiHeap_statGet(&stats);
    return stats.currentUsage;
}

/* The bytes one create of the plug-in allocates, all freed by its destroy. */
template <typename T>
int64_t preallocation(T *(*create)(), void (*destroy)(T *))
{
    const int64_t before = currentHeapUsage();
    T *sample = create();
    EXPECT_NE(sample, nullptr);
    const int64_t owned = currentHeapUsage() - before;
    destroy(sample);
    EXPECT_EQ(currentHeapUsage(), before) << "destroy frees what create allocated";
    return owned;
}

#define QOS_FOOTPRINT_OF(T) preallocation(&T##PluginSupport_create_data, &T##PluginSupport_destroy_data)

TEST(QosFootprint, EveryAggregateOwnsWhatItsPoliciesPreallocate)
{
    if (ORXOsapiHeap_enableMonitoring() != 1) {
        GTEST_SKIP() << "heap monitoring cannot start: blocks are outstanding";
    }
    struct Row {
        const char *type;
        int64_t bytes;
    };
    const Row rows[] = {
        {"DomainParticipantFactoryQos", QOS_FOOTPRINT_OF(DDS_Monitoring_DomainParticipantFactoryQos)},
        {"DomainParticipantQos", QOS_FOOTPRINT_OF(DDS_Monitoring_DomainParticipantQos)},
        {"TopicQos", QOS_FOOTPRINT_OF(DDS_Monitoring_TopicQos)},
        {"DataWriterQos", QOS_FOOTPRINT_OF(DDS_Monitoring_DataWriterQos)},
        {"PublisherQos", QOS_FOOTPRINT_OF(DDS_Monitoring_PublisherQos)},
        {"DataReaderQos", QOS_FOOTPRINT_OF(DDS_Monitoring_DataReaderQos)},
        {"SubscriberQos", QOS_FOOTPRINT_OF(DDS_Monitoring_SubscriberQos)},
        {"TransportMulticastSettings_t", QOS_FOOTPRINT_OF(DDS_Monitoring_TransportMulticastSettings_t)},
        {"TransportMulticastQosPolicy", QOS_FOOTPRINT_OF(DDS_Monitoring_TransportMulticastQosPolicy)},
        {"ThreadSettings_t", QOS_FOOTPRINT_OF(DDS_Monitoring_ThreadSettings_t)},
    };
    ORXOsapiHeap_disableMonitoring();
    for (const Row &row : rows) {
        RecordProperty(row.type, (int)row.bytes);
        printf("%-30s %8lld\n", row.type, (long long)row.bytes);
    }
    /* 128 names of 129 bytes, their 128 slots and a 41-byte address. */
    EXPECT_GE(rows[7].bytes, 128 * 129 + 128 * 8 + 41);
    /* Four of them, preallocated by the reader's multicast policy, make
     * most of a reader's QoS: about 70 KB. */
    EXPECT_GE(rows[8].bytes, 4 * rows[7].bytes);
    EXPECT_GT(rows[5].bytes, 60000);
    EXPECT_LT(rows[5].bytes, 90000);
    EXPECT_LT(rows[3].bytes, rows[5].bytes) << "a writer's QoS has no multicast settings";
}

} // namespace
