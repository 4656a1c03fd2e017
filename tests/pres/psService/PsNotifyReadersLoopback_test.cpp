/* Readers notified on the subscriber's request: a participant with its
 * service on UDPv4 on loopback has a writer and a reader of one topic,
 * each announced to the service as the other's remote endpoint. The
 * subscriber's listener takes data on readers and, as an application
 * that does not read the readers itself, asks the subscriber to notify
 * its readers; the reader's listener then hears data available on the
 * facade's event thread. The walk itself is checked on the same readers:
 * a group that is gone, a reader without unread data, and the conditions'
 * bits it clears. */
#include <gtest/gtest.h>

#include <atomic>
#include <string.h>

#include "PsKeyedReaderPeer.h"
#include "PsServiceLoopbackFixture.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/endpointOps/PsNotifyReaders.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/access/PsReaderGroup.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const unsigned char NOTIFY_SAMPLE[6] = {0x11, 'n', 'o', 't', 'f', 0x22};

/* The subscriber's listener asks for the readers' notification; the
 * reader's counts data available. */
struct NotifyReadersListeners {
    PRESPsReaderListener subscriber{};
    PRESPsReaderListener reader{};
    std::atomic<int> dataOnReaders{0};
    std::atomic<int> notifyPosted{0};
    std::atomic<int> dataAvailable{0};

    static NotifyReadersListeners *of(PRESPsReaderListener *l, bool subscriberSide)
    {
        const size_t offset =
            subscriberSide ? offsetof(NotifyReadersListeners, subscriber) : offsetof(NotifyReadersListeners, reader);
        return reinterpret_cast<NotifyReadersListeners *>(reinterpret_cast<char *>(l) - offset);
    }
    NotifyReadersListeners()
    {
        subscriber.onDataOnReaders = [](PRESPsReaderListener *l, PRESPsReaderGroup *group, VRAKWorker *worker) {
            NotifyReadersListeners *self = of(l, true);
            self->dataOnReaders.fetch_add(1);
            if (PRESPsReaderGroup_notifyPsReaders(group, worker) == 1) self->notifyPosted.fetch_add(1);
        };
        reader.onDataAvailable = [](PRESPsReaderListener *l, PRESPsReader *, VRAKWorker *) {
            of(l, false)->dataAvailable.fetch_add(1);
        };
    }
};

class PsNotifyReadersLoopback : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startLoopbackService("NotifyReaders", psreaderpeer::takeAsSixBytes));
        pub_ = enabledGroup(0x08);
        sub_ = static_cast<PRESPsReaderGroup *>(enabledGroup(0x09));
        ASSERT_NE(pub_, nullptr);
        ASSERT_NE(sub_, nullptr);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_setGroupListener(service_, &reason, sub_, &listeners_.subscriber,
                                                 PRES_PS_STATUS_DATA_ON_READERS, worker_),
                  1);
        writer_ = defaultWriterIn(pub_);
        reader_ = defaultReaderIn(sub_);
        ASSERT_NE(writer_, nullptr) << logtest::allLogged();
        ASSERT_NE(reader_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, reader_, &listeners_.reader, 0,
                                                         PRES_PS_STATUS_DATA_AVAILABLE, worker_),
                  1);
    }

    void TearDown() override
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (reader_ != nullptr) {
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &reader_->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, reader_, worker_);
        }
        if (writer_ != nullptr) {
            (void)PRESPsService_removeRemoteEndpoint(service_, &reason, &writer_->guid, worker_);
            (void)PRESPsService_destroyLocalEndpoint(service_, nullptr, nullptr, writer_, worker_);
        }
        PsServiceLoopbackTest::TearDown();
    }

    uint32_t activeBits(const PRESStatusCondition &c) const
    {
        return __atomic_load_n(&c.activeStatuses, __ATOMIC_SEQ_CST);
    }
    int32_t triggerOf(const PRESStatusCondition &c) const
    {
        return __atomic_load_n(&c.parent.triggerValue, __ATOMIC_SEQ_CST);
    }

    NotifyReadersListeners listeners_;
    void *pub_ = nullptr;
    PRESPsReaderGroup *sub_ = nullptr;
    PRESPsWriter *writer_ = nullptr;
    PRESPsReader *reader_ = nullptr;
};

TEST_F(PsNotifyReadersLoopback, theSubscribersRequestBringsDataAvailableToTheReadersListener)
{
    ASSERT_TRUE(matchBestEffortPair(writer_, reader_)) << logtest::allLogged();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsWriter_writeInternal(writer_, nullptr, &reason, nullptr, nullptr, (void *)NOTIFY_SAMPLE, nullptr,
                                         worker_),
              1)
        << logtest::allLogged();

    /* Data on readers first, the reader's data available only on request. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return listeners_.dataAvailable.load() == 1; })) << logtest::allLogged();
    EXPECT_EQ(listeners_.dataOnReaders.load(), 1);
    EXPECT_EQ(listeners_.notifyPosted.load(), 1);
    EXPECT_EQ(__atomic_load_n(&reader_->dataAvailablePending, __ATOMIC_SEQ_CST), 0);
    EXPECT_EQ(__atomic_load_n(&sub_->dataOnReadersPending, __ATOMIC_SEQ_CST), 0);

    /* The reader's data is still there for the application to take. */
    void **data = nullptr, **infos = nullptr;
    int32_t dataCount = 0, infoCount = 0;
    ASSERT_EQ(PRESPsReader_take(reader_, &reason, &data, &dataCount, &infos, &infoCount, 16, -1, -1, -1, worker_), 1);
    ASSERT_EQ(infoCount, 1);
    EXPECT_EQ(
        memcmp(static_cast<const psreaderpeer::ReaderSample *>(data[0])->bytes, NOTIFY_SAMPLE, sizeof(NOTIFY_SAMPLE)),
        0);
    PRESPsReader_finish(reader_, data, infos, infoCount, 0, worker_);

    /* Nothing unread any more: another request calls nobody. */
    ASSERT_EQ(PRESPsReaderGroup_notifyPsReaders(sub_, worker_), 1);
    ASSERT_EQ(PRESPsService_notifyPsReaders(service_, &sub_->groupRef, worker_), 1);
    EXPECT_EQ(listeners_.dataAvailable.load(), 1);
}

