/* The remote writer property a reliable reader's link hands the reliable
 * reader service: the writer's locators (where the ACKNACKs go), the
 * announced sequence number of the session, and the defaults. */
#include <gtest/gtest.h>

#include <string.h>

#include "commend/BeParticipant.h"
#include "commend/facade/ProtocolService.h"
#include "commend/srr/SrReaderService.h"
#include "pres/psService/records/PsReliableRemoteWriter.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace {

ORXNetioLocator rrwLocator(uint32_t port) { return beparticipant::udpv4Locator("127.0.0.1", port); }

// An unknown sequence number has high -1 and all bits of low set. Both halves are compared, so a
// number that is only partly set does not pass.
bool rrwUnknown(const VRAKSequenceNumber &sn) { return sn.high == -1 && sn.low == 0xFFFFFFFFu; }

TEST(PsReliableRemoteWriter, theWritersLocatorsBecomeTheAcknowledgementDestinations)
{
    COMMENDEntryportLocatorList list;
    memset(&list, 0, sizeof(list));
    list.locators[0] = rrwLocator(7411);
    list.locators[1] = rrwLocator(7412);
    list.count = 2;
    COMMENDSrReaderServiceRemoteWriterProperty p;
    // The property starts as a non-zero pattern. A field the fill forgot would keep it and fail
    // the zero checks below, rather than pass by luck on clean stack memory.
    memset(&p, 0x5A, sizeof(p));
    // With no read-write record there is no session to take a number from, so session 0 ends with
    // the unknown number.
    PRESPsService_fillReliableRemoteWriterProperty(&p, nullptr, 0, &list);
    ASSERT_EQ(p.locatorCount, 2);
    EXPECT_EQ(p.locators[0].port, 7411u);
    EXPECT_EQ(p.locators[1].port, 7412u);
    EXPECT_EQ(p.locators[1].kind, ZEPH_TRANSPORT_CLASSID_UDPv4);
    EXPECT_EQ(p.sessionLocatorCount, 0);
    EXPECT_EQ(p.firstLimit, PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT);
    EXPECT_EQ(p.secondLimit, PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT);
    EXPECT_TRUE(rrwUnknown(p.lastAnnouncedSn));
    EXPECT_TRUE(rrwUnknown(p.lastReservedSn));
    EXPECT_EQ(p.allowStartOffset, 0);
    EXPECT_EQ(p.heartbeatsAreFinal, 0);
    EXPECT_EQ(p.ignoreSharedMemory, 0);
    EXPECT_EQ(p.forcePreemptiveAck, 0);
    EXPECT_EQ(p.pureNackEnabled, 0);
}

TEST(PsReliableRemoteWriter, locatorCountsOutsideTheListAreBounded)
{
    COMMENDEntryportLocatorList list;
    memset(&list, 0, sizeof(list));
    for (int32_t i = 0; i < COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX; ++i) list.locators[i] = rrwLocator(100 + i);
    // A negative count is taken as 0, and a count above the property's room is cut to
    // COMMEND_SRR_LOCATOR_MAX, so five too many still gives exactly the maximum.
    const struct {
        int32_t given;
        int32_t taken;
    } cases[] = {{-3, 0},
                 {0, 0},
                 {COMMEND_SRR_LOCATOR_MAX, COMMEND_SRR_LOCATOR_MAX},
                 {COMMEND_SRR_LOCATOR_MAX + 5, COMMEND_SRR_LOCATOR_MAX}};
    for (const auto &c : cases) {
        list.count = c.given;
        COMMENDSrReaderServiceRemoteWriterProperty p;
        PRESPsService_fillReliableRemoteWriterProperty(&p, nullptr, 0, &list);
        EXPECT_EQ(p.locatorCount, c.taken) << c.given;
    }
    COMMENDSrReaderServiceRemoteWriterProperty none;
    // A null list is accepted and counts as an empty one.
    PRESPsService_fillReliableRemoteWriterProperty(&none, nullptr, 0, nullptr);
    EXPECT_EQ(none.locatorCount, 0);
}

TEST(PsReliableRemoteWriter, theSessionsAnnouncedNumberIsTakenWhenKnown)
{
    // Session 0 holds {0, 0}, which is treated as nothing announced yet and must come out as
    // unknown, not as zero. Session 1 holds 41, the one number that is passed on.
    VRAKSequenceNumber merged[2] = {{0, 0}, {0, 41}};
    PRESPsServiceRemoteWriterRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.sessionCount = 2;
    rw.mergedSessionSns = merged;
    // With sessionCount 2 the valid indexes are 0 and 1. Sessions 2 and -1 lie outside the merged
    // array, so they must give the unknown number without an element being read.
    const struct {
        int32_t session;
        bool known;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto &c : cases) {
        COMMENDSrReaderServiceRemoteWriterProperty p;
        PRESPsService_fillReliableRemoteWriterProperty(&p, &rw, c.session, nullptr);
        if (c.known) {
            EXPECT_EQ(p.lastAnnouncedSn.high, 0);
            EXPECT_EQ(p.lastAnnouncedSn.low, 41u);
        } else {
            EXPECT_TRUE(rrwUnknown(p.lastAnnouncedSn)) << c.session;
        }
    }
}

} // namespace
