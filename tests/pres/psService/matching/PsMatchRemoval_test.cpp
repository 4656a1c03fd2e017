/* Removal of remote endpoints and of their matches: the synchronous half
 * (rows out of the remote tables, events posted), the event handlers that
 * unlink the matches, epochs, the related-endpoint guard, lost events, sent
 * sequence numbers and the deferred removal event.
 *
 * The local endpoints and match rows are made by the fixture the way the
 * matching code makes them (rows in "pres psWriter"/"pres psReader" and
 * the match tables, links recorded by protocol service doubles); events are
 * queued and fired by hand as the event thread would. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/access/PsEndpointQuery.h"
#include "pres/psService/localEndpoint/PsServiceStatusListener.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsMatchCompatibility.h"
#include "pres/psService/matching/PsServiceLink.h"
#include "pres/psService/events/PsSecureUnmatch.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/collator/Collator.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "support/ActivityContextCapture.h"
#include "support/GroupLinkList.h"
#include "support/Poll.h"
#include "support/RecordEdit.h"
#include "support/PsServiceSecurityStandIn.h"

namespace ps_match_removal_test {

namespace {

// The low byte of an object id tells the role: 0x07 ends the remote readers' ids here and 0x02 the
// writer's, and the removal event carries that byte. READER_A, READER_B and WRITER_A share the
// first three words, so they belong to one remote participant and go together when that
// participant is removed.
const MIGRtpsGuid READER_A = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000207};
const MIGRtpsGuid READER_B = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000307};
const MIGRtpsGuid WRITER_A = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000402};
// Differs from READER_A in the instance word alone and repeats its object id 0x00000207. That
// keeps two kinds of selection apart: a removal by participant prefix must leave this reader when
// READER_A goes, while a removal by object id must take both.
const MIGRtpsGuid OTHER_READER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0D, 0x00000207};
// The participant-level endpoints have the same prefix as READER_A, so a removal of that
// participant matches them as well. Whether they go depends on the include flag that the caller
// passes, and the tests try both settings.
const MIGRtpsGuid ANNOUNCEMENT_READER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x000100C7};
const MIGRtpsGuid ANNOUNCEMENT_WRITER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x000100C2};

// Local ids go through the same kind function as remote ones to pick the writer tables or the
// reader tables. LOCAL_READER has the same number as the object id of READER_B; that is no clash,
// because a match is keyed by the remote GUID together with the local id.
const uint32_t LOCAL_WRITER_1 = 0x00000102;
const uint32_t LOCAL_WRITER_2 = 0x00000202;
const uint32_t LOCAL_READER = 0x00000307;

/* The event thread's queue: what is posted waits until fire(). */
struct EventQueue {
    // The service hands post() a pointer to this member, and post() casts it back to the whole
    // queue. That cast holds only while the member sits at offset zero.
    ORXEventGenerator parent; /* first member */
    struct Posted {
        ORXNtpTime time;
        ORXEventListener *listener;
        ORXEventCookie cookie;
        ORXEventActivityInfo activity; /* its params point at nothing: read parameterStorage */
    };
    std::vector<Posted> pending;
    // While set, post() returns 0 and queues nothing. Tests use it to reach the paths where a
    // removal has already taken the row but its event is lost, and they clear it again before they
    // expect events to arrive.
    bool refuse = false;

    // Stands in for the event generator's post operation: it returns 1 when the event is queued or
    // merged and 0 when refused. The second time argument is not recorded, so no test here can
    // check it. Nothing runs at once; the handler is called when a test fires the queue or calls
    // the listener itself.
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t length, const ORXEventActivityInfo *info)
    {
        auto *self = reinterpret_cast<EventQueue *>(g);
        if (self->refuse) return 0;
        Posted p{*time, listener, *cookie, {}};
        if (info != nullptr) {
            p.activity = *info;
            // A plain struct copy would keep the pointer from the caller's info, and nothing here
            // keeps the memory behind it alive until a test looks at the posting. The values
            // copied inside the struct remain readable.
            p.activity.activityResource.resource.params = nullptr;
        }
        // Merging follows the caller's length: when it is above zero, a waiting posting for the
        // same listener whose first length cookie bytes are equal is replaced whole, time and
        // activity included, and stays at its old place. The deferred-removal test shows it:
        // postings for READER_A and WRITER_A, which differ in the last GUID word, end as one entry
        // holding the cookie of WRITER_A. A length of zero never merges.
        for (Posted &q : self->pending) {
            if (length > 0 && q.listener == listener &&
                memcmp(q.cookie.u.bytes, cookie->u.bytes, (size_t)length) == 0) {
                q = p;
                return 1;
            }
        }
        self->pending.push_back(p);
        return 1;
    }
    EventQueue() { parent.postEvent = post; }

    // Counts postings by the address of the listener record, so different kinds of event for one
    // endpoint are told apart, for example a link event and a removal event that wait together.
    size_t count(const ORXEventListener *listener) const
    {
        size_t n = 0;
        for (const Posted &p : pending) n += p.listener == listener ? 1 : 0;
        return n;
    }
};

/* Protocol service doubles: what was removed, by (local object id, remote GUID). */
struct ProtocolRecord {
    // Grows for the whole life of a test and is never cleared, so a check on its size sees the sum
    // of all unlinks so far. The test with ten thousand readers relies on this when it expects
    // twice the number after its second round.
    std::vector<std::pair<uint32_t, MIGRtpsGuid>> removed;
};

// Same layout rule as the event queue: the service knows only the address of the first member, and
// the remove function casts that address back to reach the record behind it.
struct WriterServiceDouble {
    COMMENDWriterService parent;
    ProtocolRecord record;
};

struct ReaderServiceDouble {
    COMMENDReaderService parent;
    ProtocolRecord record;
};

// Reports success without touching any endpoint state, so what a test sees in the match tables and
// in the status counts comes from the service itself. One call is recorded for each match that is
// unlinked from the reliable writer service.
int32_t writerRemove(COMMENDWriterService *s, uint32_t oid, const MIGRtpsGuid *guid, VRAKWorker *) noexcept
{
    reinterpret_cast<WriterServiceDouble *>(s)->record.removed.push_back({oid, *guid});
    return 1;
}

int32_t readerRemove(COMMENDReaderService *s, uint32_t oid, const MIGRtpsGuid *guid, VRAKWorker *) noexcept
{
    reinterpret_cast<ReaderServiceDouble *>(s)->record.removed.push_back({oid, *guid});
    return 1;
}

// Compares all sixteen bytes, prefix and object id together. Two sessions of one writer are
// therefore different GUIDs here, and so are equal object ids in two participants.
bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

class MatchRemovalTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; it does not start the service, which is left to
        // startEnabled(), so a test can still change the table limits or the participant's
        // properties before the service exists.
        RemoteEndpointTest::SetUp();
        // Operations other than the one set below stay null. A removal that began to call another
        // operation of the reliable services would fail at once on a null function pointer instead
        // of passing unnoticed.
        memset(&writerService_.parent, 0, sizeof(writerService_.parent));
        memset(&readerService_.parent, 0, sizeof(readerService_.parent));
        writerService_.parent.removeRemoteReader = writerRemove;
        readerService_.parent.removeRemoteWriter = readerRemove;
    }

    void TearDown() override
    {
        // The service may be missing when a test failed before or during its start, hence the
        // check. Local rows go first, while the cursors and the service still work; then the
        // service is disabled and made to let go of the two doubles, which belong to the test and
        // not to it; the base teardown comes last.
        if (service_ != nullptr) {
            dropLocalRows();
            service_->core.enabled = 0;
            service_->core.reliableWriterService = nullptr;
            service_->core.reliableReaderService = nullptr;
        }
        RemoteEndpointTest::TearDown();
    }

    /* An enabled service whose events queue and whose reliable services
     * are the doubles. */
    void startEnabled()
    {
        // A failed assertion here leaves only this helper and not the calling test; the captured
        // log is printed because the reason for a failed start is found there.
        ASSERT_TRUE(start()) << logtest::allLogged();
        // The generator is replaced after the start, so from here on the events of the service
        // land in the queue of this test and wait. The reliable services are swapped in the same
        // way below, before any match exists that could be unlinked through them.
        service_->facadeEventGenerator = &events_.parent;
        service_->core.enabled = 1;
        // Several tests read lines about local and remote entities, such as the ACTIVE_DELETED
        // report, from the captured log. The bits are added with an OR so that whatever the mask
        // already allows stays on.
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL | ORX_LOG_BIT_REMOTE;
        service_->core.reliableWriterService = &writerService_.parent;
        service_->core.reliableReaderService = &readerService_.parent;
    }

    // The address returned is the identity by which postings are counted and compared, and also
    // the object whose onEvent is called; the record number is the index into the service's own
    // listener array.
    ORXEventListener *listener(int32_t record) { return &service_->core.eventListeners[record].parent; }

    /* Runs the queued matching-table events (and what they post) as the
     * event thread would; other events are dropped. */
    void fire(int rounds = 8)
    {
        // Each round runs one batch, and what the handlers post meanwhile waits for the next one.
        // So fire(1) stops between a removal event and the related-unlink event it posts, which
        // lets a test look at the state in between. The limit of eight rounds keeps a handler that
        // posts again and again from looping for ever.
        for (int round = 0; round < rounds && !events_.pending.empty(); ++round) {
            std::vector<EventQueue::Posted> due = std::move(events_.pending);
            // A vector that was moved from has no guaranteed content, so it is emptied explicitly.
            // The loop then walks the local batch, and a handler that posts into the queue cannot
            // invalidate the element being run.
            events_.pending.clear();
            for (EventQueue::Posted &p : due) {
                ORXNtpTime t = {0, 0}, s = {0, 0};
                // Four kinds of event are run. Others in the batch are lost, among them the link
                // events that announcing an endpoint posts and the pending-for-removal event; a
                // test that needs one of those must take it from the queue and call its listener
                // by hand.
                const bool matching = p.listener == listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD) ||
                                      p.listener == listener(PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD) ||
                                      p.listener == listener(PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD) ||
                                      p.listener == listener(PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD);
                if (matching) {
                    // A return of 0 means that the event is finished and not armed again. These
                    // handlers always have to end that way, so a handler asking for another run
                    // fails the test here.
                    EXPECT_EQ(p.listener->onEvent(p.listener, &t, &s, &t, &t, &s, &p.cookie, worker_), 0);
                }
            }
        }
        // Removed records are given back in the cleanup of the database and not at the moment of
        // removal. Finalizers and the return of buffers are therefore visible to a test only after
        // these passes.
        for (int i = 0; i < 4; ++i) cleanup();
    }

    // Cursors are kept per worker, and handle selects one of several for the same table. Two
    // cursors open on one table at the same time need different handles: a test that keeps a match
    // cursor open while hasMatch() runs takes handle 2, since the helpers use 0.
    VRAKCursor *cursorOf(int32_t table, int32_t handle = 0)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][handle], &cursor, nullptr,
                                                                worker_));
        return cursor;
    }

    /* A local endpoint row as creation leaves it (only what the removal
     * reads: the matched status), in recordEa when given (without one its
     * area takes no lock, so only one thread may touch it). */
    VRAKWeakReference addLocal(uint32_t objectId, int32_t currentCount, VRAKExclusiveArea *recordEa = nullptr)
    {
        const bool reader = PRESPsService_remoteEndpointKind(objectId) == PRES_PS_REMOTE_KIND_READER;
        const int32_t table = reader ? PRES_PS_SERVICE_TABLE_READER : PRES_PS_SERVICE_TABLE_WRITER;
        VRAKCursor *cursor = cursorOf(table);
        // Rows of local endpoints are keyed by a pair whose first word is 0 in this fixture,
        // followed by the object id. The lookups in dropLocalRows(), localRow() and the destroy
        // tests must build the same pair.
        const uint32_t key[2] = {0, objectId};
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t existed = 0;
        void *rw = VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &ref, key, &ro, recordEa);
        EXPECT_NE(rw, nullptr);
        // The row is cleared over the size of its own kind, since reader and writer rows differ.
        // All status fields thus start at zero, which is why tests can expect current_count_change
        // to be exactly -1 after one lost match.
        if (rw != nullptr) {
            memset(rw, 0, reader ? sizeof(PRESPsServiceReaderRW) : sizeof(PRESPsServiceWriterRW));
            if (reader) {
                // The row keeps a bare pointer to this entity, so the entity must not move when
                // later rows add more. Growing a deque at its end leaves references to its
                // elements valid; a vector could move them.
                auto &entity = readerEntities_.emplace_back();
                memset(&entity, 0, sizeof(entity));
                entity.service = service_;
                static_cast<PRESPsServiceReaderRW *>(rw)->entity = &entity;
                // The count is preset because the fixture inserts matches directly and nobody
                // counts them in. The caller passes the number of matches it is about to add that
                // should count; the removal then takes this number down.
                static_cast<PRESPsServiceReaderRW *>(rw)->subscriptionMatchStatus.current_count = currentCount;
            } else {
                auto &entity = writerEntities_.emplace_back();
                memset(&entity, 0, sizeof(entity));
                entity.service = service_;
                static_cast<PRESPsServiceWriterRW *>(rw)->entity = &entity;
                static_cast<PRESPsServiceWriterRW *>(rw)->publicationMatchStatus.current_count = currentCount;
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        // Remembered by table and object id so that the teardown can find each row again without a
        // reference. The weak reference returned to the caller is what addMatch() stores as the
        // local side of a match.
        locals_.push_back({table, objectId});
        return ref;
    }

    void dropLocalRows()
    {
        // Tolerates rows that are already gone: the lookup fails and only the cursor is finished.
        // The table is locked before the lookup, so the row found is still the one removed. The
        // cleanup passes afterwards finalize the rows before the test's entities disappear.
        for (const auto &l : locals_) {
            VRAKCursor *cursor = cursorOf(l.first);
            const uint32_t key[2] = {0, l.second};
            if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
                (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
            }
            VRAKCursor_finish(cursor);
        }
        locals_.clear();
        for (int i = 0; i < 4; ++i) cleanup();
    }

    // Returns a copy taken while the row's read-write area is open. A missing row reads as all
    // zeros, so a current count of 0 does not by itself show that the row exists. Pointers inside
    // the copy still belong to the row and are good for comparing with null, not for use after the
    // row changes.
    template <typename RW>
    RW localRow(uint32_t objectId)
    {
        const bool reader = PRESPsService_remoteEndpointKind(objectId) == PRES_PS_REMOTE_KIND_READER;
        VRAKCursor *cursor = cursorOf(reader ? PRES_PS_SERVICE_TABLE_READER : PRES_PS_SERVICE_TABLE_WRITER);
        const uint32_t key[2] = {0, objectId};
        RW out;
        memset(&out, 0, sizeof(out));
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
            auto *rw = static_cast<RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                out = *rw;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
        return out;
    }

    // Gives the weak reference of the row as it is now. The reference names this one record: when
    // the row is removed and the same GUID is asserted again, the new row has another reference,
    // and that difference is how a removal event knows old matches from new ones. Call it while
    // the row exists, since a missing row fails the expectation.
    VRAKWeakReference remoteRef(const MIGRtpsGuid &guid)
    {
        const int32_t table = PRESPsService_remoteEndpointKind(guid.objectId) == PRES_PS_REMOTE_KIND_WRITER
                                  ? PRES_PS_SERVICE_TABLE_REMOTE_WRITER
                                  : PRES_PS_SERVICE_TABLE_REMOTE_READER;
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        PRESPsServiceRemoteWriterRW rw; /* the larger of the two */
        if (table == PRES_PS_SERVICE_TABLE_REMOTE_WRITER) {
            EXPECT_TRUE(readRow(table, guid, &rw, &ref));
        } else {
            PRESPsServiceRemoteReaderRW r;
            EXPECT_TRUE(readRow(table, guid, &r, &ref));
        }
        return ref;
    }

    void announceReader(const MIGRtpsGuid &guid)
    {
        // Asserting the endpoint also posts a link event to the queue. Most tests clear the queue
        // afterwards so that later counts show the removal's postings alone.
        Reader r;
        ASSERT_EQ(assertEndpoint(guid, &r.p), 1) << logtest::allLogged();
    }

    void announceWriter(const MIGRtpsGuid &guid, int32_t sessions)
    {
        // A writer with several sessions has one row under its base GUID, and session number n
        // uses the base object id plus 256 times n. With two sessions, 0x00000402 also stands for
        // 0x00000502 in the matches and in the group lists.
        Writer w(sessions);
        ASSERT_EQ(assertEndpoint(guid, &w.p), 1) << logtest::allLogged();
    }

    /* An enabled subscriber of GROUP scope holding list (a group link
     * list), and its row taken out again with the list left to the caller. */
    void addGroupSubscriber(uint32_t groupOid, PRESReaderQueueVirtualWriterList *list)
    {
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_READER_GROUP);
        int32_t existed = 0;
        // Subscriber rows are keyed by the object id alone, unlike the local endpoints with their
        // pair. State, access scope and list are the fields set after clearing, as these make the
        // row an enabled group subscriber that the removal has to visit.
        auto *group = static_cast<PRESPsServiceReaderGroupRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, nullptr, &groupOid, nullptr, nullptr));
        ASSERT_NE(group, nullptr) << logtest::allLogged();
        memset(group, 0, sizeof(*group));
        group->handle.state = PRES_PS_ENTITY_STATE_ENABLED;
        group->presentation.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
        group->virtualWriterList = list;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    void removeGroupSubscriber(uint32_t groupOid)
    {
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_READER_GROUP);
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &groupOid));
        auto *group = static_cast<PRESPsServiceReaderGroupRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(group, nullptr);
        // The list belongs to the test, which deletes it later. Taking the pointer out before the
        // record is removed keeps the departing row from holding a list that is no longer its own.
        group->virtualWriterList = nullptr;
        VRAKCursor_finishReadWriteArea(cursor);
        EXPECT_TRUE(VRAKCursor_removeRecord(cursor, nullptr, nullptr));
        VRAKCursor_finish(cursor);
    }
    /* The local reader's collator (null: none). */
    bool setCollator(const VRAKWeakReference &reader, PRESCstReaderCollator *collator)
    {
        // The collators in these tests are local variables, so each test that sets one must set
        // null again before it ends; otherwise the row would keep a dangling pointer into the
        // teardown. The return value is false when the row cannot be edited.
        return testsupport::editRecord<PRESPsServiceReaderRW>(
            service_->readerCursor, reader, worker_, [&](PRESPsServiceReaderRW *rw) { rw->collator = collator; });
    }

    /* Runs edit on the RW area of the match (remote, local). */
    template <typename Edit>
    void editMatch(const MIGRtpsGuid &remote, uint32_t local, Edit edit)
    {
        // The kind of the local id decides the table: a local writer's matches with remote readers
        // are in the writer-matching table, a local reader's in the reader-matching table. The
        // edit runs while the match's area is held on the shared cursor, so it should change
        // fields and not call other helpers for the same table.
        const bool reader = PRESPsService_remoteEndpointKind(local) == PRES_PS_REMOTE_KIND_READER;
        VRAKCursor *cursor =
            cursorOf(reader ? PRES_PS_SERVICE_TABLE_READER_MATCHING : PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        const PRESPsServiceMatchingKey key = {remote, local};
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(m, nullptr);
        edit(m);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    /* LOCAL_WRITER_1 matched with READER_A, LOCAL_READER with WRITER_A (one
     * session), both ALIVE and counted. */
    void matchWriterAndReader()
    {
        // Both counts start at 1, one for each match added below. The endpoints are announced
        // before the matches are made, because each match stores the reference of its remote row
        // and remoteRef() needs that row to exist.
        const VRAKWeakReference w = addLocal(LOCAL_WRITER_1, 1);
        const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
        announceReader(READER_A);
        announceWriter(WRITER_A, 1);
        addMatch(READER_A, LOCAL_WRITER_1, w, remoteRef(READER_A));
        addMatch(WRITER_A, LOCAL_READER, r, remoteRef(WRITER_A));
    }

    /* A linked match as the match assertion leaves it: ALIVE, compatible,
     * asserted in the reliable service. */
    void addMatch(const MIGRtpsGuid &remote, uint32_t local, const VRAKWeakReference &localRef,
                  const VRAKWeakReference &rowRef, int32_t state = PRES_PS_MATCH_STATE_ALIVE,
                  bool representative = true)
    {
        // Inserts the record directly and leaves the matched status of the local endpoint alone.
        // The default values describe a match whose loss takes the count down by one; passing
        // false for representative describes a further session of a writer that is already counted
        // through its first session.
        const bool reader = PRESPsService_remoteEndpointKind(local) == PRES_PS_REMOTE_KIND_READER;
        const PRESPsServiceMatchingKey key = {remote, local};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        // Two references tie the record to its ends. The remote one is compared with the row named
        // in a removal event, so a match made for an earlier row of the same GUID can be told from
        // a new one. It may also be unset, and then the row is looked up by GUID.
        ro.localEndpointRef = localRef;
        ro.remoteEndpointRef = rowRef;
        VRAKCursor *cursor = nullptr;
        PRESPsServiceMatchingRW *m = openNewMatch(
            reader ? PRES_PS_SERVICE_TABLE_READER_MATCHING : PRES_PS_SERVICE_TABLE_WRITER_MATCHING, key, ro, &cursor);
        ASSERT_NE(m, nullptr) << logtest::allLogged();
        m->_state = state;
        m->_isCompatible = 1;
        m->filterIndex = PRES_PS_FILTER_INDEX_NONE;
        // The mask says which protocol service holds the link. With the reliable one set,
        // unlinking the match reaches the doubles, and each unlink can be counted.
        m->serviceMask = PRES_PS_MATCH_SERVICE_RELIABLE;
        m->statusRepresentative = representative ? 1 : 0;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    bool hasMatch(const MIGRtpsGuid &remote, uint32_t local, PRESPsServiceMatchingRW *out = nullptr,
                  VRAKWeakReference *ref = nullptr)
    {
        // Looks the match up by its key and can hand back a copy of the record and its weak
        // reference. Both outputs stay untouched when nothing is found, so callers assert the
        // result before they read them. The cursor used has handle 0, which must not be held open
        // by the caller.
        const bool reader = PRESPsService_remoteEndpointKind(local) == PRES_PS_REMOTE_KIND_READER;
        VRAKCursor *cursor =
            cursorOf(reader ? PRES_PS_SERVICE_TABLE_READER_MATCHING : PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        const PRESPsServiceMatchingKey key = {remote, local};
        const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
        if (found && out != nullptr) {
            auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (m != nullptr) {
                *out = *m;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        if (found && ref != nullptr) (void)VRAKCursor_getWeakReference(cursor, nullptr, ref);
        VRAKCursor_finish(cursor);
        return found;
    }

    /* A started service whose match (READER_A, LOCAL_WRITER_1) is paired
     * with (WRITER_A, LOCAL_READER) as the related-endpoint linking pairs
     * them; nothing posted. */
    void startWithRelatedPair()
    {
        startEnabled();
        matchWriterAndReader();
        VRAKWeakReference wrrRef, rrwRef;
        // Both references are fetched before either record is edited, since each side has to store
        // the reference of the other. The loop then sets them crosswise: the writer match points
        // at the reader match and the reader match at the writer match.
        ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, nullptr, &wrrRef));
        ASSERT_TRUE(hasMatch(WRITER_A, LOCAL_READER, nullptr, &rrwRef));
        for (int side = 0; side < 2; ++side) {
            VRAKCursor *c =
                cursorOf(side == 0 ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING : PRES_PS_SERVICE_TABLE_READER_MATCHING);
            ASSERT_TRUE(VRAKCursor_gotoWeakReference(c, nullptr, side == 0 ? &wrrRef : &rrwRef));
            auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            m->relatedMatchRef = side == 0 ? rrwRef : wrrRef;
            VRAKCursor_finishReadWriteArea(c);
            VRAKCursor_finish(c);
        }
        // Announcing the endpoints queued link events. Dropping them here means that whatever is
        // counted later was posted by the removal under test.
        events_.pending.clear();
    }

    size_t removedFromWriter(uint32_t oid, const MIGRtpsGuid &remote) const
    {
        // Matches both the local writer and the whole remote GUID, so a test can show that exactly
        // one unlink was made for one pair, and none for its neighbours.
        size_t n = 0;
        for (const auto &r : writerService_.record.removed) n += r.first == oid && sameGuid(r.second, remote) ? 1 : 0;
        return n;
    }

    EventQueue events_;
    WriterServiceDouble writerService_;
    ReaderServiceDouble readerService_;
    std::vector<std::pair<int32_t, uint32_t>> locals_;
    /* The entities the local rows point at (a deque keeps them in place). */
    std::deque<PRESPsWriter> writerEntities_;
    std::deque<PRESPsReader> readerEntities_;
};

/* The service status listener's unmatched calls: local and remote object ids. */
struct UnmatchedCalls {
    // The listener callback is a plain function pointer, so the calls are gathered in static
    // storage. This outlives a single test, and a test that uses it has to clear it first.
    static inline std::vector<std::pair<uint32_t, uint32_t>> calls;
    static void record(void *, const MIGRtpsGuid *local, const MIGRtpsGuid *remote, VRAKWorker *)
    {
        calls.emplace_back(local->objectId, remote->objectId);
    }
};

TEST_F(MatchRemovalTest, removingARemoteReaderTakesItsRowAtOnceAndUnlinksEveryMatchOnTheEventThread)
{
    startEnabled();
    PRESPsServiceStatusListener statusListener{};
    statusListener.onUnmatched = UnmatchedCalls::record;
    UnmatchedCalls::calls.clear();
    service_->core.statusListener = &statusListener;
    // The writers start with different counts, 1 and 2, so the results differ too: the first must
    // end at 0 and the second at 1. A handler that reset the counts, or took them from the wrong
    // row, would not give both numbers.
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    const VRAKWeakReference w2 = addLocal(LOCAL_WRITER_2, 2);
    announceReader(READER_A);
    const VRAKWeakReference row = remoteRef(READER_A);
    addMatch(READER_A, LOCAL_WRITER_1, w1, row);
    addMatch(READER_A, LOCAL_WRITER_2, w2, row, PRES_PS_MATCH_STATE_NOT_ALIVE);
    events_.pending.clear();
    // Taken after the reader is announced, so it already includes READER_A. The check below
    // expects one less as soon as the removal returns, before any event runs.
    const int32_t users = service_->core.remoteUserReaderCount;

    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1) << logtest::allLogged();
    /* At once: the row is gone, the matches wait for the event thread. */
    PRESPsServiceRemoteReaderRW rw;
    // This group of checks draws the line between the two halves: the row and the user count
    // change within the call, while the match records and the links in the reliable service are
    // untouched until the event has run.
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    EXPECT_EQ(service_->core.remoteUserReaderCount, users - 1);
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(writerService_.record.removed.empty());
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD)), 1u);

    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_2));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_2, READER_A), 1u);
    /* ALIVE leaves as ACTIVE_DELETED, NOT_ALIVE as INACTIVE_DROPPED: a
     * match counts as matched whether its reader is alive or not, so both
     * take the current count down. */
    const auto s1 = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    EXPECT_EQ(s1.current_count, 0);
    EXPECT_EQ(s1.current_count_change, -1);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_2).publicationMatchStatus.current_count, 1);
    EXPECT_TRUE(logtest::logged("ACTIVE_DELETED"));
    EXPECT_TRUE(logtest::logged("INACTIVE_DROPPED"));
    /* The status listener heard of both lost matches. */
    std::sort(UnmatchedCalls::calls.begin(), UnmatchedCalls::calls.end());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{LOCAL_WRITER_1, READER_A.objectId},
                                                                 {LOCAL_WRITER_2, READER_A.objectId}};
    EXPECT_EQ(UnmatchedCalls::calls, expected);
    // The listener is a local variable of this test, so the service must forget it before the
    // function returns and the teardown starts to remove rows.
    service_->core.statusListener = nullptr;
}