/* The walk on the test's thread: only readers with unread data are
 * offered data available; the data-available and data-on-readers bits
 * leave both conditions whether or not a listener was called. */
TEST_F(PsNotifyReadersLoopback, theWalkOffersOnlyUnreadDataAndClearsBothConditionsBits)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* The notification posted when the set-up gave the subscriber its
     * listener would otherwise run the walk on the event thread amid the
     * rows. */
    ASSERT_TRUE(waitForFacadeEvents());
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&reader_->statusCondition, 0xFFFFFFFFu, 0, worker_),
              PRES_RETURN_OK);
    ASSERT_EQ(PRESStatusCondition_set_enabled_statuses(&sub_->statusCondition, 0xFFFFFFFFu, 0, worker_),
              PRES_RETURN_OK);
    struct Row {
        const char *name;
        int32_t readerMask;
        int32_t unread;
        int expectedCalls;
        int32_t pendingAfter;
    };
    const Row rows[] = {
        {"no unread data: nobody called, bits stay", PRES_PS_STATUS_DATA_AVAILABLE, 0, 0, 0},
        {"unread data, listener takes it", PRES_PS_STATUS_DATA_AVAILABLE, 1, 1, 0},
        {"unread data, nobody's mask has it", 0, 1, 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(PRESPsService_setLocalEndpointListener(service_, &reason, reader_, &listeners_.reader, 0,
                                                         row.readerMask, worker_),
                  1);
        ASSERT_EQ(PRESPsService_setGroupListener(service_, &reason, sub_, nullptr, 0, worker_), 1);
        __atomic_store_n(&reader_->dataAvailablePending, row.unread, __ATOMIC_SEQ_CST);
        __atomic_store_n(&sub_->dataOnReadersPending, row.unread, __ATOMIC_SEQ_CST);
        PRESStatusCondition_trigger(&reader_->statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, 0, worker_);
        PRESStatusCondition_trigger(&sub_->statusCondition, PRES_PS_STATUS_DATA_ON_READERS, 0, worker_);
        const int before = listeners_.dataAvailable.load();

        ASSERT_EQ(PRESPsService_notifyPsReaders(service_, &sub_->groupRef, worker_), 1) << logtest::allLogged();

        EXPECT_EQ(listeners_.dataAvailable.load() - before, row.expectedCalls);
        EXPECT_EQ(__atomic_load_n(&reader_->dataAvailablePending, __ATOMIC_SEQ_CST), row.pendingAfter);
        EXPECT_EQ(__atomic_load_n(&sub_->dataOnReadersPending, __ATOMIC_SEQ_CST), row.pendingAfter);
        const bool walked = row.unread != 0;
        EXPECT_EQ((activeBits(reader_->statusCondition) & PRES_PS_STATUS_DATA_AVAILABLE) == 0, walked);
        EXPECT_EQ((activeBits(sub_->statusCondition) & PRES_PS_STATUS_DATA_ON_READERS) == 0, walked);
        EXPECT_EQ(triggerOf(reader_->statusCondition), walked ? 0 : 1);
        EXPECT_EQ(triggerOf(sub_->statusCondition), walked ? 0 : 1);
        /* Back to a clean condition for the next row. */
        ASSERT_EQ(PRESCondition_set_trigger_value(&reader_->statusCondition.parent, nullptr,
                                                  PRES_CONDITION_TRIGGER_CLEAR, worker_),
                  1);
        ASSERT_EQ(PRESCondition_set_trigger_value(&sub_->statusCondition.parent, nullptr, PRES_CONDITION_TRIGGER_CLEAR,
                                                  worker_),
                  1);
        __atomic_store_n(&reader_->statusCondition.activeStatuses, 0u, __ATOMIC_SEQ_CST);
        __atomic_store_n(&sub_->statusCondition.activeStatuses, 0u, __ATOMIC_SEQ_CST);
    }
}

/* A subscriber that is gone, or not enabled: nothing to do, success. */
TEST_F(PsNotifyReadersLoopback, aGroupThatIsGoneOrNotEnabledIsNothingToDo)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *disabled = static_cast<PRESPsReaderGroup *>(
        PRESPsService_createGroup(service_, &reason, nullptr, 0x09, nullptr, nullptr, 0, nullptr, worker_));
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(PRESPsService_notifyPsReaders(service_, &disabled->groupRef, worker_), 1);
    const VRAKWeakReference goneRef = disabled->groupRef;
    ASSERT_EQ(PRESPsService_destroyGroup(service_, &reason, disabled, worker_), 1);
    EXPECT_EQ(PRESPsService_notifyPsReaders(service_, &goneRef, worker_), 1);
    EXPECT_EQ(PRESPsService_notifyPsReaders(service_, nullptr, worker_), 0);
}

} // namespace
