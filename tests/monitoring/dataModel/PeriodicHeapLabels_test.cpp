/* The heap blocks of a Periodic sample's optional members, as the heap's
 * snapshot names them: each value a structure block labelled with its
 * type's name, "DDS_UInt8", "DDS_Long" and "DDS_UnsignedLong" for the
 * application's primitive members; all gone after the sample's finalize. A
 * program of its own, so that heap monitoring starts before its first
 * allocation. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "monitoring/dataModel/PeriodicTypes.h"
#include "osapi/memory/HeapMonitoring.h"
#include "support/TextTestSupport.h"

namespace {

/* Snapshot rows of blocks allocated as structures of the type. */
size_t blocksOf(const std::string &snapshot, const char *type)
{
    const std::string row = std::string(", ORXOsapiHeap_allocateStructure, ") + type + ",";
    size_t n = 0;
    for (size_t at = snapshot.find(row); at != std::string::npos; at = snapshot.find(row, at + 1)) ++n;
    return n;
}

TEST(PeriodicHeapLabels, EveryMemberValueIsABlockOfItsType)
{
    if (ORXOsapiHeap_enableMonitoring() != 1) {
        GTEST_SKIP() << "heap monitoring cannot start: blocks are outstanding";
    }
    char pattern[] = "/tmp/zeph_periodic_heap_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const TypeAllocationParams withOptionals = {1, 1, 1};
    DDS_Monitoring_PeriodicUnion u;
    ASSERT_EQ(DDS_Monitoring_PeriodicUnion_initialize_w_params(&u, &withOptionals), 1);
    ASSERT_EQ(ORXOsapiHeap_snapshot(pattern, 1, nullptr), 1);
    const std::string held = texttest::readWholeFile(pattern);
    DDS_Monitoring_PeriodicUnion_finalize(&u);
    ASSERT_EQ(ORXOsapiHeap_snapshot(pattern, 1, nullptr), 1);
    const std::string after = texttest::readWholeFile(pattern);
    ORXOsapiHeap_disableMonitoring();
    unlink(pattern);

    struct Row {
        const char *type;
        size_t blocks;
    };
    const Row rows[] = {
        {"DDS_Monitoring_DataWriterCacheStatus", 3},
        {"DDS_Monitoring_DataWriterProtocolStatus", 3},
        {"DDS_Monitoring_ReliableWriterCacheChangedStatus", 2},
        {"DDS_Monitoring_DataReaderCacheStatus", 3},
        {"DDS_Monitoring_DataReaderProtocolStatus", 3},
        {"DDS_Monitoring_FloatStat", 39 + 24},
        {"DDS_Monitoring_PercentStat", 6},
        {"DDS_Monitoring_ProcessMemoryUtilization", 1},
        {"DDS_UInt8", 1},
        {"DDS_Long", 1},
        {"DDS_UnsignedLong", 1},
    };
    size_t total = 0;
    for (const Row &row : rows) {
        EXPECT_EQ(blocksOf(held, row.type), row.blocks) << row.type;
        EXPECT_EQ(blocksOf(after, row.type), 0u) << row.type;
        total += row.blocks;
    }
    EXPECT_EQ(total, 8u + 6u + 39u + 34u);
}

} // namespace