TEST_F(MatchRemovalTest, aRemovedRemoteWriterLeavesEverySessionOfTheReaderAndCountsDownOnce)
{
    startEnabled();
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    announceWriter(WRITER_A, 2);
    const VRAKWeakReference row = remoteRef(WRITER_A);
    // With two sessions the match GUIDs are 0x00000402 and 0x00000502, both tied to the one row of
    // the base writer. Only the first is the representative, so two unlinks reach the reader
    // service but the count goes from 1 to 0 and not to -1.
    MIGRtpsGuid session1 = WRITER_A;
    session1.objectId += 256;
    addMatch(WRITER_A, LOCAL_READER, r, row, PRES_PS_MATCH_STATE_ALIVE, true);
    addMatch(session1, LOCAL_READER, r, row, PRES_PS_MATCH_STATE_ALIVE, false);
    events_.pending.clear();

    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &WRITER_A, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(events_.pending.size(), 1u);
    PRESPsServiceRemoteRemovalEvent e;
    // The session count has to travel in the event. When the handler runs the row is already gone,
    // and without this number it could not tell which further session GUIDs belonged to the
    // writer.
    memcpy(&e, events_.pending[0].cookie.u.bytes, sizeof(e));
    EXPECT_EQ(e.sessionCount, 2);
    EXPECT_EQ(e.kindByte, 0x02u);

    fire();
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER));
    EXPECT_FALSE(hasMatch(session1, LOCAL_READER));
    EXPECT_EQ(readerService_.record.removed.size(), 2u);
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
}

/* The removal event as posted: the GUID, the removed row's weak reference
 * (the epoch the handler goes by, where the record would otherwise hold
 * zeros), the kind byte, a writer's session count (a reader's is 0), the
 * effective access scope, and zeros to the end of the 64 bytes; its
 * activity names the kind and the GUID. */
TEST_F(MatchRemovalTest, theRemovalEventCarriesGuidRowKindSessionsAndScopeAndItsActivityNamesTheGuid)
{
    startEnabled();
    // Writer and reader get different access scopes, and neither case expects a value that the
    // other one has. A field left over from the previous posting, or read from the wrong endpoint,
    // would therefore show up.
    Writer w(3);
    w.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_TOPIC;
    ASSERT_EQ(assertEndpoint(WRITER_A, &w.p), 1) << logtest::allLogged();
    Reader r;
    r.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
    ASSERT_EQ(assertEndpoint(READER_A, &r.p), 1) << logtest::allLogged();
    const struct {
        const MIGRtpsGuid *guid;
        uint32_t kindByte;
        int32_t sessions;
        int32_t scope;
        const char *activity;
    } cases[] = {
        {&WRITER_A, 0x02, 3, PRES_PS_ACCESS_SCOPE_TOPIC, "REMOVE REMOTE DW 0x%08X,0x%08X,0x%08X:0x%08X"},
        {&READER_A, 0x07, 0, PRES_PS_ACCESS_SCOPE_GROUP, "REMOVE REMOTE DR 0x%08X,0x%08X,0x%08X:0x%08X"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.activity);
        // Read before the removal, as there is no row to ask afterwards. The event must carry this
        // very reference.
        const VRAKWeakReference row = remoteRef(*c.guid);
        events_.pending.clear();
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, c.guid, worker_), 1) << logtest::allLogged();
        ASSERT_EQ(events_.pending.size(), 1u);
        const EventQueue::Posted &posted = events_.pending[0];
        EXPECT_EQ(posted.listener, listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD));
        // The layout checked is sixteen bytes of GUID, sixteen of row reference, then three words
        // at offsets 32, 36 and 40 for kind, sessions and scope. These end at 44, and 44 plus the
        // 20 zero bytes makes the 64 bytes of the cookie.
        const uint8_t *bytes = posted.cookie.u.bytes;
        EXPECT_EQ(memcmp(bytes, c.guid, 16), 0);
        EXPECT_EQ(memcmp(bytes + 16, &row, 16), 0);
        int32_t words[3];
        memcpy(words, bytes + 32, sizeof(words));
        EXPECT_EQ((uint32_t)words[0], c.kindByte);
        EXPECT_EQ(words[1], c.sessions);
        EXPECT_EQ(words[2], c.scope);
        const uint8_t zeros[20] = {};
        EXPECT_EQ(memcmp(bytes + 44, zeros, sizeof(zeros)), 0);
        const ORXEventActivityResource &activity = posted.activity.activityResource;
        EXPECT_EQ(activity.resource.kind, ORX_OSAPI_ACTIVITY_KIND_FORMATTED);
        ASSERT_NE(activity.resource.format, nullptr);
        EXPECT_STREQ(activity.resource.format, c.activity);
        // The activity format prints four values, and each is stored as a 64-bit word although the
        // GUID words have 32 bits. The comparison therefore covers 32 bytes and fails if the words
        // are packed or in another order.
        const uint64_t guidWords[4] = {c.guid->hostId, c.guid->appId, c.guid->instanceId, c.guid->objectId};
        EXPECT_EQ(memcmp(activity.parameterStorage, guidWords, sizeof(guidWords)), 0);
        fire();
    }
}

/* The matches of a departed remote reader, and of a departed remote
 * writer, leave their local endpoints under "REMOVE REMOTE DR" / "DW"
 * beside the participant in the thread's activity context. */
TEST_F(MatchRemovalTest, aDepartedRemoteEndpointsMatchesLeaveUnderItsRemovalActivity)
{
    startEnabled();
    matchWriterAndReader();
    struct Case {
        const MIGRtpsGuid *remote;
        const char *reportLine, *activity;
    };
    const Case cases[] = {{&READER_A, "ACTIVE_DELETED remote reader", "REMOVE REMOTE DR"},
                          {&WRITER_A, "ACTIVE_DELETED remote writer", "REMOVE REMOTE DW"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.activity);
        events_.pending.clear();
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, c.remote, worker_), 1) << logtest::allLogged();
        std::string activity;
        {
            // The capture covers just the fire() below. It takes a snapshot of the activity
            // context when the watched report line is logged, that is, in the middle of the
            // unlink; after the handler the depth must be back at 0, or later log lines of this
            // thread would carry a stale entry.
            testsupport::ActivityContextCapture capture(worker_);
            ASSERT_TRUE(capture.ready());
            capture.watch(c.reportLine);
            fire();
            EXPECT_EQ(capture.context()->depth, 0u) << "every entry left";
            activity = capture.activityAtMarker();
        }
        EXPECT_NE(activity.find(c.activity), std::string::npos) << activity;
    }
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER));
}

/* Discovery unregisters an endpoint when the last plug-in that asserted
 * it lets it go, then forgets it: the service takes it out as a removal
 * does, and the local endpoints' matched statuses count down. */
