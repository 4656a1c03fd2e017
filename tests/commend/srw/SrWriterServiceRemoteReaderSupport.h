/* What the remote-reader tests of the reliable writer share: a reader
 * property built from locator lists, the writer's listeners counting their
 * calls, and views of the remote-reader, locator and stats-locator records,
 * the sender's destinations and the interpreter's registrations. */
#ifndef tests_commend_srw_SrWriterServiceRemoteReaderSupport_h
#define tests_commend_srw_SrWriterServiceRemoteReaderSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "SrWriterServiceTestSupport.h"
#include "commend/srw/SrWriterService_impl.h"
#include "netio/common/LocatorInlineList.h"

namespace srwtest {

/* A locator list as the presentation layer hands it (inline nodes). */
class LocatorList {
public:
    // Builds the input for asserting a remote reader, issues the call through the service's own
    // function pointer, and reads back what it left in the tables and listeners. A reader property
    // owns the locator nodes it points to, so it has to stay alive for the whole call. The
    // fixture's listeners reach one shared call log through userData, record what they were told
    // there and, for two of them, take their answer from it. The record views use the fixture's
    // worker, copy what they find and finish their cursor before returning.
    LocatorList() { VRAKInlineList_init(&list_); }
    // The linked nodes, and any property given get(), hold the address of this object's list, so a
    // copy would leave them pointing at the wrong one. This also makes ReaderProperty
    // non-copyable.
    LocatorList(const LocatorList &) = delete;
    LocatorList &operator=(const LocatorList &) = delete;
    void set(std::initializer_list<ORXNetioLocator> locators) { set(std::vector<ORXNetioLocator>(locators)); }
    // Replaces the earlier contents. The list is emptied before the old nodes are freed, so it
    // never links to released memory, but node pointers taken from an earlier call become invalid.
    void set(const std::vector<ORXNetioLocator> &locators)
    {
        VRAKInlineList_init(&list_);
        // One node more than needed, so an empty input still allocates an array; three locators
        // give four nodes, of which three are linked.
        nodes_.reset(new ORXNetioLocatorInlineNode[locators.size() + 1]);
        size_t i = 0;
        for (const ORXNetioLocator &l : locators) {
            // new[] leaves plain members uninitialised, so the link fields must be zeroed before
            // the node is added.
            memset(&nodes_[i], 0, sizeof nodes_[i]);
            nodes_[i].locator = l;
            VRAKInlineList_addNodeToBackEA(&list_, &nodes_[i].node);
            ++i;
        }
    }
    const VRAKInlineList *get() const { return &list_; }

private:
    VRAKInlineList list_;
    std::unique_ptr<ORXNetioLocatorInlineNode[]> nodes_;
};

// Use p only while this object lives: its locator pointers lead into the three lists beside it.
struct ReaderProperty {
    COMMENDSrWriterServiceRemoteReaderProperty p;
    LocatorList unicastList, multicastList, channelList;
    ReaderProperty()
    {
        memset(&p, 0, sizeof p);
        p.filterIndex = COMMEND_SR_WRITER_SERVICE_FILTER_INDEX_NONE;
        p.durabilityKind = 2;
        // Unicast points at a list from the start, though an empty one. The multicast and channel
        // pointers stay null until their setters run.
        p.unicastLocators = unicastList.get();
    }
    void unicast(std::initializer_list<ORXNetioLocator> l) { unicastList.set(l); }
    void unicast(const std::vector<ORXNetioLocator> &l) { unicastList.set(l); }
    // Calling this with no locators still makes the pointer non-null, so "empty list" and "no
    // list" are separate cases a test can choose between.
    void multicast(std::initializer_list<ORXNetioLocator> l)
    {
        multicastList.set(l);
        p.multicastLocators = multicastList.get();
    }
    void channel(std::initializer_list<ORXNetioLocator> l)
    {
        channelList.set(l);
        p.channelLocators = channelList.get();
    }
};

inline ORXNetioLocator fakeLocator(const char *address, uint32_t port,
                                   std::initializer_list<uint16_t> encapsulations = {})
{
    ORXNetioLocator l = netiotest::fakeLocatorInfo(address, port).locator;
    // Appends after the entries the locator already counts, without a bounds check, so the caller
    // must keep the total within the array.
    for (uint16_t e : encapsulations) l.encapsulations[l.encapsulationCount++] = e;
    return l;
}

/* What the writer's listeners were told. */
struct ListenerCalls {
    int newPairs = 0;
    int deletedPairs = 0;
    std::vector<ORXNetioLocator> unreachable;
    // One (positive, negative) pair for each call, in call order.
    std::vector<std::pair<int32_t, int32_t>> ackModes;
    int queueUpdates = 0;
    // What onUnreachable returns. Set it, like ackModeAnswer, before the call under test to choose
    // the listener's reply.
    int32_t unreachableAnswer = 1;
    int32_t ackModeAnswer = 1;
};

class RemoteReaderFixture : public SrWriterServiceFixture {
protected:
    // The base fixture is set up first and the callbacks are then put in place. They are static,
    // so userData is their only way back to calls_, which lives as long as the fixture.
    void SetUp() override
    {
        SrWriterServiceFixture::SetUp();
        /* The lines the remote-reader rules name (restored by the log fixture). */
        COMMENDLog_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL;
        COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
        sampleListener_.onDestinationUnreachable = onUnreachable;
        sampleListener_.onQueueUpdate = onQueueUpdate;
        sampleListener_.userData = &calls_;
        activityListener_.onRemoteReaderAckModeChanged = onAckMode;
        activityListener_.userData = &calls_;
        statusListener_.onNewWriterLocatorPair = onNewPair;
        statusListener_.onDeleteWriterLocatorPair = onDeletePair;
        statusListener_.userData = &calls_;
    }

