/* Every allocation of creating the service, of creating a writer and of
 * asserting remote readers made to fail in turn: each failure leaves the
 * heap as it found it, and a failed assertion leaves no trace of the
 * reader in any table, the sender or the interpreter. */
#include <gtest/gtest.h>

#include <utility>

#include "SrWriterServiceRemoteReaderSupport.h"
#include "support/AllocFailureWalk.h"

namespace {

using namespace srwtest;

class SrWriterServiceAllocFailure : public SrWriterServiceFixture {};

TEST_F(SrWriterServiceAllocFailure, CreatingTheService)
{
    const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    const allocwalk::Result r = allocwalk::walk([&] {
        COMMENDSrWriterService *s =
            COMMENDSrWriterService_new(database_, &facade_.facade, &property, serviceEa_, worker_);
        if (s != nullptr) COMMENDSrWriterService_shutdown(&s->base, worker_);
        for (int i = 0; i < 4; ++i) cleanup();
        if (s == nullptr) return false;
        COMMENDSrWriterService_delete(&s->base, worker_);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);
}

TEST_F(SrWriterServiceAllocFailure, CreatingAWriter)
{
    COMMENDSrWriterServiceWriterProperty p = defaults();
    p.multicastRepairThreshold = 3; /* the request-readers pool too */
    p.entryPortLocatorCount = 1;
    p.entryPortLocators[0] = netiotest::fakeLocatorInfo("10.0.0.1", 7400).locator;
    const allocwalk::Result r = allocwalk::walk([&] {
        VRAKWeakReference wr;
        const int32_t made = create(0x1C2u, &p, &wr);
        if (made) {
            EXPECT_EQ(1, ws()->destroyWriter(ws(), 0x1C2u, worker_));
        }
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_EQ(0u, facade_.open());
        return made != 0;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 3);
}

class SrWriterServiceRemoteReaderAllocFailure : public RemoteReaderFixture {};

TEST_F(SrWriterServiceRemoteReaderAllocFailure, AssertingReadersThatShareDestinations)
{
    fake_->parent.multicastInterfaceAvailable = 1;
    const MIGRtpsGuid a = {0x0A, 0x0B, 0x0C, 0x107}, b = {0x0D, 0x0E, 0x0F, 0x207};
    const VRAKSequenceNumber first = {0, 1}, last = {0, 4}, firstUnacked = {0, 2};
    VRAKWeakReference wr;
    COMMENDSrWriterServiceWriterProperty wp = defaults();
    wp.multicastRepairThreshold = 3; /* the group takes a request-readers buffer */
    ASSERT_EQ(1, create(0x1C2u, &wp, &wr, &first, &last, &firstUnacked));
    ReaderProperty shared;
    shared.unicast({fakeLocator("10.0.0.5", 7411), fakeLocator("10.0.0.6", 7411)});
    shared.multicast({fakeLocator("239.255.0.1", 7401)});
    shared.p.durabilityKind = 1; /* a late joiner: its event is posted too */
    ReaderProperty own;
    own.unicast({fakeLocator("10.0.0.5", 7411), fakeLocator("10.0.0.7", 7411)});
    own.p.filterIndex = 1;

    auto nothingOf = [&](const MIGRtpsGuid &guid, size_t rows) {
        COMMENDSrWriterServiceRemoteReaderRW r;
        EXPECT_FALSE(readerRecord(0x1C2u, guid, &r));
        EXPECT_EQ(rows, interpreterRows().size());
    };
    /* Each attempt runs on a service of its own, so that the tables' first
     * records (and the writer's request-readers buffer) are allocated
     * inside the assertions. */
    const COMMENDSrWriterServiceProperty serviceProperty = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
    int failedAssertions = 0; /* attempts whose injected failure hit an assertion */
    const allocwalk::Result r = allocwalk::walk([&] {
        COMMENDSrWriterService *fresh =
            COMMENDSrWriterService_new(database_, &facade_.facade, &serviceProperty, serviceEa_, worker_);
        if (fresh == nullptr) {
            for (int i = 0; i < 4; ++i) cleanup();
            return false;
        }
        std::swap(service_, fresh);
        /* The views' own cursors first: a failure injected into them is
         * none of the service's. */
        for (int t = 0; t < COMMEND_SRW_TABLE_COUNT; ++t) (void)recordCount((COMMENDSrWriterServiceTable)t);
        COMMENDSrWriterServiceRemoteReaderRW view;
        (void)readerRecord(0x1C2u, a, &view);
        bool ok = create(0x1C2u, &wp, &wr, &first, &last, &firstUnacked) != 0;
        bool readers = ok;
        if (ok && !(ok = assertReader(wr, a, shared) != 0)) {
            ++failedAssertions;
            nothingOf(a, 0);
            EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_LOCATOR));
            EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_STATS_LOCATOR));
            EXPECT_EQ(0, recordCount(COMMEND_SRW_TABLE_GROUP)) << "the group made for the reader goes with it";
        } else if (ok) {
            const auto locators = locatorRecords(0x1C2u);
            const auto stats = statsRecords(0x1C2u);
            ok = assertReader(wr, b, own) != 0;
            if (!ok) {
                ++failedAssertions;
                nothingOf(b, 1);
                const auto locatorsAfter = locatorRecords(0x1C2u);
                EXPECT_EQ(locators.size(), locatorsAfter.size());
                for (size_t i = 0; i < locators.size() && i < locatorsAfter.size(); ++i) {
                    EXPECT_EQ(locators[i].rw.refcount, locatorsAfter[i].rw.refcount);
                    EXPECT_EQ(locators[i].rw.filteredReaderCount, locatorsAfter[i].rw.filteredReaderCount);
                }
                const auto statsAfter = statsRecords(0x1C2u);
                EXPECT_EQ(stats.size(), statsAfter.size());
                for (size_t i = 0; i < stats.size() && i < statsAfter.size(); ++i) {
                    EXPECT_EQ(stats[i].refCount, statsAfter[i].refCount);
                }
            } else {
                EXPECT_EQ(1, ws()->removeRemoteReader(ws(), 0x1C2u, &b, worker_));
            }
            EXPECT_EQ(1, ws()->removeRemoteReader(ws(), 0x1C2u, &a, worker_));
        }
        if (readers) {
            COMMENDSrWriterServiceWriterRW w;
            EXPECT_TRUE(writerRecord(0x1C2u, nullptr, &w));
            EXPECT_EQ(0, w.activeRemoteReaderCount);
            EXPECT_EQ(0, w.remoteReadersBelowFirstUnackedSn + w.remoteReadersAtFirstUnackedSn);
            EXPECT_EQ(0, w.multicastLocatorCount + w.unicastOnlyLocatorCount);
            EXPECT_TRUE(interpreterRows().empty());
            for (int t = COMMEND_SRW_TABLE_GROUP; t < COMMEND_SRW_TABLE_COUNT; ++t) {
                EXPECT_EQ(0, recordCount((COMMENDSrWriterServiceTable)t)) << "table " << t;
            }
            /* A failure injected into the destroy itself (its first
             * cursors) is the destroy's; shutdown takes the rest. */
            if (!ws()->destroyWriter(ws(), 0x1C2u, worker_)) ok = false;
        }
        std::swap(service_, fresh);
        COMMENDSrWriterService_shutdown(&fresh->base, worker_);
        for (int i = 0; i < 4; ++i) cleanup();
        COMMENDSrWriterService_delete(&fresh->base, worker_);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 10);
    EXPECT_GT(failedAssertions, 5) << "the walk reaches into the assertions";
}

} // namespace