TEST_F(MatchRemovalTest, anUnregisteredRemoteWriterAndReaderLeaveTheServiceAndUnmatch)
{
    startEnabled();
    matchWriterAndReader();
    events_.pending.clear();
    const int32_t users = service_->core.remoteUserReaderCount;
    // This is the entry in the participant's forwarding table, not a direct call, so the test
    // covers the path that discovery uses. Its results must be the same as those of a removal.
    const auto &unregister = service_->core.participantOperations.forwards.unregisterRemoteEndpoint;

    for (const MIGRtpsGuid &remote : {READER_A, WRITER_A}) {
        // Preset to an error so that the OK below proves the call wrote the reason itself.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(unregister(service_, &reason, &remote, worker_), 1) << logtest::allLogged();
        EXPECT_EQ(reason, PRES_RETURN_OK);
    }
    PRESPsServiceRemoteReaderRW readerRow;
    PRESPsServiceRemoteWriterRW writerRow;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &readerRow));
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER_A, &writerRow));
    EXPECT_EQ(service_->core.remoteUserReaderCount, users - 1);
    // One event for the reader and one for the writer. Each names a single endpoint, so the two
    // postings are not merged although they go to the same listener.
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD)), 2u);

    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(readerService_.record.removed.size(), 1u);
    const auto published = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    EXPECT_EQ(published.current_count, 0);
    EXPECT_EQ(published.current_count_change, -1);
    const auto subscribed = localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus;
    EXPECT_EQ(subscribed.current_count, 0);
    EXPECT_EQ(subscribed.current_count_change, -1);

    /* Unregistering what the service no longer holds is a success that
     * changes nothing. */
    events_.pending.clear();
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    EXPECT_EQ(unregister(service_, &reason, &READER_A, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    EXPECT_TRUE(events_.pending.empty());
}

/* Discovery lets a remote participant go: every endpoint of that
 * participant leaves the service and unmatches, the other participant's
 * endpoints and the participant-level endpoints stay. */
TEST_F(MatchRemovalTest, unregisteringAParticipantsEndpointsUnmatchesThemAndLeavesTheOtherParticipant)
{
    startEnabled();
    // The writer is matched with three remote readers and starts at 3. Removing the first
    // participant takes READER_A away and leaves 2; removing the other participant leaves 1, which
    // is the participant-level reader that unregistering spares.
    const VRAKWeakReference w = addLocal(LOCAL_WRITER_1, 3);
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    for (const MIGRtpsGuid &g : {READER_A, OTHER_READER, ANNOUNCEMENT_READER}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w, remoteRef(g));
    }
    announceWriter(WRITER_A, 1);
    addMatch(WRITER_A, LOCAL_READER, r, remoteRef(WRITER_A));
    events_.pending.clear();
    const auto &forward = service_->core.participantOperations.forwards.unregisterRemoteEndpointsOfRemoteParticipant;
    /* The participant's own GUID: its object id is not read. */
    const MIGRtpsGuid participant = {READER_A.hostId, READER_A.appId, READER_A.instanceId, 0x000001C1};

    ASSERT_EQ(forward(service_, &participant, nullptr, worker_), 1) << logtest::allLogged();
    PRESPsServiceRemoteReaderRW readerRow;
    PRESPsServiceRemoteWriterRW writerRow;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &readerRow));
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, WRITER_A, &writerRow));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, ANNOUNCEMENT_READER, &readerRow));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, OTHER_READER, &readerRow));
    // A single event covers the reader and the writer of the participant. It names the prefix
    // instead of one endpoint, and its handler goes through both matching tables.
    ASSERT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD)), 1u);

    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER));
    EXPECT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(ANNOUNCEMENT_READER, LOCAL_WRITER_1));
    const auto published = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    EXPECT_EQ(published.current_count, 2);
    EXPECT_EQ(published.current_count_change, -1);
    const auto subscribed = localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus;
    EXPECT_EQ(subscribed.current_count, 0);
    EXPECT_EQ(subscribed.current_count_change, -1);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, OTHER_READER), 0u);

    /* The same call through the service's table and the participant's
     * forwarder: the other participant goes too. */
    const MIGRtpsGuid other = {OTHER_READER.hostId, OTHER_READER.appId, OTHER_READER.instanceId, 0};
    ASSERT_EQ(
        service_->core.functionTable.unregisterRemoteEndpointsOfRemoteParticipant(service_, &other, nullptr, worker_),
        1);
    fire();
    EXPECT_FALSE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 1);

    /* A zero prefix would name every participant: refused, nothing posted. */
    events_.pending.clear();
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    EXPECT_EQ(forward(service_, &zero, nullptr, worker_), 0);
    EXPECT_TRUE(events_.pending.empty());
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, ANNOUNCEMENT_READER, &readerRow));
}

/* An application thread waits for the historical data its reader's ALIVE
 * remote writers owe (target sequence number 10). A writer that already
 * delivered past its target does not count; removing one of two owing
 * writers leaves the wait blocked; removing the last one ends it with
 * success, long before its time-out. */
TEST_F(MatchRemovalTest, removingTheLastWriterThatOwesHistoricalDataEndsTheReadersWait)
{
    startEnabled();
    /* The waiting thread and this one both use the reader's row: it lives
     * in the service's area, as a reader of a group sharing it does. */
    const VRAKWeakReference r = addLocal(LOCAL_READER, 3, service_->core.serviceExclusiveArea);
    // The wait is called on the entity, so this one needs more than the fixture normally sets: the
    // reference to its row, an enabled state and its object id.
    PRESPsReader &reader = readerEntities_.back();
    reader.readerRef = r;
    reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    reader.guid.objectId = LOCAL_READER;
    ASSERT_TRUE(testsupport::editRecord<PRESPsServiceReaderRW>(service_->readerCursor, r, worker_,
                                                               [](PRESPsServiceReaderRW *rw) {
                                                                   rw->reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
                                                                   rw->durabilityKind = 1; /* transient local */
                                                                   rw->trackHistoricalData = 1;
                                                               }));
    MIGRtpsGuid owing1 = WRITER_A, owing2 = WRITER_A;
    owing1.objectId = 0x00000502;
    owing2.objectId = 0x00000602;
    // The target is 10 for each writer. A first uncommitted number of 11 means everything up to 10
    // has been delivered, so WRITER_A owes nothing; the other two stand at 1 and still owe. The
    // pending count is thus 2 at the start, stays 2 when WRITER_A goes, and then falls to 1 and 0.
    const struct {
        const MIGRtpsGuid *guid;
        VRAKSequenceNumber firstUncommitted;
        int32_t pendingAfterRemoval;
    } writers[] = {{&WRITER_A, {0, 11}, 2}, {&owing1, {0, 1}, 1}, {&owing2, {0, 1}, 0}};
    for (const auto &w : writers) {
        ASSERT_NO_FATAL_FAILURE(announceWriter(*w.guid, 1));
        ASSERT_NO_FATAL_FAILURE(addMatch(*w.guid, LOCAL_READER, r, remoteRef(*w.guid)));
        ASSERT_NO_FATAL_FAILURE(editMatch(*w.guid, LOCAL_READER, [&](PRESPsServiceMatchingRW *m) {
            m->historicalLastSn = {0, 10};
            m->firstUncommittedSn = w.firstUncommitted;
        }));
    }
    events_.pending.clear();
    auto row = [&] { return localRow<PRESPsServiceReaderRW>(LOCAL_READER); };

    // Cursors belong to a worker, so the waiting thread cannot share the one used by this thread.
    // It gets a worker of its own, which is destroyed only after the thread has been joined.
    VRAKWorker *waiter = VRAKWorkerFactory_createWorker(factory_, "historical waiter");
    ASSERT_NE(waiter, nullptr);
    // The value -1 stands for a wait that has not returned. It is atomic because the waiting
    // thread writes it while this thread reads it in the loop below.
    std::atomic<int32_t> result{-1};
    std::thread waiting([&] {
        const ORXNtpTime maxWait = {30, 0};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        result = PRESPsReader_waitForHistoricalData(&reader, &reason, &maxWait, waiter);
    });
    // The semaphore in the row shows that the wait has been set up. Removing a writer before this
    // point could let the wait start with fewer writers owing, and the test would no longer see it
    // being ended by a removal.
    EXPECT_TRUE(testsupport::pollUntil([&] { return row().historicalDataSemaphore != nullptr; }));
    EXPECT_EQ(row().pendingHistoricalWriterCount, 2);
    for (const auto &w : writers) {
        SCOPED_TRACE(w.guid->objectId);
        EXPECT_EQ(result.load(), -1) << "still waiting";
        EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, w.guid, worker_), 1) << logtest::allLogged();
        fire();
        EXPECT_FALSE(hasMatch(*w.guid, LOCAL_READER));
        EXPECT_EQ(row().pendingHistoricalWriterCount, w.pendingAfterRemoval);
    }
    // Polls first, so that the result is seen before the join. The join is then sure to finish,
    // because the wait itself is limited to 30 seconds even if no removal wakes it.
    EXPECT_TRUE(testsupport::pollUntil([&] { return result.load() != -1; }));
    waiting.join();
    EXPECT_EQ(result.load(), 1) << logtest::allLogged();
    // The woken wait must take its semaphore out of the row. A pointer left behind would make a
    // later removal signal a semaphore that nobody waits on.
    EXPECT_EQ(row().historicalDataSemaphore, nullptr);
    VRAKWorkerFactory_destroyWorkerEx(factory_, waiter, worker_);
}

TEST_F(MatchRemovalTest, aLateEventLeavesTheMatchesOfAnEndpointAssertedAgainAlone)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    const VRAKWeakReference w2 = addLocal(LOCAL_WRITER_2, 1);
    announceReader(READER_A);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    // The event queued here carries the reference of the first row. It is deliberately not fired
    // before the reader is announced again, which gives the order of events that a slow event
    // thread would see.
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    /* Discovery announces the reader again before the event ran: a new
     * row, and a match made with it. */
    announceReader(READER_A);
    const VRAKWeakReference fresh = remoteRef(READER_A);
    // The same remote GUID now has one match from before and one from after. Going by GUID alone
    // the handler would take both; going by row reference it takes the first and leaves this one
    // linked, with no unlink call for LOCAL_WRITER_2.
    addMatch(READER_A, LOCAL_WRITER_2, w2, fresh);

    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_2));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_2, READER_A), 0u);
}

TEST_F(MatchRemovalTest, unknownAndRoleLessGuidsAreRefusedWithoutChange)
{
    startEnabled();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    // READER_B was never announced. An unknown endpoint gives 0 with NOT_FOUND and no log line,
    // because a removal may well name something that has already gone. The second GUID names
    // neither a reader nor a writer, and for that the reason is ERROR.
    EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_B, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(logtest::allLogged(), "");
    EXPECT_TRUE(events_.pending.empty());
    const MIGRtpsGuid participant = {1, 2, 3, 0x000001C1};
    EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &participant, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    /* Through the participant's forwarder too. */
    EXPECT_EQ(service_->core.participantOperations.forwards.removeRemoteEndpoint(service_, &reason, &READER_B, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
}

TEST_F(MatchRemovalTest, aParticipantsRemovalKeepsItsParticipantLevelEndpointsAndNoOtherParticipant)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 3);
    for (const MIGRtpsGuid &g : {READER_A, OTHER_READER, ANNOUNCEMENT_READER}) announceReader(g);
    announceWriter(ANNOUNCEMENT_WRITER, 1);
    for (const MIGRtpsGuid &g : {READER_A, OTHER_READER, ANNOUNCEMENT_READER}) {
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    events_.pending.clear();
    MIGRtpsGuid participant = READER_A;
    // An object id of 0 leaves the prefix as the selection, so the call is about all user
    // endpoints of that participant.
    participant.objectId = 0;

    // The first number keeps the participant-level endpoints. The 7 is merely a value that is easy
    // to recognize: it has to come out of the event unchanged as passOn.
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &participant, 0, 7, worker_), 1)
        << logtest::allLogged();
    PRESPsServiceRemoteReaderRW r;
    PRESPsServiceRemoteWriterRW w;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &r));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, ANNOUNCEMENT_READER, &r));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, ANNOUNCEMENT_WRITER, &w));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, OTHER_READER, &r));
    ASSERT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD)), 1u);
    PRESPsServiceMatchingRemovalEvent e;
    memcpy(&e, events_.pending[0].cookie.u.bytes, sizeof(e));
    EXPECT_EQ(e.passOn, 7);
    EXPECT_EQ(e.includeParticipantEndpoints, 0);

    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(ANNOUNCEMENT_READER, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
    // Three matches were counted and one went, so 2 remain. Counting is done match by match, and a
    // record that the rule spares leaves the number alone.
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 2);

    /* Now with the participant-level endpoints. */
    ASSERT_EQ(service_->core.participantOperations.forwards.removeMatchingRemoteEndpoints(service_, &participant, 1, 0,
                                                                                          worker_),
              1);
    // With the include flag set, the participant-level rows go within the call just like user
    // rows, and their matches follow when the event runs. The reader of the other participant is
    // still outside the selection.
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, ANNOUNCEMENT_READER, &r));
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, ANNOUNCEMENT_WRITER, &w));
    fire();
    EXPECT_FALSE(hasMatch(ANNOUNCEMENT_READER, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
}

/* A zero prefix selects by object id: every remote endpoint with that
 * object id goes, in every remote participant, and then its matches; an
 * orphan match of that object id goes too; other object ids stay. */
TEST_F(MatchRemovalTest, aZeroPrefixRemovesTheObjectIdsEndpointsOfEveryParticipantAndTheirMatches)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 3);
    announceReader(READER_A);
    announceReader(OTHER_READER);
    announceReader(READER_B);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    addMatch(OTHER_READER, LOCAL_WRITER_1, w1, remoteRef(OTHER_READER));
    addMatch(READER_B, LOCAL_WRITER_1, w1, remoteRef(READER_B));
    events_.pending.clear();
    /* The row of READER_A went without its event (as a lost post would
     * leave it). */
    ASSERT_TRUE(removeRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A));
    // Object id 0x00000207 belongs to READER_A and to OTHER_READER, while READER_B has 0x00000307.
    // The count therefore falls from 3 to 1, and the remaining match is that of READER_B.
    const MIGRtpsGuid byObjectId = {0, 0, 0, READER_A.objectId};
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &byObjectId, 1, 0, worker_), 1)
        << logtest::allLogged();
    PRESPsServiceRemoteReaderRW r;
    // The row of READER_A had been taken out by hand, so its match was an orphan before the call.
    // OTHER_READER still had a row, which must go at once; both matches then go in the handler.
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, OTHER_READER, &r)) << "another participant's, same id";
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B, &r));
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(READER_B, LOCAL_WRITER_1));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, OTHER_READER), 1u);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 1);
}

TEST_F(MatchRemovalTest, aLostRemovalEventIsCountedAndTheNextMatchingEventUnlinksItsMatches)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    announceReader(READER_A);
    announceReader(READER_B);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    addMatch(READER_B, LOCAL_WRITER_1, w1, remoteRef(READER_B));
    events_.pending.clear();

    events_.refuse = true;
    // The removal still returns 1 when the event is refused, since the row is gone and cannot come
    // back. The failure is recorded in two places: a counter, and a flag that asks for a sweep of
    // orphan matches.
    EXPECT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    EXPECT_EQ(service_->core.matchRemovalPostFailureCount, 1);
    EXPECT_TRUE(logtest::logged("event"));
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
    events_.refuse = false;

    /* Any later event of the event thread does the lost event's work; here
     * a link event. */
    PRESPsServiceRemoteEndpointEventPayload link;
    memset(&link, 0, sizeof(link));
    link.objectId = READER_B.objectId;
    events_.pending.push_back({ORXNtpTime{0, 0}, listener(PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD), {}, {}});
    memcpy(events_.pending.back().cookie.u.bytes, &link, sizeof(link));
    {
        // Copied and taken off the queue before the handler is called, because the handler may
        // post, and a posting could move the element that the handler is still reading.
        EventQueue::Posted p = events_.pending.back();
        events_.pending.pop_back();
        ORXNtpTime t = {0, 0}, sn = {0, 0};
        (void)p.listener->onEvent(p.listener, &t, &sn, &t, &t, &sn, &p.cookie, worker_);
    }
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(READER_B, LOCAL_WRITER_1));
    // Cleared once the sweep has run, so that later events do not walk the tables again. The last
    // part of the test shows that ordinary removals work as before, with the count going from 2 to
    // 1 in the sweep and to 0 with READER_B.
    EXPECT_EQ(service_->core.orphanMatchSweepPending, 0);
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_B, worker_), 1);
    fire();
    EXPECT_FALSE(hasMatch(READER_B, LOCAL_WRITER_1));
    EXPECT_EQ(service_->core.orphanMatchSweepPending, 0);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
}

TEST_F(MatchRemovalTest, handlersDoNothingWhileTheServiceIsNotEnabled)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    announceReader(READER_A);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    events_.pending.clear();
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    // The service is disabled between the posting and the handler, as happens when a shutdown
    // overtakes queued events. The handler must then leave the tables alone, so the match survives
    // although its event has been consumed.
    service_->core.enabled = 0;
    fire();
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
    // Enabled again for the teardown, which removes the local row and disables the service itself.
    service_->core.enabled = 1;
}