    /* The default writer property with the fake transport carrying
     * encapsulations 1 and 2. */
    COMMENDSrWriterServiceWriterProperty defaults()
    {
        COMMENDSrWriterServiceWriterProperty p = SrWriterServiceFixture::defaults();
        transport_ = {faketransport::plugin(fake_), 2, {1, 2}};
        encapsulations_[0] = {1, 0, 0, 0};
        encapsulations_[1] = {2, 0, 0, 0};
        p.transportEncapsulations = &transport_;
        p.encapsulationInfoCount = 2;
        p.encapsulationInfos = encapsulations_;
        return p;
    }

    /* A writer with the defaults above; the test fails when it cannot be
     * made. */
    VRAKWeakReference writerWithDefaults(uint32_t oid)
    {
        // Starts empty so that a failed creation does not return an indeterminate reference.
        // EXPECT does not stop the test, so the caller carries on with whatever create left here.
        VRAKWeakReference wr = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        COMMENDSrWriterServiceWriterProperty p = defaults();
        EXPECT_EQ(1, create(oid, &p, &wr)) << cfgtest::allLogged();
        return wr;
    }

    // Returns the service's own result unchecked, so tests can expect failure too. existed and
    // readerWR are passed on as null when the test does not ask for them.
    int32_t assertReader(const VRAKWeakReference &writerWR, const MIGRtpsGuid &guid, const ReaderProperty &p,
                         int32_t *existed = nullptr, VRAKWeakReference *readerWR = nullptr)
    {
        // The first byte is 0x9E and the language zero-fills the rest. The buffer lasts only until
        // this function returns.
        uint8_t presentation[COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE] = {0x9E};
        return ws()->assertRemoteReader(ws(), readerWR, existed, &writerWR, nullptr, &guid, nullptr, nullptr,
                                        presentation, &p.p, worker_);
    }