TEST_F(MatchRemovalTest, aMatchWithALinkedRelatedEndpointWaitsForTheUnlinkEventUnlessForced)
{
    startWithRelatedPair();

    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    // Just one round: it runs the removal event and leaves the related-unlink event that it posts
    // in the queue. The record is now in the waiting state that the following checks describe.
    fire(1);
    PRESPsServiceMatchingRW m;
    ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, &m)) << "waits for its related endpoint";
    EXPECT_EQ(m.relatedUnlinkState, PRES_PS_RELATED_UNLINK_PENDING);
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD)), 1u);
    EXPECT_TRUE(logtest::logged("skipping remote reader removal"));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 0u);
    /* A second removal before the event ran neither posts again nor goes on. */
    {
        // A direct call needs the table locked and the cursor standing on the record. The argument
        // 0 means not forced; the call returns 1 because a removal that waits is no failure, and
        // the pending state on the record stops it from posting a second unlink event.
        VRAKCursor *c = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        ASSERT_TRUE(VRAKCursor_lockTable(c, nullptr));
        const PRESPsServiceMatchingKey key = {READER_A, LOCAL_WRITER_1};
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key));
        EXPECT_EQ(PRESPsService_removeMatchRecordWithCursor(service_, &key, c, 0, worker_), 1);
        VRAKCursor_finish(c);
    }
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_MODIFY_OR_REMOVE_RELATED_RECORD)), 1u);

    /* The unlink event runs: the waiting removal goes on, the related
     * reader match forgets its pairing and stays. */
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    // The pairing is undone on both sides before the writer match goes. If the reader match kept
    // its reference, it would point at a record that no longer exists, and its own later removal
    // would wait for a partner that is gone.
    ASSERT_TRUE(hasMatch(WRITER_A, LOCAL_READER, &m));
    EXPECT_EQ(m.relatedMatchRef.manager, nullptr);
    EXPECT_EQ(m.relatedUnlinkState, PRES_PS_RELATED_UNLINK_IDLE);
}

/* The link-related-endpoint event that a writer match's linking posts
 * (local writer LOCAL_WRITER_1 with READER_A, its related reader
 * LOCAL_READER with WRITER_A) completes the pairing only once the writer
 * match is compatible. */
class RelatedLinkTest : public MatchRemovalTest {
protected:
    void startWithUnpairedMatches()
    {
        // Both matches exist and are compatible, but neither has a related reference yet. Their
        // weak references are kept so that the tests can check that the event stores exactly these
        // crosswise.
        startEnabled();
        matchWriterAndReader();
        ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, nullptr, &wrrRef_));
        ASSERT_TRUE(hasMatch(WRITER_A, LOCAL_READER, nullptr, &rrwRef_));
        events_.pending.clear();
    }

    /* Sets the match's compatibility and related-match flag. */
    void setMatch(const MIGRtpsGuid &remote, uint32_t local, int32_t compatible, int32_t relatedMatch)
    {
        editMatch(remote, local, [&](PRESPsServiceMatchingRW *m) {
            m->_isCompatible = compatible;
            m->relatedMatch = relatedMatch;
        });
    }

    /* Runs the event through the service's listener record, as the event
     * thread does. */
    void runLinkEvent(const MIGRtpsGuid &remoteWriter)
    {
        // The order of the fields is local writer, remote reader, local reader, remote writer. The
        // first two name the match that has just been linked, the last two the one that it should
        // be paired with.
        const PRESPsServiceRelatedEndpointEventData data = {LOCAL_WRITER_1, READER_A, LOCAL_READER, remoteWriter};
        ORXEventCookie cookie;
        // The event data is shorter than the cookie, so the rest is cleared first and the handler
        // never sees indeterminate bytes.
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &data, sizeof(data));
        ORXNtpTime t = {0, 0}, s = {0, 0};
        ORXEventListener *l = listener(PRES_PS_SERVICE_LINK_RELATED_ENDPOINT_RECORD);
        EXPECT_EQ(l->onEvent(l, &t, &s, &t, &t, &s, &cookie, worker_), 0);
    }

    PRESPsServiceMatchingRW match(const MIGRtpsGuid &remote, uint32_t local)
    {
        PRESPsServiceMatchingRW m;
        memset(&m, 0, sizeof(m));
        EXPECT_TRUE(hasMatch(remote, local, &m));
        return m;
    }

    // Compares the three parts of a reference. The generation matters as much as the slot, since a
    // slot can be used again by another record.
    static bool same(const VRAKWeakReference &a, const VRAKWeakReference &b)
    {
        return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
    }

    VRAKWeakReference wrrRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference rrwRef_ = VRAK_WEAK_REFERENCE_INITIALIZER;
};

TEST_F(RelatedLinkTest, aWriterMatchNotYetCompatibleOnlyLogsAndPairsNothing)
{
    startWithUnpairedMatches();
    // The writer match is made incompatible, which is the case where its linking is not finished.
    // The reader match is incompatible too, but flagged as held for its pair; after the event both
    // must be exactly as before.
    setMatch(READER_A, LOCAL_WRITER_1, 0, 0);
    setMatch(WRITER_A, LOCAL_READER, 0, 1);
    runLinkEvent(WRITER_A);
    EXPECT_TRUE(logtest::logged("local reader (OID: 0x00000307) to remote writer (GUID: "
                                "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000402) because related local writer (OID: "
                                "0x00000102) not yet linked to remote reader (GUID: "
                                "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000207)"))
        << logtest::allLogged();
    EXPECT_EQ(match(READER_A, LOCAL_WRITER_1).relatedMatchRef.manager, nullptr);
    const PRESPsServiceMatchingRW rrw = match(WRITER_A, LOCAL_READER);
    EXPECT_EQ(rrw.relatedMatchRef.manager, nullptr);
    EXPECT_EQ(rrw.relatedMatch, 1) << "still held for its pair";
    EXPECT_EQ(rrw._isCompatible, 0);
}

TEST_F(RelatedLinkTest, aCompatibleWriterMatchPairsBothMatchesAndReevaluatesTheHeldReaderMatch)
{
    startWithUnpairedMatches();
    // The writer match stays compatible as the fixture made it, and the reader match is the one
    // being held back. This is the case where the event may complete the pairing, so it has to
    // store both references and clear the hold.
    setMatch(WRITER_A, LOCAL_READER, 0, 1);
    runLinkEvent(WRITER_A);
    EXPECT_TRUE(logtest::logged("attempting to match local reader (OID: 0x00000307) to remote writer (GUID: "
                                "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000402) after related entity match complete "
                                "between local writer (OID: 0x00000102) and remote reader (GUID: "
                                "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000207)"))
        << logtest::allLogged();
    const PRESPsServiceMatchingRW wrr = match(READER_A, LOCAL_WRITER_1);
    const PRESPsServiceMatchingRW rrw = match(WRITER_A, LOCAL_READER);
    EXPECT_TRUE(same(wrr.relatedMatchRef, rrwRef_));
    EXPECT_TRUE(same(rrw.relatedMatchRef, wrrRef_));
    EXPECT_EQ(wrr.relatedMatch, 0);
    EXPECT_EQ(rrw.relatedMatch, 0) << "no longer held back";

    /* The pair is now guarded: removing the remote reader waits for the
     * related unlink. */
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    fire(1);
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(logtest::logged("skipping remote reader removal"));
}

TEST_F(RelatedLinkTest, aReaderMatchAlreadyLinkedOrNotYetMadeIsOnlyLogged)
{
    startWithUnpairedMatches();
    // The reader match is compatible from the start here, so there is nothing to evaluate again.
    // The pairing is recorded all the same, which the reference check below confirms.
    runLinkEvent(WRITER_A);
    EXPECT_TRUE(logtest::logged("local reader (OID: 0x00000307) already linked to remote writer (GUID: "
                                "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000402)"))
        << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("attempting to match"));
    EXPECT_TRUE(same(match(WRITER_A, LOCAL_READER).relatedMatchRef, wrrRef_));

    /* A related remote writer without a match: the writer match still
     * records the pairing, with no match to point at. */
    logtest::clearCaptured();
    MIGRtpsGuid unknown = WRITER_A;
    // No endpoint with this object id was ever announced, so no reader match can be found for it.
    // The writer match then ends with an empty reference, replacing the one that the first event
    // stored.
    unknown.objectId = 0x00000902;
    runLinkEvent(unknown);
    EXPECT_TRUE(
        logtest::logged("local reader (OID: 0x00000307) to related remote writer (GUID: "
                        "0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00000902) because remote writer not discovered yet"))
        << logtest::allLogged();
    EXPECT_EQ(match(READER_A, LOCAL_WRITER_1).relatedMatchRef.manager, nullptr);
}

/* A remote participant that goes takes its paired matches with it in the
 * removal event itself; the related unlink event that follows finds them
 * gone and changes nothing. */
TEST_F(MatchRemovalTest, aParticipantsRemovalDoesNotWaitForRelatedEndpoints)
{
    startWithRelatedPair();
    MIGRtpsGuid participant = READER_A;
    participant.objectId = 0;
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &participant, 1, 0, worker_), 1)
        << logtest::allLogged();

    // One round has to be enough, in contrast to the removal of a single endpoint. Both partners
    // belong to the same participant and leave together, so neither has to wait for the other.
    fire(1);
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1)) << logtest::allLogged();
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER)) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("skipping remote"));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
    logtest::clearCaptured();
    // Runs the unlink events that the first round posted. Their matches no longer exist, and the
    // number of unlinks for the writer must stay at 1.
    fire();
    EXPECT_TRUE(events_.pending.empty());
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_FALSE(logtest::logged("!")) << logtest::allLogged();
}

TEST_F(MatchRemovalTest, aForcedRemovalDoesNotWaitForTheRelatedEndpoint)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    announceReader(READER_A);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    // This cursor stays open and positioned over several calls, so it needs a handle of its own.
    // The removal under test works on the record it stands on.
    VRAKCursor *c = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, 2); /* hasMatch uses handle 0 meanwhile */
    ASSERT_TRUE(VRAKCursor_lockTable(c, nullptr));
    const PRESPsServiceMatchingKey key = {READER_A, LOCAL_WRITER_1};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key));
    auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
    m->relatedMatchRef = w1; /* any set reference */
    VRAKCursor_finishReadWriteArea(c);
    events_.pending.clear();
    /* The unlink event cannot be posted: the match stays, still idle, so
     * that the next removal posts again rather than wait for nothing. */
    events_.refuse = true;
    // Not forced, and the event is refused. Had the record been marked as pending, the next
    // removal would take the unlink event for already posted and wait for something that never
    // comes; it must therefore be left idle.
    EXPECT_EQ(PRESPsService_removeMatchRecordWithCursor(service_, &key, c, 0, worker_), 1);
    events_.refuse = false;
    EXPECT_TRUE(logtest::logged("Link related endpoint event."));
    PRESPsServiceMatchingRW kept;
    ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, &kept));
    EXPECT_EQ(kept.relatedUnlinkState, PRES_PS_RELATED_UNLINK_IDLE);
    // The cursor is placed on the record once more before the second call. That call is forced,
    // with 1 as the fourth argument, and removes the match although the related reference is still
    // set.
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key));
    EXPECT_EQ(PRESPsService_removeMatchRecordWithCursor(service_, &key, c, 1, worker_), 1);
    VRAKCursor_finish(c);
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    /* A second removal of the same (destroyed) record changes nothing. */
    EXPECT_EQ(writerService_.record.removed.size(), 1u);
}

/* ---- Matches of a local endpoint being destroyed ---- */

TEST_F(MatchRemovalTest, aDestroyedWritersMatchesGoAtOnceWithoutCountingItsStatusAndOthersStay)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    const VRAKWeakReference w2 = addLocal(LOCAL_WRITER_2, 2);
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    announceReader(READER_A);
    announceReader(READER_B);
    announceWriter(WRITER_A, 1);
    for (const MIGRtpsGuid &g : {READER_A, READER_B}) {
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
        addMatch(g, LOCAL_WRITER_2, w2, remoteRef(g));
    }
    addMatch(WRITER_A, LOCAL_READER, r, remoteRef(WRITER_A));
    events_.pending.clear();

    /* The destroy holds the writer's row open and hands it over. */
    VRAKCursor *local = cursorOf(PRES_PS_SERVICE_TABLE_WRITER, 1);
    const uint32_t localKey[2] = {0, LOCAL_WRITER_1};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(local, nullptr, localKey));
    void *rw = VRAKCursor_modifyReadWriteArea(local, nullptr);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(PRESPsService_removeLocalEndpointMatches(service_, LOCAL_WRITER_1, rw, worker_), 1)
        << logtest::allLogged();
    // The endpoint itself is going away, so nobody will read its status any more. The count stays
    // at 2 although both matches are unlinked, which also shows that no status change is reported
    // for it.
    EXPECT_EQ(static_cast<PRESPsServiceWriterRW *>(rw)->publicationMatchStatus.current_count, 2)
        << "the going writer's status is left alone";
    VRAKCursor_finishReadWriteArea(local);
    VRAKCursor_finish(local);

    // There is no fire() before these checks. Unlike the removal of a remote endpoint, the matches
    // of a local one have to be gone before the call returns, because the writer they point to is
    // about to be destroyed.
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(READER_B, LOCAL_WRITER_1));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_B), 1u);
    // LOCAL_WRITER_2 is matched with the same two remote readers. The selection has to go by the
    // local half of the key, although the key starts with the remote GUID.
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_2)) << "another writer's matches stay";
    EXPECT_TRUE(hasMatch(READER_B, LOCAL_WRITER_2));
    EXPECT_TRUE(hasMatch(WRITER_A, LOCAL_READER));
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_2).publicationMatchStatus.current_count, 2);
    EXPECT_TRUE(events_.pending.empty()) << "nothing left for the event thread";
}

TEST_F(MatchRemovalTest, aMatchOfADestroyedEndpointThatCannotGoFailsTheCallAfterTheOthersWent)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    announceReader(READER_A);
    announceReader(READER_B);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    addMatch(READER_B, LOCAL_WRITER_1, w1, remoteRef(READER_B));
    /* READER_A's match has a linked related endpoint whose unlink event
     * cannot be posted. */
    VRAKCursor *c = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING, 2);
    const PRESPsServiceMatchingKey key = {READER_A, LOCAL_WRITER_1};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(c, nullptr, &key));
    auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
    ASSERT_NE(m, nullptr);
    // Any set reference makes the match look paired, so the service wants to unlink the partner
    // first. Together with the refused event below, this gives a match that cannot go in this
    // call.
    m->relatedMatchRef = w1;
    VRAKCursor_finishReadWriteArea(c);
    VRAKCursor_finish(c);
    events_.refuse = true;
    logtest::clearCaptured();

    VRAKCursor *local = cursorOf(PRES_PS_SERVICE_TABLE_WRITER, 1);
    const uint32_t localKey[2] = {0, LOCAL_WRITER_1};
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(local, nullptr, localKey));
    void *rw = VRAKCursor_modifyReadWriteArea(local, nullptr);
    // Returns 0 because one match was left behind. The walk goes on after the failure and removes
    // the match of READER_B, so a repeated destroy has to deal only with what remains.
    EXPECT_EQ(PRESPsService_removeLocalEndpointMatches(service_, LOCAL_WRITER_1, rw, worker_), 0);
    VRAKCursor_finishReadWriteArea(local);
    VRAKCursor_finish(local);
    events_.refuse = false;

    EXPECT_TRUE(logtest::logged("wrr record")) << logtest::allLogged();
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1)) << "kept, so a later destroy can try again";
    EXPECT_FALSE(hasMatch(READER_B, LOCAL_WRITER_1)) << "the others still go";
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_B), 1u);
}

TEST_F(MatchRemovalTest, theSentSequenceNumberIsKeptInTheMatchUntilItsRemoval)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    announceReader(READER_A);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    VRAKWeakReference matchRef;
    ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, nullptr, &matchRef));
    const VRAKSequenceNumber sn = {0, 42};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // The match is addressed by weak reference, and the local and remote ids are given as well.
    // The next call uses the same reference with another writer's id and gets NOT_FOUND without a
    // log line, so the number cannot land in a match that belongs to somebody else.
    EXPECT_EQ(PRESService_setRemoteReaderSentSn(service_, &reason, &matchRef, LOCAL_WRITER_1, &READER_A, &sn, worker_),
              1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    logtest::clearCaptured();
    EXPECT_EQ(PRESService_setRemoteReaderSentSn(service_, &reason, &matchRef, LOCAL_WRITER_2, &READER_A, &sn, worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(logtest::allLogged(), "");
    const MIGRtpsGuid participant = {1, 2, 3, 0x1C1};
    EXPECT_EQ(
        PRESService_setRemoteReaderSentSn(service_, &reason, &matchRef, LOCAL_WRITER_1, &participant, &sn, worker_), 0);
    EXPECT_TRUE(logtest::logged("Unknown remote endpoint kind"));

    /* The remote row goes; until the deferred half runs the match keeps
     * the number. */
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &READER_A, worker_), 1);
    VRAKSequenceNumber kept = {0, 0};
    // Read by key after the remote row is gone but before the event has run. The number 42 must
    // still be there, since it is stored in the match record; after fire() the record is gone and
    // the same call returns 0.
    ASSERT_EQ(PRESService_getRemoteReaderSentSn(service_, LOCAL_WRITER_1, &READER_A, &kept, worker_), 1);
    EXPECT_EQ(kept.low, 42u);
    fire();
    EXPECT_EQ(PRESService_getRemoteReaderSentSn(service_, LOCAL_WRITER_1, &READER_A, &kept, worker_), 0);
}

TEST_F(MatchRemovalTest, deferredRemovalEventsMergePerRemoteParticipant)
{
    startEnabled();
    ORXEventListener *pendingRemoval = listener(PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD);
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    const ORXNtpTime delay = {1, 0};
    // Without a match reference there is nothing to remove later. The call counts as successful
    // and posts no event.
    EXPECT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &READER_A, &none, &delay,
                                                                          "REMOVE REMOTE", worker_),
              1);
    EXPECT_EQ(events_.count(pendingRemoval), 0u);

    // These rows are here only to supply two valid references that differ. The handler is never
    // run in this test, so it does not matter that they are not match records.
    const VRAKWeakReference first = addLocal(LOCAL_WRITER_1, 0);
    const VRAKWeakReference second = addLocal(LOCAL_WRITER_2, 0);
    EXPECT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &READER_A, &first, &delay,
                                                                          "REMOVE REMOTE", worker_),
              1);
    // READER_A and WRITER_A share the prefix, so this posting takes the place of the first one.
    // The later call wins: the cookie must hold the GUID of WRITER_A and the second reference.
    EXPECT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &WRITER_A, &second, &delay,
                                                                          "UNACKED SN CHANGED", worker_),
              1);
    ASSERT_EQ(events_.count(pendingRemoval), 1u) << "one pending event per remote participant";
    PRESPsServicePendingRemovalEvent e;
    memcpy(&e, events_.pending.back().cookie.u.bytes, sizeof(e));
    EXPECT_TRUE(sameGuid(e.guid, WRITER_A));
    EXPECT_EQ(e.recordRef.slot, second.slot);

    // A delay that never ends must stay infinite when the current time is added to it. If the sum
    // wrapped, the event would be due at some arbitrary earlier time.
    const ORXNtpTime forever = {0xFFFFFFFFll, 0};
    EXPECT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &OTHER_READER, &first, &forever,
                                                                          "REMOVE REMOTE", worker_),
              1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&events_.pending.back().time));
    events_.refuse = true;
    EXPECT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &OTHER_READER, &first, &delay,
                                                                          "REMOVE REMOTE", worker_),
              0);
    events_.refuse = false;
    events_.pending.clear();
}

/* Many remote endpoints against many local ones: every table buffer comes
 * back once the endpoints and their matches are gone. */
TEST_F(MatchRemovalTest, tenThousandRemoteReadersAgainstTenWritersGiveEveryBufferBack)
{
    // Limits have to be set before startEnabled(), which makes the tables. The match table needs
    // 10000 times 10 records, and 8 are added as slack.
    const int32_t remoteCount = 10000, localCount = 10;
    description_.property.remoteReader = {8, remoteCount + 8, 256, 64};
    /* All of them from one participant: its share must hold them too. */
    description_.property.remoteReaderShare = remoteCount;
    description_.property.writerMatch = {8, remoteCount * localCount + 8, 1024, 256};
    startEnabled();
    std::vector<VRAKWeakReference> writers;
    // The ids run from 0x00000102 to 0x00000A02 in steps of 0x100, so the kind byte stays 0x02 for
    // each of the ten writers.
    for (int32_t i = 0; i < localCount; ++i) writers.push_back(addLocal(0x102u + 0x100u * (uint32_t)i, 0));
    // The second round is what proves that the buffers came back. If the first round leaked its
    // 100000 match records, another 100000 could not fit under a limit of 100008.
    for (int round = 0; round < 2; ++round) {
        Reader r;
        for (int32_t k = 0; k < remoteCount; ++k) {
            // The step of 0x100 keeps the kind byte at 0x07. The first id is 0x00000107 and the
            // last, for k of 9999, is 0x00271007. The loop that removes the readers must build the
            // same ids.
            const MIGRtpsGuid g = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x07u + 0x100u * (uint32_t)(k + 1)};
            ASSERT_EQ(assertEndpoint(g, &r.p, nullptr, 0), 1) << logtest::allLogged();
            const VRAKWeakReference row = remoteRef(g);
            for (int32_t i = 0; i < localCount; ++i)
                addMatch(g, 0x102u + 0x100u * (uint32_t)i, writers[(size_t)i], row);
        }
        events_.pending.clear();
        EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_WRITER_MATCHING), remoteCount * localCount);
        for (int32_t k = 0; k < remoteCount; ++k) {
            const MIGRtpsGuid g = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x07u + 0x100u * (uint32_t)(k + 1)};
            ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &g, worker_), 1);
        }
        // All ten thousand removal events wait in the queue by now and run as one batch. A reader
        // has ten matches, so its event has to unlink ten records before the next one starts.
        fire();
        EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_REMOTE_READER), 0);
        EXPECT_EQ(rowCount(PRES_PS_SERVICE_TABLE_WRITER_MATCHING), 0);
        // The record of the double is never cleared: 100000 entries after the first round and
        // 200000 after the second. Exactly one unlink per match is allowed.
        EXPECT_EQ(writerService_.record.removed.size(), (size_t)(remoteCount * localCount) * (size_t)(round + 1));
    }
}

/* Link operations that count their calls and ask to continue once. */
struct LinkCounter {
    // The operation table holds plain function pointers, so the counter and the control value have
    // to be static. startGated() resets both for each test.
    static int32_t calls;
    static int32_t rearmOnce;
    static int32_t link(PRESPsService *, int32_t *rearm, const ORXEventCookie *, VRAKWorker *) noexcept
    {
        // Each call is counted before the rearm answer is worked out. With rearmOnce at 1 the
        // first call asks for another run and brings it down to 0, so the following call reports
        // that it is finished.
        ++calls;
        *rearm = rearmOnce > 0 ? 1 : 0;
        if (rearmOnce > 0) --rearmOnce;
        return 1;
    }
};
int32_t LinkCounter::calls = 0;
int32_t LinkCounter::rearmOnce = 0;

// The same function fills all four slots. The tests therefore see how often any link operation
// ran, and not which one.
const PRESPsServiceLinkOperations COUNTING_LINKS = {LinkCounter::link, LinkCounter::link, LinkCounter::link,
                                                    LinkCounter::link};

class LinkEventTest : public MatchRemovalTest {
protected:
    void TearDown() override
    {
        // Takes back what startGated() changed before the common teardown runs, so that rows and
        // service are taken down without a closed gate and without the counting operations.
        if (service_ != nullptr) {
            service_->core.securityEnabled = 0;
            service_->core.linkOperations = nullptr;
        }
        if (participant_ != nullptr) participant_->postEnabled = savedPostEnabled_;
        MatchRemovalTest::TearDown();
    }

    /* A secured service whose security channel is not ready yet. */
    void startGated()
    {
        // The old postEnabled value is saved before it is changed. Security on and postEnabled at
        // 0 together close the gate; either of them alone lets user endpoints link at once, as the
        // gate test checks at its end.
        startEnabled();
        savedPostEnabled_ = participant_->postEnabled;
        service_->core.securityEnabled = 1;
        participant_->postEnabled = 0;
        service_->core.linkOperations = &COUNTING_LINKS;
        LinkCounter::calls = 0;
        LinkCounter::rearmOnce = 0;
    }

    // Builds a link event for one object id and calls its listener directly. The return value is 1
    // when the event asks to run again, and newTime then holds the time for it. The snooze is
    // filled with {5, 5} so that it could not be mistaken for a result computed by the handler.
    int32_t fireLink(int32_t record, uint32_t objectId, const ORXNtpTime &now, ORXNtpTime *newTime)
    {
        PRESPsServiceRemoteEndpointEventPayload payload;
        memset(&payload, 0, sizeof(payload));
        payload.objectId = objectId;
        ORXEventCookie cookie;
        memset(&cookie, 0, sizeof(cookie));
        memcpy(cookie.u.bytes, &payload, sizeof(payload));
        ORXNtpTime snooze = {5, 5};
        *newTime = ORXNtpTime{0, 0};
        ORXEventListener *l = listener(record);
        return l->onEvent(l, newTime, &snooze, &now, &now, &snooze, &cookie, worker_);
    }

    int32_t savedPostEnabled_ = 0;
};

TEST_F(LinkEventTest, aUserEndpointsLinkWaitsInStepsOfTenMillisecondsUntilTheSecurityChannelIsReady)
{
    startGated();
    // The fraction is chosen to lie just under a full second, so adding ten milliseconds overflows
    // its 32 bits. The result must be second 101 with the wrapped fraction; code that forgot the
    // carry would give 100 and a time in the past.
    const ORXNtpTime now = {100, 0xFFFFFFF0u};
    ORXNtpTime next;
    for (int32_t record :
         {PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD, PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD}) {
        SCOPED_TRACE(record);
        EXPECT_EQ(fireLink(record, 0x00000102, now, &next), 1);
        /* 10 ms later, carried into the seconds. */
        EXPECT_EQ(next.sec, 101);
        EXPECT_EQ(next.frac, 0xFFFFFFF0u + PRES_PS_SERVICE_LINK_GATE_DELAY_FRAC);
        EXPECT_EQ(LinkCounter::calls, 0);
    }
    const ORXNtpTime forever = {0xFFFFFFFFll, 0xFFFFFFFFu};
    // An infinite time is not advanced, because adding the delay would overflow it. The event is
    // still armed again with the same infinite time.
    EXPECT_EQ(fireLink(PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD, 0x00000207, forever, &next), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));

    participant_->postEnabled = 1; /* the channel is ready */
    // The same event that waited before now reaches the link operation, and the first call is
    // counted. A return of 0 ends it.
    EXPECT_EQ(fireLink(PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD, 0x00000207, now, &next), 0);
    EXPECT_EQ(LinkCounter::calls, 1);
    /* A link operation that has more to do fires again at once. */
    LinkCounter::rearmOnce = 1;
    // A rearm asked for by the operation itself uses the time {0, 0}, which has already passed, so
    // the event is due again at once. This differs from the closed gate, where the next run is ten
    // milliseconds away.
    EXPECT_EQ(fireLink(PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD, 0x00000102, now, &next), 1);
    EXPECT_EQ(next.sec, 0);
    EXPECT_EQ(next.frac, 0u);
    EXPECT_EQ(LinkCounter::calls, 2);
}

TEST_F(LinkEventTest, theGateLetsTheSecureVolatileAndDiscoveryEndpointsThrough)
{
    startGated();
    struct Case {
        uint32_t objectId;
        int32_t waits;
    };
    // Each row pairs an object id with the answer while the gate is closed: 0 lets the endpoint
    // link at once and 1 makes it wait. One entry is written as an OR and comes to 0x000001CB.
    // Plain user ids such as 0x00000102 and 0x00000207 have to wait.
    const Case cases[] = {
        {0xFF0202C3u, 0}, {0xFF0202C4u, 0}, {0x00010082u, 0}, {0x00010187u, 0},
        {0x000003C2u, 0}, {0x000201C3u, 1}, {0xFF0301C4u, 1}, {0x0000010Bu | 0xC0u, 1},
        {0xFF0000C2u, 1}, {0x00000102u, 1}, {0x00000207u, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PRESPsService_linkEventMustWait(service_, c.objectId), c.waits) << std::hex << c.objectId;
    }
    // The two conditions are taken away one after the other, and each time a user endpoint may
    // pass. This shows that the gate needs both security on and a channel that is not ready.
    participant_->postEnabled = 1;
    EXPECT_EQ(PRESPsService_linkEventMustWait(service_, 0x00000102u), 0);
    participant_->postEnabled = 0;
    service_->core.securityEnabled = 0;
    EXPECT_EQ(PRESPsService_linkEventMustWait(service_, 0x00000102u), 0);
}

TEST_F(LinkEventTest, aLinkEventAfterShutdownDoesNothingAndIsNotReArmed)
{
    startGated();
    // The gate is open, so the disabled service is the only thing that can hold the event back. It
    // must end with 0: asking for another run would keep a timer alive after the shutdown.
    participant_->postEnabled = 1;
    service_->core.enabled = 0;
    ORXNtpTime next;
    EXPECT_EQ(fireLink(PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD, 0x00000102, ORXNtpTime{1, 0}, &next), 0);
    EXPECT_EQ(LinkCounter::calls, 0);
    service_->core.enabled = 1;
}

TEST_F(MatchRemovalTest, anAssertedRemoteReadersLinkEventRunsTheServicesSweep)
{
    startEnabled();
    ASSERT_EQ(service_->core.linkOperations, &PRES_PS_SERVICE_LINK_OPERATIONS);
    (void)addLocal(LOCAL_WRITER_1, 0); /* not linkable: no topic, no stateful kind */
    // Clears the queue before the reader is announced, so the single link event expected below is
    // the one that the assertion posted.
    events_.pending.clear();
    announceReader(READER_A);
    ORXEventListener *link = listener(PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD);
    ASSERT_EQ(events_.count(link), 1u);
    // A copy, because the handler may post and thereby move the elements of the queue while it
    // still reads its cookie.
    const EventQueue::Posted posted = events_.pending.front();
    ORXNtpTime t = {1, 0}, next = {0, 0}, snooze = {0, 0};
    EXPECT_EQ(link->onEvent(link, &next, &snooze, &t, &t, &snooze, &posted.cookie, worker_), 0);
    EXPECT_FALSE(logtest::logged("not available")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("linkRemoteReaderToWriters")) << logtest::allLogged();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
}

/* A match made without its row's reference is tied to its row by GUID: a
 * sweep keeps it while the row (for a session writer, the base writer's
 * row) exists. */
TEST_F(MatchRemovalTest, aSweepKeepsMatchesWithoutRowReferenceWhoseRowByGuidExists)
{
    startEnabled();
    const VRAKWeakReference r = addLocal(LOCAL_READER, 2);
    const VRAKWeakReference unset = VRAK_WEAK_REFERENCE_INITIALIZER;
    announceWriter(WRITER_A, 3);
    // The writer has three sessions, and the last one uses 0x00000402 plus 512, that is
    // 0x00000602. There is no row under that GUID; the sweep has to work back to the base writer,
    // whose row exists.
    MIGRtpsGuid session2 = WRITER_A;
    session2.objectId += 512;
    addMatch(session2, LOCAL_READER, r, unset);
    addMatch(READER_B, LOCAL_WRITER_1, addLocal(LOCAL_WRITER_1, 1), unset); /* no row at all */
    events_.pending.clear();
    const MIGRtpsGuid any = {0, 0, 0, 0};
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &any, 1, 0, worker_), 1);
    fire();
    EXPECT_TRUE(hasMatch(session2, LOCAL_READER));
    EXPECT_FALSE(hasMatch(READER_B, LOCAL_WRITER_1));
}

/* Discovery's endpoint configuration listener: the removals it hears of. */
struct RemovedNotices {
    PRESEndpointConfigListener parent{}; /* first member */
    std::vector<MIGRtpsGuid> removed;
    RemovedNotices()
    {
        // A lambda without captures converts to the function pointer that the listener needs. It
        // finds the record by casting the first member back, as the other doubles do.
        parent.onAfterRemoteEndpointRemoved = [](PRESEndpointConfigListener *l, const MIGRtpsGuid *guid, VRAKWorker *) {
            reinterpret_cast<RemovedNotices *>(l)->removed.push_back(*guid);
        };
    }
};

const MIGRtpsGuid READER_C = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x00000507};

TEST_F(MatchRemovalTest, discoveryHearsOfEveryRemovedUserEndpointButNotOfBuiltinOnes)
{
    startEnabled();
    RemovedNotices notices;
    // Set before the endpoints are announced and taken out again at the end, since the notices
    // object lives on the stack of this test.
    service_->core.endpointConfigListener = &notices.parent;
    announceReader(READER_A);
    announceReader(READER_B);
    announceReader(ANNOUNCEMENT_READER);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(notices.removed.size(), 1u);
    EXPECT_TRUE(sameGuid(notices.removed[0], READER_A));
    const MIGRtpsGuid participant = {READER_A.hostId, READER_A.appId, READER_A.instanceId, 0};
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &participant, 1, 0, worker_), 1)
        << logtest::allLogged();
    PRESPsServiceRemoteReaderRW rw;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, ANNOUNCEMENT_READER, &rw)) << "included: removed";
    // Two rows went in this call, the user reader and the announcement reader, but just one more
    // notice came in. The total is 2: READER_A from its own removal and READER_B from that of the
    // participant.
    ASSERT_EQ(notices.removed.size(), 2u) << "the announcement reader is builtin";
    EXPECT_TRUE(sameGuid(notices.removed[1], READER_B));
    service_->core.endpointConfigListener = nullptr;
}

TEST_F(MatchRemovalTest, aRemovedRowTakesTheUserCountDownOnceEvenAfterItsFinalizerRan)
{
    startEnabled();
    announceReader(READER_A);
    announceReader(READER_B);
    const int32_t users = service_->core.remoteUserReaderCount;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1) << logtest::allLogged();
    // The row is finalized in the cleanup, and the finalizer must see that the removal has already
    // taken the row out of the user count. If both counted, the result would be two less instead
    // of one, though READER_B is still there.
    fire(); /* also cleans the database: the row is finalized */
    EXPECT_EQ(service_->core.remoteUserReaderCount, users - 1);
}