    // False when the cursor cannot be started, the key is not in the table or the copy fails; rw
    // and ro are to be read only after true.
    bool readerRecord(uint32_t oid, const MIGRtpsGuid &guid, COMMENDSrWriterServiceRemoteReaderRW *rw,
                      COMMENDSrWriterServiceRemoteReaderRO *ro = nullptr)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->remoteReaderCursor[3], &c, nullptr, worker_)) {
            return false;
        }
        const COMMENDSrWriterServiceRemoteReaderKey key = {oid, guid};
        bool ok = VRAKCursor_gotoKeyEqual(c, nullptr, &key) != 0;
        if (ok) ok = VRAKCursor_copyReadWriteArea(c, nullptr, rw, (int32_t)sizeof *rw, 0, 0) != 0;
        // Copied while the cursor still stands on the record, since the area is reached through
        // the cursor. The finish below runs whether or not the record was found.
        if (ok && ro != nullptr) memcpy(ro, VRAKCursor_getReadOnlyAreaFnc(c), sizeof *ro);
        VRAKCursor_finish(c);
        return ok;
    }

    struct LocatorRecord {
        COMMENDWriterServiceLocatorKey key;
        COMMENDWriterServiceLocatorRW rw;
    };
    // Walks the whole table and keeps the records of one writer. They are copies, so they stay
    // usable after the cursor is finished, but they do not follow later changes.
    std::vector<LocatorRecord> locatorRecords(uint32_t oid)
    {
        std::vector<LocatorRecord> out;
        each(service_->locatorCursor[2], [&](VRAKCursor *c) {
            LocatorRecord r;
            memcpy(&r.key, VRAKCursor_getKeyFnc(c), sizeof r.key);
            EXPECT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &r.rw, (int32_t)sizeof r.rw, 0, 0));
            if (r.key.writerOid == oid) out.push_back(r);
        });
        return out;
    }
    std::vector<COMMENDSrWriterServiceStatsLocatorRW> statsRecords(uint32_t oid)
    {
        std::vector<COMMENDSrWriterServiceStatsLocatorRW> out;
        each(service_->statsLocatorCursor[2], [&](VRAKCursor *c) {
            COMMENDSrWriterServiceStatsLocatorRW r;
            EXPECT_EQ(1, VRAKCursor_copyReadWriteArea(c, nullptr, &r, (int32_t)sizeof r, 0, 0));
            // Reads the writer's object id straight from the start of the key, so it relies on
            // that being the key's first member.
            if (*(const uint32_t *)VRAKCursor_getKeyFnc(c) == oid) out.push_back(r);
        });
        return out;
    }

    // A destination counts as alive when the sender can still resolve the reference to a locator.
    // The locator is finalized on both outcomes.
    bool destinationAlive(const VRAKWeakReference &destination)
    {
        ORXNetioLocator l;
        ORXNetioLocator_initialize(&l);
        const bool alive = ORXNetioSender_getLocatorFromWR(sender_, &l, &destination, worker_) != 0;
        ORXNetioLocator_finalize(&l);
        return alive;
    }

    std::vector<MIGInterpreterListenerKey> interpreterRows()
    {
        std::vector<MIGInterpreterListenerKey> rows;
        each(interpreter_->registrationCursor, [&](VRAKCursor *c) {
            rows.push_back(*static_cast<const MIGInterpreterListenerKey *>(VRAKCursor_getKeyFnc(c)));
        });
        return rows;
    }

    ListenerCalls calls_;

private:
    // visit runs with the cursor started, so it should copy what it needs and not start a cursor
    // of the same kind itself.
    template <typename Visit>
    void each(VRAKCursorPerWorker *kind, Visit visit)
    {
        VRAKCursor *c = nullptr;
        /* Quietly nothing when the cursor cannot be had (an allocation
         * failure walk may hit it); the callers' counts then differ. */
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker_)) return;
        // Top lies before the first record: the first step of the loop lands on record one, and an
        // empty table gives no visit.
        VRAKCursor_gotoTopFnc(c);
        while (VRAKCursor_gotoNextFnc(c)) visit(c);
        VRAKCursor_finish(c);
    }
    static ListenerCalls &of(const void *userData)
    {
        // Casting const away is valid because userData points at calls_, which is not a const
        // object.
        return *static_cast<ListenerCalls *>(const_cast<void *>(userData));
    }
    // The locator is recorded before answering, so refused ones are listed too. Being noexcept, a
    // failed allocation in push_back ends the process instead of unwinding through the service.
    static int32_t onUnreachable(const COMMENDWriterSampleListener *l, const void *, const MIGRtpsGuid *,
                                 const ORXNetioLocator *locator, VRAKWorker *) noexcept
    {
        of(l->userData).unreachable.push_back(*locator);
        return of(l->userData).unreachableAnswer;
    }
    // Counts the call and leaves both sequence numbers as they were passed.
    static int32_t onQueueUpdate(const COMMENDWriterSampleListener *l, VRAKSequenceNumber *, VRAKSequenceNumber *,
                                 const void *, VRAKWorker *) noexcept
    {
        ++of(l->userData).queueUpdates;
        return 1;
    }
    static int32_t onAckMode(const COMMENDWriterActivityListener *l, const void *, int32_t positive, int32_t negative,
                             VRAKWorker *) noexcept
    {
        of(l->userData).ackModes.emplace_back(positive, negative);
        return of(l->userData).ackModeAnswer;
    }
    static int32_t onNewPair(const COMMENDWriterStatusListener *l, const void *, uint32_t, const ORXNetioLocator *,
                             VRAKWorker *) noexcept
    {
        ++of(l->userData).newPairs;
        return 1;
    }
    static int32_t onDeletePair(const COMMENDWriterStatusListener *l, const void *, uint32_t, const ORXNetioLocator *,
                                VRAKWorker *) noexcept
    {
        ++of(l->userData).deletedPairs;
        return 1;
    }

    // Members rather than locals of defaults(), because the property it returns keeps pointers to
    // them.
    COMMENDTransportEncapsulationInfo transport_{};
    ORXEncapsulationInfo encapsulations_[2]{};
};

} // namespace srwtest

#endif /* tests_commend_srw_SrWriterServiceRemoteReaderSupport_h */