TEST_F(MatchRemovalTest, removalByTopicTypeTakesEveryRowOfThatTopicWithItsEventAndLeavesTheOthers)
{
    startEnabled();
    announceReader(READER_A);
    announceReader(READER_B);
    Reader other;
    other.p.endpoint.topicName = "Circle";
    ASSERT_EQ(assertEndpoint(READER_C, &other.p), 1) << logtest::allLogged();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    addMatch(READER_C, LOCAL_WRITER_1, w1, remoteRef(READER_C));
    events_.pending.clear();
    // The reference of the topic and type pair is read from the read-only part of the row of
    // READER_A and copied before the cursor is finished. READER_B was announced with the same
    // defaults, so it shares the pair; the reader of the Circle topic has another.
    VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_REMOTE_READER);
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &READER_A));
    const VRAKWeakReference topicType =
        static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))->topicType;
    VRAKCursor_finish(cursor);

    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Starts at -1 so that the 2 below must have been written by the call. It counts rows and not
    // matches: READER_B has no match here and is counted all the same.
    int32_t removed = -1;
    ASSERT_EQ(PRESPsService_removeRemoteEndpointsByTopic(service_, &reason, &removed, &topicType, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(removed, 2);
    PRESPsServiceRemoteReaderRW rw;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B, &rw));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_C, &rw));
    // Every row that goes posts an event of its own, as if it had been removed by GUID. The match
    // of READER_A then goes in the handler, and the count falls from 2 to 1.
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD)), 2u);
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(READER_C, LOCAL_WRITER_1));
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 1);
}

TEST_F(MatchRemovalTest, ignoringATopicThroughTheParticipantRemovesTheRemoteEndpointsOfThatTopicOnly)
{
    startEnabled();
    announceReader(READER_A);
    Reader other;
    other.p.endpoint.topicName = "Circle";
    ASSERT_EQ(assertEndpoint(READER_B, &other.p), 1) << logtest::allLogged();
    VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_REMOTE_READER);
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &READER_A));
    const VRAKWeakReference topicType =
        static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))->topicType;
    VRAKCursor_finish(cursor);

    /* The pair's handle, found the way a user finds a discovered topic. */
    PRESTopicTypeTable *table = &participant_->topicTypeTable;
    VRAKCursor *iterator = nullptr;
    int32_t records = 0;
    ASSERT_TRUE(PRESParticipant_beginGetTopicTypes(table, &iterator, &records, worker_)) << logtest::allLogged();
    PRESTopicTypeHandle handle{};
    bool found = false;
    int32_t reason = PRES_RETURN_OK;
    // Each handle is resolved to a reference and compared with that of READER_A. The loop ends at
    // the match or when the iterator has no more pairs; in the second case found stays false and
    // the assertion below stops the test.
    while (!found && PRESParticipant_getNextTopicType(table, &reason, iterator, &handle, worker_)) {
        VRAKWeakReference wr;
        found = PRESParticipant_getTopicTypeByHandle(table, &wr, &handle, worker_) &&
                VRAKWeakReference_compare(&wr, &topicType) == 0;
    }
    // The iteration is closed before the topic is ignored, so the cursor is not left open on the
    // table that the next call works with.
    ASSERT_TRUE(PRESParticipant_endGetTopicTypes(table, iterator, worker_));
    ASSERT_TRUE(found);

    ASSERT_EQ(PRESParticipant_ignoreTopicByHandle(table, &reason, &handle, worker_), 1) << logtest::allLogged();
    PRESPsServiceRemoteReaderRW rw;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw)) << "the ignored topic's reader goes";
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B, &rw)) << "another topic's reader stays";
    EXPECT_EQ(events_.count(listener(PRES_PS_SERVICE_REMOVE_REMOTE_ENDPOINT_RECORD)), 1u);
    fire();
}

// Asks the pool itself how many buffers are out. Tests compare two such readings, so whatever was
// taken before the first one does not matter.
int32_t buffersInUse(VRAKFastBufferPool *pool)
{
    VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* The per-session filter results a match took from the service's pool. */
int32_t filterBuffersInUse(PRESPsService *service) { return buffersInUse(service->core.locatorFilterMatchStatusPool); }

TEST_F(MatchRemovalTest, aMatchGivesItsFilterResultsBackToThePoolOnceWhetherRemovedOrFinalized)
{
    startEnabled();
    ASSERT_NE(service_->core.locatorFilterMatchStatusPool, nullptr);
    const int32_t start = filterBuffersInUse(service_);
    // Takes one buffer from the service's own pool and enters it as a match would have it after
    // evaluating its filter for one session. The owner of the record is now responsible for giving
    // it back.
    auto takeResults = [&](PRESPsMatchFilterResults *r) {
        r->buffer = static_cast<PRESPsSessionFilterResult *>(
            VRAKFastBufferPool_getBuffer(service_->core.locatorFilterMatchStatusPool));
        ASSERT_NE(r->buffer, nullptr);
        r->capacity = 1;
        r->count = 1;
    };

    /* Removal of the remote endpoint: the match's unlink releases it. */
    announceReader(READER_A);
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    {
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        const PRESPsServiceMatchingKey key = {READER_A, LOCAL_WRITER_1};
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        auto *m = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(m, nullptr);
        takeResults(&m->filterResults);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    // Makes sure that the buffer really counts as taken. Without this check, the return to the
    // starting number would also hold if nothing had ever been borrowed.
    ASSERT_EQ(filterBuffersInUse(service_), start + 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1) << logtest::allLogged();
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_EQ(filterBuffersInUse(service_), start) << "removal returned the buffer";

    /* The release and the table finalizer on a record: once each, then
     * nothing (a second return would be refused by the pool and logged). */
    const PRESPsServiceMatchingKey key = {READER_B, LOCAL_WRITER_1};
    // Both ways that end a match record are tried on a loose record that is in no table. Either
    // may run after the other in practice, so each has to empty the fields as it gives the buffer
    // back.
    for (bool finalizer : {false, true}) {
        SCOPED_TRACE(finalizer ? "finalizer" : "release");
        PRESPsServiceMatchingRW match;
        memset(&match, 0, sizeof(match));
        takeResults(&match.filterResults);
        logtest::clearCaptured();
        // The second pass finds a null buffer with capacity 0 and must do nothing. The pool count
        // stays at its starting value in both passes, and the log stays empty.
        for (int round = 0; round < 2; ++round) {
            if (finalizer) {
                PRESPsService_matchingTableRecordFinalize(service_, &key, nullptr, &match, worker_);
            } else {
                PRESPsService_releaseMatchState(service_, &key, &match, 1, worker_);
            }
            EXPECT_EQ(match.filterResults.buffer, nullptr);
            EXPECT_EQ(match.filterResults.capacity, 0);
            EXPECT_EQ(filterBuffersInUse(service_), start) << "round " << round;
        }
        EXPECT_EQ(logtest::allLogged(), "") << "nothing refused";
    }
}

TEST_F(MatchRemovalTest, aRemovedGroupScopeWriterLeavesTheVirtualWriterListOfAGroupSubscriberUnderEachSession)
{
    startEnabled();
    PRESReaderQueueVirtualWriterList *list = testsupport::newGroupLinkList();
    ASSERT_NE(list, nullptr);

    const uint32_t groupOid = 0x00000109;
    ASSERT_NO_FATAL_FAILURE(addGroupSubscriber(groupOid, list));

    Writer w(2);
    w.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
    ASSERT_EQ(assertEndpoint(WRITER_A, &w.p), 1) << logtest::allLogged();
    MIGRtpsGuid sessions[2] = {WRITER_A, WRITER_A};
    sessions[1].objectId += 256;
    // The sessions are entered by hand, as no linking takes place in this test. The writer was
    // asserted with GROUP scope, and the removal event carries that scope to its handler, which
    // then looks at the subscribers' lists.
    for (const MIGRtpsGuid &g : sessions) ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &g));
    MIGRtpsGuid other = OTHER_READER;
    // Has the same object id as the second session, 0x00000402 plus 256, but the prefix of another
    // participant. It stays only if the list is searched by the whole GUID.
    other.objectId = 0x00000502;
    ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &other));

    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &WRITER_A, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &sessions[0])) << "left on the event thread";
    fire();
    for (const MIGRtpsGuid &g : sessions) EXPECT_FALSE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &g));
    EXPECT_TRUE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &other)) << "another writer stays";

    // The row lets go of the list first, and then the list is deleted. In the other order the row
    // would for a moment hold a pointer to freed memory.
    removeGroupSubscriber(groupOid);
    PRESReaderQueueVirtualWriterList_delete(list);
}

/* The group links put a writer into each reader's own list (its
 * collator's here), not the subscriber's: each way a remote writer goes
 * (its own removal, its participant's, its object id's) takes every
 * session out of that list, and a writer of another participant stays. */
TEST_F(MatchRemovalTest, aRemovedGroupScopeWriterLeavesTheVirtualWriterListOfEachLinkedReader)
{
    startEnabled();
    PRESReaderQueueVirtualWriterList *list = testsupport::newGroupLinkList();
    ASSERT_NE(list, nullptr);
    // Only the list matters here, so the collator is cleared and given that one field. It is a
    // local variable and must be taken out of the reader's row before the test ends.
    PRESCstReaderCollator collator;
    memset(&collator, 0, sizeof(collator));
    collator.virtualWriterList = list;
    const VRAKWeakReference reader = addLocal(LOCAL_READER, 0);
    ASSERT_TRUE(setCollator(reader, &collator));
    MIGRtpsGuid other = OTHER_READER;
    other.objectId = 0x00000502;
    ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &other));

    enum class Path { Endpoint, Participant, ObjectId };
    struct Case {
        Path path;
        MIGRtpsGuid writer;
    };
    // The object ids are spaced so that the two sessions of one case never coincide with those of
    // another: 0x402 and 0x502, then 0x802 and 0x902, then 0x602 and 0x702. What a case finds or
    // misses in the list is thus its own doing.
    const Case cases[] = {
        {Path::Endpoint, WRITER_A},
        {Path::ObjectId, {WRITER_A.hostId, WRITER_A.appId, WRITER_A.instanceId, 0x00000802}},
        {Path::Participant, {WRITER_A.hostId, WRITER_A.appId, WRITER_A.instanceId, 0x00000602}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.path));
        Writer w(2);
        w.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
        ASSERT_EQ(assertEndpoint(c.writer, &w.p), 1) << logtest::allLogged();
        MIGRtpsGuid sessions[2] = {c.writer, c.writer};
        sessions[1].objectId += 256;
        for (const MIGRtpsGuid &g : sessions) {
            ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &g));
        }
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // One pattern serves two kinds of selection. Clearing the object id selects the
        // participant, clearing the prefix selects the object id in all participants. The writer
        // of the other participant survives the second kind as well, because its object id
        // 0x00000502 is not the one asked for.
        MIGRtpsGuid pattern = c.writer;
        if (c.path == Path::Endpoint) {
            ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &c.writer, worker_), 1)
                << logtest::allLogged();
        } else {
            if (c.path == Path::Participant)
                pattern.objectId = 0;
            else
                pattern.hostId = pattern.appId = pattern.instanceId = 0;
            ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &pattern, 0, 0, worker_), 1)
                << logtest::allLogged();
        }
        EXPECT_TRUE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &sessions[0]))
            << "left on the event thread";
        fire();
        for (const MIGRtpsGuid &g : sessions) {
            EXPECT_FALSE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &g));
        }
        EXPECT_TRUE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &other)) << "another writer stays";
    }
    // The collator and its list end with this test, so the row gives up the pointer first and the
    // list is deleted after that.
    ASSERT_TRUE(setCollator(reader, nullptr));
    PRESReaderQueueVirtualWriterList_delete(list);
}

/* A GROUP-scope writer whose removal event could not be posted: the
 * orphan sweep that stands in for the event takes its matches and every
 * session out of the linked reader's own list and the subscriber's, as
 * the event does; another writer stays in both. */
TEST_F(MatchRemovalTest, theSweepForALostWriterRemovalUnlinksEverySessionFromEveryGroupLinkList)
{
    startEnabled();
    // Two separate lists, because a group link may be kept in the reader's own list or in that of
    // the subscriber. The sweep must clean both, and a mix-up between them would show in the loop
    // at the end.
    PRESReaderQueueVirtualWriterList *readerList = testsupport::newGroupLinkList();
    PRESReaderQueueVirtualWriterList *groupList = testsupport::newGroupLinkList();
    ASSERT_NE(readerList, nullptr);
    ASSERT_NE(groupList, nullptr);
    const uint32_t groupOid = 0x00000109;
    ASSERT_NO_FATAL_FAILURE(addGroupSubscriber(groupOid, groupList));
    PRESCstReaderCollator collator;
    memset(&collator, 0, sizeof(collator));
    collator.virtualWriterList = readerList;
    const VRAKWeakReference reader = addLocal(LOCAL_READER, 1);
    ASSERT_TRUE(setCollator(reader, &collator));

    Writer w(2);
    w.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
    ASSERT_EQ(assertEndpoint(WRITER_A, &w.p), 1) << logtest::allLogged();
    const VRAKWeakReference row = remoteRef(WRITER_A);
    MIGRtpsGuid sessions[2] = {WRITER_A, WRITER_A};
    sessions[1].objectId += 256;
    // Two session matches share the one remote row, and the first alone is representative. When
    // the sweep takes both, the count goes from 1 to 0.
    addMatch(sessions[0], LOCAL_READER, reader, row, PRES_PS_MATCH_STATE_ALIVE, true);
    addMatch(sessions[1], LOCAL_READER, reader, row, PRES_PS_MATCH_STATE_ALIVE, false);
    MIGRtpsGuid other = OTHER_READER;
    other.objectId = 0x00000502;
    for (PRESReaderQueueVirtualWriterList *list : {readerList, groupList}) {
        for (const MIGRtpsGuid &g : sessions)
            ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &g));
        ASSERT_TRUE(PRESReaderQueueVirtualWriterList_assertRemoteWriter(list, &other));
    }
    events_.pending.clear();

    // Only this removal is refused. The row goes, the event does not arrive, and the flag checked
    // below is the only trace that work is left to do.
    events_.refuse = true;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &WRITER_A, worker_), 1) << logtest::allLogged();
    events_.refuse = false;
    EXPECT_EQ(service_->core.matchRemovalPostFailureCount, 1);
    ASSERT_EQ(service_->core.orphanMatchSweepPending, 1);
    // Called directly instead of through a later event, so that nothing else can have done the
    // unlinking. It must find the matches by their missing row and also derive the second session
    // for the lists.
    PRESPsService_runPendingMatchSweep(service_, worker_);
    EXPECT_EQ(service_->core.orphanMatchSweepPending, 0);
    for (const MIGRtpsGuid &g : sessions) EXPECT_FALSE(hasMatch(g, LOCAL_READER));
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
    for (PRESReaderQueueVirtualWriterList *list : {readerList, groupList}) {
        SCOPED_TRACE(list == readerList ? "the reader's own list" : "the subscriber's list");
        for (const MIGRtpsGuid &g : sessions)
            EXPECT_FALSE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &g));
        EXPECT_TRUE(PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &other)) << "another writer stays";
    }

    // Everything that points at the two lists is detached before they are deleted: first the
    // collator from the reader's row, then the subscriber's row with its list.
    ASSERT_TRUE(setCollator(reader, nullptr));
    removeGroupSubscriber(groupOid);
    PRESReaderQueueVirtualWriterList_delete(readerList);
    PRESReaderQueueVirtualWriterList_delete(groupList);
}

TEST_F(MatchRemovalTest, ignoringEntersTheIgnoreTableAndRemovesAKnownEndpointWithItsMatches)
{
    startEnabled();
    /* Never asserted: ignored all the same. */
    ASSERT_EQ(PRESPsService_ignoreRemoteEndpoint(service_, &READER_B, worker_), 1) << logtest::allLogged();
    // Ignoring works on the GUID and needs no row. With nothing known under that GUID there is
    // nothing to remove, so no event is posted.
    EXPECT_TRUE(PRESParticipant_isEndpointIgnored(participant_, &READER_B, worker_));
    EXPECT_TRUE(events_.pending.empty());

    announceReader(READER_A);
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    events_.pending.clear();
    // For a known reader the same call does two things: it enters the GUID in the ignore table and
    // removes the endpoint as an ordinary removal would, with the row gone at once and the match
    // left to the event.
    ASSERT_EQ(PRESPsService_ignoreRemoteEndpoint(service_, &READER_A, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(PRESParticipant_isEndpointIgnored(participant_, &READER_A, worker_));
    PRESPsServiceRemoteReaderRW rw;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &rw));
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
}

/* The access scope the removal event carries: GROUP, except for a writer
 * of the Brennic service kind, whose GROUP counts as TOPIC. */
TEST_F(MatchRemovalTest, aGroupScopeWritersEventCarriesGroupUnlessItIsOfTheBrennicServiceKind)
{
    startEnabled();
    const struct {
        int32_t serviceKind;
        int32_t expected;
    } cases[] = {{0, PRES_PS_ACCESS_SCOPE_GROUP}, {PRES_PS_SERVICE_KIND_BRENNIC, PRES_PS_ACCESS_SCOPE_TOPIC}};
    // Both cases use the same GUID, and the second asserts it again as a new writer. That needs
    // the row of the first case to be gone, which its removal took care of, and an empty queue,
    // which the fire() at the end of the loop leaves.
    for (const auto &c : cases) {
        Writer w(2);
        w.p.endpoint.presentationQosPolicy.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
        w.p.endpoint.serviceQosPolicyKind = c.serviceKind;
        ASSERT_EQ(assertEndpoint(WRITER_A, &w.p), 1) << logtest::allLogged();
        events_.pending.clear();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &WRITER_A, worker_), 1);
        ASSERT_EQ(events_.pending.size(), 1u);
        PRESPsServiceRemoteRemovalEvent e;
        memcpy(&e, events_.pending[0].cookie.u.bytes, sizeof(e));
        EXPECT_EQ(e.accessScope, c.expected) << "service kind " << c.serviceKind;
        EXPECT_EQ(e.sessionCount, 2);
        fire(); /* no subscriber groups: the walk finds none */
    }
}

/* A match's security: the remote crypto handle its state holds stays
 * registered while the removed record may still be in use, and is
 * unregistered when the record is freed; a refusal is logged and the state
 * still goes back to the participant's pool. */
TEST_F(MatchRemovalTest, aRemovedMatchUnregistersItsRemoteCryptoHandleWhenTheRecordIsFreed)
{
    startEnabled();
    pssecurity::StandIn plugins;
    PRESPsService_setSecurityPlugins(service_, nullptr, &plugins.interceptor);
    announceReader(READER_A);
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w1, remoteRef(READER_A));
    // A reference to the participant's own pointer, so a pool made here is installed there and
    // found again when the state is returned. If the participant already has one, that is used.
    VRAKFastBufferPool *&pool = service_->core.participant->interceptorStatePool;
    if (pool == nullptr) { /* made with the participant's security; deleted with the participant */
        const VRAKFastBufferPoolProperty growth = {{2, -1, 2}, 0, 0, 0, 0};
        pool = VRAKFastBufferPool_newWithParams(64, 8, nullptr, nullptr, nullptr, nullptr, &growth, "states", 0);
    }
    ASSERT_NE(pool, nullptr);
    const int32_t inUse = buffersInUse(pool);
    auto *state = static_cast<PRESInterceptorHandleState *>(VRAKFastBufferPool_getBuffer(pool));
    ASSERT_NE(state, nullptr);
    memset(state, 0, sizeof(*state));
    // The handle is an invented value that nobody dereferences. It is there to be recognized in
    // the recorded call when the record is freed.
    state->remoteEndpointHandle = reinterpret_cast<void *>(uintptr_t{0x11});
    {
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        const PRESPsServiceMatchingKey key = {READER_A, LOCAL_WRITER_1};
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))->securityMatchState =
            state;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }
    // Makes the plug-in double refuse the call. The refusal may not stop the release: the state
    // has to be back in the pool, or each refused handle would cost a buffer for good.
    plugins.results["unregisterDataReader"] = 0; /* refused: logged, the state goes all the same */
    events_.pending.clear();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1);
    fire();
    // The handle is unregistered when the removed record is freed and not when it is unlinked, so
    // these cleanup passes give the record time to be freed before the calls are counted.
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    ASSERT_EQ(plugins.count("unregisterDataReader"), 1) << "a remote reader's handle, once";
    EXPECT_EQ(plugins.calls.back().handle, reinterpret_cast<void *>(uintptr_t{0x11}));
    EXPECT_TRUE(logtest::logged("FAILED TO UNREGISTER")) << logtest::allLogged();
    EXPECT_EQ(buffersInUse(pool), inUse) << "the state is back in the pool";
    // The double lives on the stack of this test. The service must forget it here, before the
    // teardown frees further records.
    PRESPsService_setSecurityPlugins(service_, nullptr, nullptr);
}

/* Two readers of one remote subscriber share its instance-state companion:
 * it stays while one of them does and goes with the last. */
TEST_F(MatchRemovalTest, theInstanceStateCompanionOfAGroupGoesWithItsLastMainEndpoint)
{
    startEnabled();
    const uint32_t subscriber = 0x00000309;
    MIGRtpsGuid companion;
    // Computes the GUID under which the service keeps the companion, from the prefix of READER_A
    // and the object id of the subscriber. READER_B has the same prefix and subscriber, so it
    // leads to the same companion and not to a second one.
    PRESPsService_getRemoteIscEndpointGuid(&companion, &READER_A, subscriber, 0);
    for (const MIGRtpsGuid *g : {&READER_A, &READER_B}) {
        Reader r;
        r.p.endpoint.instanceStateConsistency = 1;
        r.p.endpoint.groupOid = subscriber;
        ASSERT_EQ(assertEndpoint(*g, &r.p), 1) << logtest::allLogged();
    }
    PRESPsServiceRemoteReaderRW rw;
    ASSERT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, companion, &rw)) << "the companion was asserted";
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The first removal must notice that another main endpoint still uses the companion. Removing
    // it here would leave READER_B without the companion it needs; keeping it after the second
    // removal would leave a row that no one takes away.
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_A, worker_), 1) << logtest::allLogged();
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, companion, &rw)) << "still used by the second reader";
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &READER_B, worker_), 1) << logtest::allLogged();
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, companion, &rw));
    fire();
}

/* ---- Endpoints pending for removal ---- */
/* A deferred removal keeps the writers' matches with the configuration
 * reader until the pending-for-removal event; the event for a match that
 * is gone changes nothing. */
TEST_F(MatchRemovalTest, aDeferredRemovalKeepsTheConfigurationReaderUntilThePendingForRemovalEvent)
{
    startEnabled();
    const MIGRtpsGuid configReader = {READER_A.hostId, READER_A.appId, READER_A.instanceId, 0x00010187};
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    for (const MIGRtpsGuid &g : {READER_A, configReader}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    VRAKWeakReference configMatch = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(hasMatch(configReader, LOCAL_WRITER_1, nullptr, &configMatch));
    events_.pending.clear();
    MIGRtpsGuid participant = READER_A;
    participant.objectId = 0;

    // Both flags are 1: participant-level endpoints are included, and the value passed on in the
    // event makes the removal a deferred one. The rows go all the same, but the handler leaves the
    // match with the configuration reader in place.
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &participant, 1, 1, worker_), 1)
        << logtest::allLogged();
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(configReader, LOCAL_WRITER_1)) << "kept while messages may be outstanding";

    /* The event posted for the kept match removes it. */
    const ORXNtpTime delay = {0, 0};
    participant.objectId = 0x1C1;
    ASSERT_EQ(PRESService_postRemovePendingForRemovalRemoteEndpointsEvent(service_, &participant, &configMatch, &delay,
                                                                          "REMOVE REMOTE", worker_),
              1);
    ORXEventListener *pendingRemoval = listener(PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD);
    ASSERT_EQ(events_.count(pendingRemoval), 1u);
    // A copy, since the queue is emptied next and the same cookie is used twice: once to end the
    // removal and once to show that a late trigger does no harm. The listener is called by hand
    // because fire() drops this kind of event.
    const EventQueue::Posted posted = events_.pending.back();
    events_.pending.clear();
    ORXNtpTime t = {0, 0}, sn = {0, 0};
    logtest::clearCaptured();
    EXPECT_EQ(pendingRemoval->onEvent(pendingRemoval, &t, &sn, &t, &t, &sn, &posted.cookie, worker_), 0);
    fire();
    EXPECT_FALSE(hasMatch(configReader, LOCAL_WRITER_1));
    // The count started at 2, lost one with READER_A and loses the other now. The deferred match
    // was still counted while it waited.
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
    EXPECT_TRUE(logtest::logged("Pending for removal remote endpoints")) << logtest::allLogged();

    /* The second trigger (acknowledgement or delay) finds the match gone. */
    logtest::clearCaptured();
    // The cookie still holds the reference of the removed match. The handler has to recognize that
    // the record is gone and return without an error and without a log line, because two triggers
    // may end the same removal.
    EXPECT_EQ(pendingRemoval->onEvent(pendingRemoval, &t, &sn, &t, &t, &sn, &posted.cookie, worker_), 0);
    EXPECT_EQ(logtest::allLogged(), "");
    /* A direct call without a match reference removes what is left (nothing). */
    EXPECT_EQ(PRESPsService_removePendingForRemovalRemoteEndpoints(service_, &participant, nullptr, worker_), 1);
}
/* ---- end ---- */

/* ---- removal through the participant's binding ---- */
TEST_F(MatchRemovalTest, theParticipantsRemovalOfAPrefixReachesTheServiceAndItsMatchesGo)
{
    startEnabled();
    PRESParticipant *participant = service_->core.participant;
    ASSERT_NE(participant, nullptr);
    // Binds the function table of the service to the participant. The participant's own removal
    // call goes through this table, so without it the call would not reach the service.
    ASSERT_EQ(PRESParticipant_setService(participant, &service_->core.functionTable, worker_), 1);
    EXPECT_EQ(participant->service, &service_->core.functionTable);
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 3);
    for (const MIGRtpsGuid &g : {READER_A, OTHER_READER}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    // The object id is cleared so that the prefix selects. The match of the other participant,
    // which differs in the instance word, must still be there at the end.
    MIGRtpsGuid prefixOnly = READER_A;
    prefixOnly.objectId = 0;
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    logtest::clearCaptured();
    ASSERT_EQ(PRESParticipant_removeRemoteEndpointsFromService(participant, &prefixOnly, 1, 0, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("All matching remote endpoints")) << logtest::allLogged();
    fire();
    PRESPsServiceRemoteReaderRW r;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &r));
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_1));
}
/* ---- end ---- */

/* ---- The participant's removals and the pending-for-removal matches (PsMatchRemoval.h) ---- */

const MIGRtpsGuid CONFIG_READER_A = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, PRES_PS_SERVICE_PENDING_CONFIG_READER};

TEST_F(MatchRemovalTest, theParticipantRemovesAPrefixsEndpointsFromTheServiceAndTheirMatchesGo)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    for (const MIGRtpsGuid &g : {READER_A, OTHER_READER}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    events_.pending.clear();
    // This entry point takes the three words of the prefix alone, with no object id to set or
    // ignore. The result has to be the same as with a GUID whose object id is 0.
    const MIGRtpsGuidPrefix prefix = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    ASSERT_EQ(PRESParticipant_removeRemoteEndpointsOfRemoteParticipant(participant_, &prefix, 0, worker_), 1)
        << logtest::allLogged();
    PRESPsServiceRemoteReaderRW r;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &r));
    EXPECT_TRUE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, OTHER_READER, &r));
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_1)) << "another participant's match stays";
}

/* Participants removed before the event thread runs: the first removal
 * event takes the matches of all of them in one walk, each as its own
 * removal would (a deferred one keeps its configuration reader's match),
 * the later events find nothing left to do, and a participant not removed
 * keeps its matches. */
TEST_F(MatchRemovalTest, participantsRemovedTogetherGoWithTheFirstEventEachByItsOwnRule)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 4);
    const MIGRtpsGuid otherConfig = {OTHER_READER.hostId, OTHER_READER.appId, OTHER_READER.instanceId,
                                     PRES_PS_SERVICE_PENDING_CONFIG_READER};
    const MIGRtpsGuid third = {4, 5, 6, 0x00000207};
    for (const MIGRtpsGuid &g : {CONFIG_READER_A, READER_A, otherConfig, OTHER_READER, third}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    events_.pending.clear();
    // The result is checked as a difference from this reading. It is 4 here, and with three
    // readers gone the count must be 1 after the first event.
    const int32_t before = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count;
    MIGRtpsGuid a = READER_A, other = OTHER_READER;
    a.objectId = other.objectId = 0;
    // The last number differs between the two calls: the first participant is removed as deferred,
    // the second is not. The walk of the first event has to apply to each participant the rule of
    // its own removal, so one configuration match stays and the other goes.
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &a, 1, 1, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_removeMatchingRemoteEndpoints(service_, &other, 1, 0, worker_), 1);
    ORXEventListener *removal = listener(PRES_PS_SERVICE_REMOVE_MATCHING_ENDPOINTS_RECORD);
    // The two events name different prefixes and are not merged. The second one stays due even
    // though the first will do its work.
    ASSERT_EQ(events_.count(removal), 2u);
    std::vector<EventQueue::Posted> due = std::move(events_.pending);
    events_.pending.clear();

    ORXNtpTime t = {0, 0}, s = {0, 0};
    // Runs the first event alone. The matches of both participants have to be dealt with now; the
    // third participant was never removed and keeps its match.
    EXPECT_EQ(due[0].listener->onEvent(due[0].listener, &t, &s, &t, &t, &s, &due[0].cookie, worker_), 0);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(CONFIG_READER_A, LOCAL_WRITER_1)) << "the deferred removal keeps it";
    EXPECT_FALSE(hasMatch(OTHER_READER, LOCAL_WRITER_1)) << "taken with the first event";
    EXPECT_FALSE(hasMatch(otherConfig, LOCAL_WRITER_1)) << "not deferred: it goes";
    EXPECT_TRUE(hasMatch(third, LOCAL_WRITER_1));
    const int32_t after = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count;
    EXPECT_EQ(after, before - 3) << "each reader that went counted down once";

    /* The second event: nothing left, nothing counted twice. */
    EXPECT_EQ(due[1].listener->onEvent(due[1].listener, &t, &s, &t, &t, &s, &due[1].cookie, worker_), 0);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_TRUE(hasMatch(CONFIG_READER_A, LOCAL_WRITER_1));
    EXPECT_TRUE(hasMatch(third, LOCAL_WRITER_1));
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, after);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, OTHER_READER), 1u);
}

TEST_F(MatchRemovalTest, pendingForRemovalMatchesGoOnceAndAStaleEventDoesNothing)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    for (const MIGRtpsGuid &g : {CONFIG_READER_A, READER_A}) {
        announceReader(g);
        addMatch(g, LOCAL_WRITER_1, w1, remoteRef(g));
    }
    /* A deferred removal: the configuration reader's row goes, its match
     * stays until the pending-for-removal event. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Takes the row of the configuration reader; clearing the queue on the next line drops its
    // event. What is left is a match without a row, which is the state that pending for removal
    // stands for.
    ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, &reason, &CONFIG_READER_A, worker_), 1);
    events_.pending.clear();
    VRAKWeakReference matchRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_TRUE(hasMatch(CONFIG_READER_A, LOCAL_WRITER_1, nullptr, &matchRef));

    MIGRtpsGuid participantGuid = READER_A;
    participantGuid.objectId = 0x000001C1;
    PRESPsServicePendingRemovalEvent e;
    memset(&e, 0, sizeof(e));
    // The event names the participant, with its own object id, while the reference names the
    // match. The rest of the cookie is cleared before the data is copied in.
    e.guid = participantGuid;
    e.recordRef = matchRef;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &e, sizeof(e));
    ORXEventListener *pending = listener(PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD);
    ORXNtpTime t = {0, 0}, s = {0, 0};
    EXPECT_EQ(pending->onEvent(pending, &t, &s, &t, &t, &s, &cookie, worker_), 0) << "never re-armed";
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_FALSE(hasMatch(CONFIG_READER_A, LOCAL_WRITER_1)) << logtest::allLogged();
    // The row of READER_A was never removed, so its match is in normal use. The handler has to
    // look at the row as well as at the prefix, or it would cut off a live reader of the same
    // participant.
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1)) << "a reader whose row is there is not pending";

    /* The later of the acknowledgement and the delay finds the match gone. */
    EXPECT_EQ(PRESPsService_removePendingForRemovalRemoteEndpoints(service_, &participantGuid, &matchRef, worker_), 1);
    /* The participant ends a pending removal at once, without reference. */
    EXPECT_EQ(
        PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(participant_, &participantGuid, worker_), 1)
        << logtest::allLogged();
    EXPECT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1));
}

/* The removal's lines name the GUID they print by its own kind: the
 * participant's when its removal posted the event, the configuration
 * reader's when that reader's acknowledgement did. */
TEST_F(MatchRemovalTest, pendingForRemovalLinesNameTheGuidByItsKind)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    struct Case {
        uint32_t objectId;
        const char *line;
    };
    const Case cases[] = {
        {0x000001C1u, "Pending for removal remote endpoints of DP (guid: 0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x000001C1)"},
        {PRES_PS_SERVICE_PENDING_CONFIG_READER,
         "Pending for removal remote endpoints of DR (guid: 0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x00010187)"},
    };
    // The configuration reader is announced and removed anew for each case, so both start with one
    // orphan match. The writer's count of 2 covers the two losses.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        announceReader(CONFIG_READER_A);
        addMatch(CONFIG_READER_A, LOCAL_WRITER_1, w1, remoteRef(CONFIG_READER_A));
        ASSERT_EQ(PRESPsService_removeRemoteEndpoint(service_, nullptr, &CONFIG_READER_A, worker_), 1)
            << logtest::allLogged();
        events_.pending.clear();
        // The prefix is the same in both cases, and the object id alone decides whether the line
        // says DP or DR. The match found is the same in both as well, so the id given affects the
        // text and not the selection.
        MIGRtpsGuid g = CONFIG_READER_A;
        g.objectId = c.objectId;
        logtest::clearCaptured();
        EXPECT_EQ(PRESPsService_removePendingForRemovalRemoteEndpoints(service_, &g, nullptr, worker_), 1);
        EXPECT_TRUE(logtest::logged(c.line)) << logtest::allLogged();
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_FALSE(hasMatch(CONFIG_READER_A, LOCAL_WRITER_1));
    }
}
/* ---- end ---- */

/* ---- The participant's removal of a remote participant with messages outstanding ---- */

const uint32_t DEFERRED_CONFIG_WRITER = 0x00010182u;

/* A security record of the remote participant of guid's prefix. */
void addSecurityRecord(PRESParticipant *participant, const MIGRtpsGuid &guid, uint32_t kind, VRAKWorker *worker)
{
    // Creates a cleared record under the prefix and the given kind, guarded by the participant's
    // own area for remote records. The table is unlocked before the cursor is finished, so that
    // the removal under test can work on it.
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor,
                                                     "remoteParticipantSecurity", 1, "test", worker);
    ASSERT_NE(cursor, nullptr);
    // The key is the prefix with a kind and has no object id: the record belongs to the remote
    // participant as a whole. hasSecurityRecord() must build the same key.
    const PRESRemoteParticipantSecurityKey key = {{guid.hostId, guid.appId, guid.instanceId}, kind};
    PRESRemoteParticipantSecurityRO readOnly;
    memset(&readOnly, 0, sizeof(readOnly));
    int32_t exists = 0;
    auto *area = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &exists, nullptr, &key, &readOnly, participant->remoteRecordExclusiveArea));
    ASSERT_NE(area, nullptr);
    memset(area, 0, sizeof(*area));
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
}

bool hasSecurityRecord(PRESParticipant *participant, const MIGRtpsGuid &guid, uint32_t kind, VRAKWorker *worker)
{
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor,
                                                     "remoteParticipantSecurity", 0, "test", worker);
    // A cursor that cannot be started counts as no record, so an expectation that the record is
    // there would fail, while one that it is gone could not tell the two apart.
    if (cursor == nullptr) return false;
    const PRESRemoteParticipantSecurityKey key = {{guid.hostId, guid.appId, guid.instanceId}, kind};
    const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &key) != 0;
    VRAKCursor_finish(cursor);
    return found;
}

TEST_F(MatchRemovalTest, aDeferredRemovalKeepsTheConfigurationMatchUntilItsEventThenNothingIsLeft)
{
    /* With authentication the participant keeps the peer's security record
     * until the deferred half. */
    participantProperty_.securityPluginsLoaded = 1;
    // The security property had to be set before this call, because the participant reads it when
    // it is made. The service table is then bound on the next line, as the participant's removal
    // goes through it.
    startEnabled();
    ASSERT_EQ(PRESParticipant_setService(participant_, &service_->core.functionTable, worker_), 1);
    const VRAKWeakReference w1 = addLocal(DEFERRED_CONFIG_WRITER, 2);
    for (const MIGRtpsGuid &g : {CONFIG_READER_A, READER_A}) {
        announceReader(g);
        addMatch(g, DEFERRED_CONFIG_WRITER, w1, remoteRef(g));
    }
    ASSERT_NO_FATAL_FAILURE(
        addSecurityRecord(participant_, READER_A, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, worker_));
    events_.pending.clear();

    const MIGRtpsGuidPrefix prefix = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    // The number 7 is looked for in the kept match further down. It is stored there at the time of
    // the removal, so that an acknowledgement can later be compared with the last message sent.
    const VRAKSequenceNumber lastSent = {0, 7};
    const ORXNtpTime delay = {5, 0};
    ASSERT_EQ(
        PRESParticipant_removeRemoteEndpointsWithPendingForRemoval(participant_, &prefix, &lastSent, &delay, worker_),
        1)
        << logtest::allLogged();
    ORXEventListener *pending = listener(PRES_PS_SERVICE_REMOVE_PENDING_FOR_REMOVAL_RECORD);
    ASSERT_EQ(events_.count(pending), 1u) << "the end of the deferred removal is posted";
    // The queue also holds the removal event, and the order of the two is not fixed, so the
    // posting is searched for. Its cookie is copied before fire(), which would drop this kind of
    // event together with the batch.
    const auto posted = std::find_if(events_.pending.begin(), events_.pending.end(),
                                     [&](const EventQueue::Posted &p) { return p.listener == pending; });
    ASSERT_NE(posted, events_.pending.end());
    const ORXEventCookie cookie = posted->cookie;
    fire();

    /* Both remote rows are gone; only the configuration match stays, with
     * the last sent number, and the writer counts it still. */
    PRESPsServiceRemoteReaderRW r;
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_A, &r));
    EXPECT_FALSE(readRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, CONFIG_READER_A, &r));
    EXPECT_FALSE(hasMatch(READER_A, DEFERRED_CONFIG_WRITER));
    PRESPsServiceMatchingRW kept;
    ASSERT_TRUE(hasMatch(CONFIG_READER_A, DEFERRED_CONFIG_WRITER, &kept));
    EXPECT_EQ(kept.sentSn.high, 0);
    EXPECT_EQ(kept.sentSn.low, 7u);
    // Two matches were counted and one has gone. The kept match still counts, and the security
    // record is still there as well, since messages to the peer may be on their way.
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(DEFERRED_CONFIG_WRITER).publicationMatchStatus.current_count, 1);
    EXPECT_TRUE(
        hasSecurityRecord(participant_, READER_A, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, worker_));

    /* The event (delay or acknowledgement) ends it: no match, no record. */
    ORXNtpTime t = {0, 0}, s = {0, 0};
    // Ends the deferred removal. The match, its count and the security record go together, and the
    // table count of 0 below makes sure that no other record of the writer was forgotten.
    EXPECT_EQ(pending->onEvent(pending, &t, &s, &t, &t, &s, &cookie, worker_), 0);
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_FALSE(hasMatch(CONFIG_READER_A, DEFERRED_CONFIG_WRITER)) << logtest::allLogged();
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(DEFERRED_CONFIG_WRITER).publicationMatchStatus.current_count, 0);
    EXPECT_FALSE(
        hasSecurityRecord(participant_, READER_A, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, worker_));
    VRAKCursor *matches = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
    EXPECT_EQ(VRAKCursor_getTableRecordCountFnc(matches), 0);
    VRAKCursor_finish(matches);

    /* Without a configuration match there is nothing to wait for: the
     * peer's endpoints go at once and nothing is posted. */
    announceReader(READER_A);
    addMatch(READER_A, DEFERRED_CONFIG_WRITER, w1, remoteRef(READER_A));
    events_.pending.clear();
    // The same call with an ordinary match only. As no configuration match can hold an
    // unacknowledged message, no final event is posted, and the removal is complete after the
    // usual event.
    ASSERT_EQ(
        PRESParticipant_removeRemoteEndpointsWithPendingForRemoval(participant_, &prefix, &lastSent, &delay, worker_),
        1);
    EXPECT_EQ(events_.count(pending), 0u);
    fire();
    EXPECT_FALSE(hasMatch(READER_A, DEFERRED_CONFIG_WRITER));
}
/* ---- end ---- */

/* ---- Secure unmatch of a remote participant ---- */

class SecureUnmatchTest : public MatchRemovalTest {
protected:
    /* A token message (the match's local endpoint sent crypto tokens)
     * stands for a match that took part in a key exchange; without a token
     * channel the removal only forgets it. */
    void makeSecure(const MIGRtpsGuid &remote, uint32_t local, int32_t pending)
    {
        // The buffer is a block of zeros whose address is all that is needed: a match with a
        // non-null token message counts as secure. The pending value tells whether its key
        // material still waits for an acknowledgement, with 0 meaning that it has been
        // acknowledged.
        editMatch(remote, local, [&](PRESPsServiceMatchingRW *m) {
            states_.emplace_back(std::vector<uint64_t>(64, 0));
            m->cryptoTokenMessage = states_.back().data();
            m->_pendingSentKeyMaterialInfo = pending;
        });
    }

    // Holds the memory behind the token messages. The matches keep bare pointers to it, so it has
    // to last as long as they do; as a member of the fixture it is destroyed only after the
    // teardown.
    std::deque<std::vector<uint64_t>> states_;
};

const VRAKWeakReference NO_ROW = VRAK_WEAK_REFERENCE_INITIALIZER;

TEST_F(SecureUnmatchTest, theSecureMatchesOfThePeerLeaveTheirCountsAndKeepTheirRecords)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 2);
    // The counts are laid out so that each kind of match has its own result: LOCAL_WRITER_1 loses
    // one of two, LOCAL_WRITER_2 keeps its match with the other participant, and the reader loses
    // its only one, which is NOT_ALIVE.
    const VRAKWeakReference w2 = addLocal(LOCAL_WRITER_2, 1);
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    /* The remote rows are gone already (no row references): the reports
     * come from the matches' own data. */
    addMatch(READER_A, LOCAL_WRITER_1, w1, NO_ROW);
    addMatch(READER_B, LOCAL_WRITER_1, w1, NO_ROW);
    addMatch(OTHER_READER, LOCAL_WRITER_2, w2, NO_ROW);
    addMatch(WRITER_A, LOCAL_READER, r, NO_ROW, PRES_PS_MATCH_STATE_NOT_ALIVE);
    makeSecure(READER_A, LOCAL_WRITER_1, 0);
    makeSecure(OTHER_READER, LOCAL_WRITER_2, 0);
    makeSecure(WRITER_A, LOCAL_READER, 1);

    const MIGRtpsGuidPrefix peer = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    // Preset to 7, a value that the call never gives, so the 0 below must have been written. One
    // acknowledged match among the peer's secure ones is enough for 0: here the writer match is
    // acknowledged and the reader match is not.
    int32_t noKeyExchange = 7;
    ASSERT_EQ(PRESPsService_unmatchSecureRemoteEndpoints(service_, &noKeyExchange, &peer, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(noKeyExchange, 0) << "the writer match's key material was acknowledged";

    const auto pub1 = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    EXPECT_EQ(pub1.current_count, 1) << "only the secure match left";
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_2).publicationMatchStatus.current_count, 1)
        << "another participant's match stays";
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
    EXPECT_TRUE(logtest::logged("ACTIVE_DELETED")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("INACTIVE_DROPPED"));
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_A), 1u);
    EXPECT_EQ(removedFromWriter(LOCAL_WRITER_1, READER_B), 0u);

    PRESPsServiceMatchingRW m;
    // Unlinking here does not remove the record. It goes back to the state of a match that was
    // never linked and loses its part in the status count, but keeps its security data, so that it
    // can be linked again.
    ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, &m)) << "the record stays";
    EXPECT_EQ(m._isCompatible, 0);
    EXPECT_EQ(m._state, PRES_PS_MATCH_STATE_NEVER_LINKED);
    EXPECT_EQ(m.statusRepresentative, 0);
    EXPECT_NE(m.cryptoTokenMessage, nullptr) << "the security state stays for a later link";
    ASSERT_TRUE(hasMatch(READER_B, LOCAL_WRITER_1, &m));
    EXPECT_EQ(m._isCompatible, 1) << "a match without token message stays linked";
    ASSERT_TRUE(hasMatch(WRITER_A, LOCAL_READER, &m));
    EXPECT_EQ(m._isCompatible, 0);

    /* A second call finds nothing compatible: the counts stay. */
    ASSERT_EQ(PRESPsService_unmatchSecureRemoteEndpoints(service_, &noKeyExchange, &peer, worker_), 1);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 1);
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
}

/* After a secure unmatch the peer's endpoints leave: the matches that
 * the unmatch already counted out report nothing more, on the writer side
 * as on the reader side, so no count goes below the truth. */
TEST_F(SecureUnmatchTest, thePeersLaterRemovalLeavesEveryCountRight)
{
    startEnabled();
    const VRAKWeakReference w = addLocal(LOCAL_WRITER_1, 1);
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    announceReader(READER_A);
    announceWriter(WRITER_A, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w, remoteRef(READER_A));
    addMatch(WRITER_A, LOCAL_READER, r, remoteRef(WRITER_A), PRES_PS_MATCH_STATE_ALIVE, true);
    makeSecure(READER_A, LOCAL_WRITER_1, 0);
    makeSecure(WRITER_A, LOCAL_READER, 0);
    const MIGRtpsGuidPrefix peer = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    int32_t noKeyExchange = 7;
    ASSERT_EQ(PRESPsService_unmatchSecureRemoteEndpoints(service_, &noKeyExchange, &peer, worker_), 1)
        << logtest::allLogged();
    // Two reports, one for the writer's match and one for the reader's. The same number is checked
    // at the end, after the endpoints have been removed, to show that the removal added none.
    EXPECT_EQ(logtest::countLogged("ACTIVE_DELETED"), 2) << logtest::allLogged();
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);

    events_.pending.clear();
    const auto &unregister = service_->core.participantOperations.forwards.unregisterRemoteEndpoint;
    // The records left by the unmatch are now removed in the ordinary way. The handler finds them
    // incompatible and not representative, so they go without touching the counts, which are
    // already 0 and would otherwise fall to -1.
    for (const MIGRtpsGuid &remote : {READER_A, WRITER_A}) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(unregister(service_, &reason, &remote, worker_), 1) << logtest::allLogged();
    }
    fire();
    EXPECT_FALSE(hasMatch(READER_A, LOCAL_WRITER_1));
    EXPECT_FALSE(hasMatch(WRITER_A, LOCAL_READER));
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(logtest::countLogged("ACTIVE_DELETED"), 2) << "each match counted out once";
}

/* The participant reaches the unmatch through its service table: the
 * secure matches of the peer become incompatible on both sides, each
 * local endpoint's matched status loses exactly its secure matches, and
 * the other participant's match and the plain match of the peer stay. */
TEST_F(SecureUnmatchTest, theServiceTableSlotUnmatchesBothSidesWithRightCounts)
{
    startEnabled();
    ASSERT_NE(participant_->service, nullptr);
    // Checks the slot before it is used, so that a table filled in the wrong order shows up here
    // and not as a strange result further down.
    ASSERT_EQ(participant_->service->unmatchSecureRemoteEndpoints, &PRESPsService_unmatchSecureRemoteEndpoints);
    /* The counts the two linked matches of each writer left. */
    const VRAKWeakReference w = addLocal(LOCAL_WRITER_1, 2);
    const VRAKWeakReference w2 = addLocal(LOCAL_WRITER_2, 1);
    const VRAKWeakReference r = addLocal(LOCAL_READER, 1);
    announceReader(READER_A);
    announceReader(READER_B);
    announceWriter(WRITER_A, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w, remoteRef(READER_A));
    addMatch(READER_B, LOCAL_WRITER_1, w, remoteRef(READER_B));
    addMatch(OTHER_READER, LOCAL_WRITER_2, w2, NO_ROW);
    addMatch(WRITER_A, LOCAL_READER, r, remoteRef(WRITER_A), PRES_PS_MATCH_STATE_ALIVE, true);
    makeSecure(READER_A, LOCAL_WRITER_1, 1);
    // This match is acknowledged, but it belongs to another participant. It must not influence the
    // flag: both matches of the peer are pending, and the answer has to be 1 in spite of it.
    makeSecure(OTHER_READER, LOCAL_WRITER_2, 0);
    makeSecure(WRITER_A, LOCAL_READER, 1);
    const auto before = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    ASSERT_EQ(before.current_count, 2);
    ASSERT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 1);

    const MIGRtpsGuidPrefix peer = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    int32_t noKeyExchange = 0;
    ASSERT_EQ(participant_->service->unmatchSecureRemoteEndpoints(service_, &noKeyExchange, &peer, worker_), 1)
        << logtest::allLogged();
    EXPECT_EQ(noKeyExchange, 1) << "no key material of the peer's matches was acknowledged";

    const auto pub = localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus;
    EXPECT_EQ(pub.current_count, 1) << "the plain match of the peer stays counted";
    // Compared with the reading taken before the call, so the check holds whatever the change
    // counter stood at. Exactly one secure match is lost; the plain match with READER_B stays
    // counted and compatible.
    EXPECT_EQ(pub.current_count_change, before.current_count_change - 1);
    EXPECT_EQ(pub.total_count, before.total_count) << "a loss never adds to the total";
    EXPECT_EQ(localRow<PRESPsServiceReaderRW>(LOCAL_READER).subscriptionMatchStatus.current_count, 0);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_2).publicationMatchStatus.current_count, 1)
        << "another participant's secure match stays";
    EXPECT_EQ(logtest::countLogged("ACTIVE_DELETED"), 2) << logtest::allLogged();
    PRESPsServiceMatchingRW m;
    ASSERT_TRUE(hasMatch(READER_A, LOCAL_WRITER_1, &m));
    EXPECT_EQ(m._isCompatible, 0);
    ASSERT_TRUE(hasMatch(WRITER_A, LOCAL_READER, &m));
    EXPECT_EQ(m._isCompatible, 0);
    ASSERT_TRUE(hasMatch(READER_B, LOCAL_WRITER_1, &m));
    EXPECT_EQ(m._isCompatible, 1);
    ASSERT_TRUE(hasMatch(OTHER_READER, LOCAL_WRITER_2, &m));
    EXPECT_EQ(m._isCompatible, 1);
}

TEST_F(SecureUnmatchTest, theOutFlagStaysSetWhileNoKeyExchangeCompleted)
{
    startEnabled();
    const VRAKWeakReference w1 = addLocal(LOCAL_WRITER_1, 1);
    addMatch(READER_A, LOCAL_WRITER_1, w1, NO_ROW);
    makeSecure(READER_A, LOCAL_WRITER_1, 1);
    const MIGRtpsGuidPrefix peer = {READER_A.hostId, READER_A.appId, READER_A.instanceId};
    // Preset to 0 here, the opposite of the expected answer, so that the 1 must come from the
    // call. The single match still waits for its acknowledgement, yet it is unmatched and counted
    // out like the others.
    int32_t noKeyExchange = 0;
    ASSERT_EQ(PRESPsService_unmatchSecureRemoteEndpoints(service_, &noKeyExchange, &peer, worker_), 1);
    EXPECT_EQ(noKeyExchange, 1);
    EXPECT_EQ(localRow<PRESPsServiceWriterRW>(LOCAL_WRITER_1).publicationMatchStatus.current_count, 0);
}

} // namespace

} // namespace ps_match_removal_test
