/* The service rows a reader's protocol listeners work on, beside a
 * psreadertest::ReaderRig: the "pres reader matching remote writer" table
 * (with the first and second per-worker cursors the listeners use) and the
 * "pres psRemoteWriter" table, remote writer rows and match rows made by
 * hand as linking would leave them, and the service's listener records
 * filled. The match's weak reference is the cookie a protocol reader is
 * given for the remote writer. */
#ifndef tests_pres_psService_PsReaderMatchRig_h
#define tests_pres_psService_PsReaderMatchRig_h

#include <string.h>

#include "PsReaderRig.h"
#include "commend/facade/ProtocolService.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsServiceRecords.h"

namespace psreadertest {

template <typename T>
int compareBytes(const void *a, const void *b) noexcept
{
    // The order is by raw bytes, padding included, not by numeric value. On a little-endian
    // machine a 32-bit 256 (00 01 00 00) sorts before 1 (01 00 00 00). That is enough to find
    // equal records, but a walk in key order is not a walk in object id order.
    return memcmp(a, b, sizeof(T));
}

using MatchCookie = uint8_t[COMMEND_REMOTE_WRITER_INFO_SIZE];

/* A match row: session `session` of a remote writer, feeding `queue` (a
 * remote-writer queue of the reader's kind; null: none). */
struct MatchRow {
    // The guid of the writer itself, whatever the session: addMatch works out the session's own
    // object id from it.
    MIGRtpsGuid writerGuid;
    int32_t state = PRES_PS_MATCH_STATE_ALIVE;
    int32_t session = 0;
    // Untyped, so nothing checks it against keyed: with keyed true it must point to a collator's
    // remote writer queue, otherwise to a reader queue's.
    void *queue = nullptr;
    bool keyed = false;
    bool reliable = false;
};

// Borrows a started ReaderRig and adds tables to its database and cursors to its service record.
// Call start() first, then addRemoteWriter, whose reference addMatch stores in the match, whose
// cookie withMatch takes. Declared after the ReaderRig, it is destroyed first, as its teardown
// needs that rig's database and worker.
class ReaderMatchRig {
public:
    ReaderMatchRig() = default;
    // A copy would hold the same tables, cursors and areas, and both destructors would take them
    // down.
    ReaderMatchRig(const ReaderMatchRig &) = delete;
    ReaderMatchRig &operator=(const ReaderMatchRig &) = delete;
    ~ReaderMatchRig() { finish(); }

    bool start(ReaderRig &rig)
    {
        // Set before the first step that can fail, so that finish() can take down whatever a
        // failed start() has already made.
        rig_ = &rig;
        VRAKDatabase *db = rig.database;
        VRAKWorker *w = rig.worker;
        matchEa_ = VRAKDatabase_createExclusiveAreaEx(db, 25, "matches", w);
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(db, 35, "remote writers", w);
        if (matchEa_ == nullptr || writerEa_ == nullptr) return false;
        VRAKHashedSkiplistProperty hash{nullptr, 1};
        VRAKFastBufferPoolGrowthProperty growth{4, -1, -1};
        VRAKOrderedDataType key{(int32_t)sizeof(PRESPsServiceMatchingKey), 4, compareBytes<PRESPsServiceMatchingKey>,
                                printNothing};
        VRAKOrderedDataType ro{(int32_t)sizeof(PRESPsServiceMatchingRO), 8, compareBytes<PRESPsServiceMatchingRO>,
                               printNothing};
        VRAKOrderedDataType rw{(int32_t)sizeof(PRESPsServiceMatchingRW), 8, compareBytes<PRESPsServiceMatchingRW>,
                               printNothing};
        if (!VRAKDatabase_createTable(db, &matchTable_, PRES_PS_SERVICE_READER_MATCHING_TABLE, &key, &ro, &rw, &hash,
                                      matchEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, w)) {
            return false;
        }
        VRAKOrderedDataType wkey{(int32_t)sizeof(MIGRtpsGuid), 4, compareBytes<MIGRtpsGuid>, printNothing};
        VRAKOrderedDataType wro{(int32_t)sizeof(PRESPsServiceRemoteWriterRO), 8,
                                compareBytes<PRESPsServiceRemoteWriterRO>, printNothing};
        VRAKOrderedDataType wrw{(int32_t)sizeof(PRESPsServiceRemoteWriterRW), 8,
                                compareBytes<PRESPsServiceRemoteWriterRW>, printNothing};
        if (!VRAKDatabase_createTable(db, &writerTable_, PRES_PS_SERVICE_REMOTE_WRITER_TABLE, &wkey, &wro, &wrw, &hash,
                                      writerEa_, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, w)) {
            return false;
        }
        PRESPsService &s = rig.service;
        s.readerMatchingCursor = VRAKDatabase_createCursorPerWorker(db, &matchTable_);
        secondMatchCursor_ = VRAKDatabase_createCursorPerWorker(db, &matchTable_);
        // The second cursor is kept twice: in the service's slot for the code under test, and in
        // the member from which finish() destroys it.
        s.core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING][1] = secondMatchCursor_;
        s.remoteWriterCursor = VRAKDatabase_createCursorPerWorker(db, &writerTable_);
        // The cursors are not checked one by one but together in the return below, so the table
        // lookup has to guard against a null cursor itself.
        s.readerMatchingTable =
            s.readerMatchingCursor != nullptr ? VRAKCursorPerWorker_getTable(s.readerMatchingCursor, w) : nullptr;
        s.keptMatchPerWorker = VRAKWorkerFactory_createObjectPerWorker(
            rig.factory, "kept match", PRESPsService_createKeptMatch, nullptr, PRESPsService_deleteKeptMatch, nullptr);
        PRESPsService_fillProtocolListeners(&s);
        return s.readerMatchingCursor != nullptr && secondMatchCursor_ != nullptr && s.remoteWriterCursor != nullptr &&
               s.keptMatchPerWorker != nullptr;
    }

    /* A remote writer row (state 0: its assertion not complete; ownership
     * kind 1: exclusive). */
    VRAKWeakReference addRemoteWriter(const MIGRtpsGuid &guid, int32_t state = 1, int32_t sessions = 1,
                                      bool infiniteLease = false, int32_t ownershipKind = 0)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_->service.remoteWriterCursor, &c, nullptr, rig_->worker))
            return ref;
        PRESPsServiceRemoteWriterRO ro;
        // Zeroes the padding as well as the fields. The table compares whole records with memcmp,
        // so leftover stack bytes would make equal records differ.
        memset(&ro, 0, sizeof(ro));
        // Without infiniteLease the lease duration stays at the zero that memset left.
        if (infiniteLease) ORXNtpTime_setInfinite(&ro.endpoint.livelinessQosPolicy.leaseDuration);
        ro.endpoint.ownershipKind = ownershipKind;
        PRESPsServiceRemoteWriterRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.endpoint.state = state;
        rw.sessionCount = sessions;
        rw.strength = 7;
        // The table is locked before the row is asserted, and a failed lock skips the assert.
        if (!VRAKCursor_lockTable(c, nullptr) ||
            !VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &ref, &guid, &ro, &rw, nullptr)) {
            // Both failures give the caller the initializer value, the same as when the cursor
            // could not be started.
            ref = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        }
        VRAKCursor_finish(c);
        return ref;
    }

    /* A match row of the reader, under the reader row's area as the service
     * asserts it; its cookie out. */
    bool addMatch(const MatchRow &m, const VRAKWeakReference &writerRef, MatchCookie &cookie)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_->service.readerMatchingCursor, &c, nullptr,
                                                         rig_->worker)) {
            return false;
        }
        PRESPsServiceMatchingKey key = {m.writerGuid, rig_->reader.guid.objectId};
        // Each session has its own object id, 256 apart, so the sessions of one writer get
        // distinct keys. For writer 0x102, session 0 keeps 0x102 and session 2 gives 0x102 + 0x200
        // = 0x302. The low byte, which holds the RTPS entity kind, does not change.
        key.remoteGuid.objectId += 256u * (uint32_t)m.session;
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        // Ties the match to both endpoint rows by weak reference: the reader's was filled in by
        // ReaderRig::start, and the writer's should come from a successful addRemoteWriter.
        ro.localEndpointRef = rig_->reader.readerRef;
        ro.remoteEndpointRef = writerRef;
        ro.remoteSessionId = m.session;
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._state = m.state;
        rw._isCompatible = 1;
        // The session's guid as in the key, not m.writerGuid; the two are equal just for session
        // 0.
        rw.remoteWriterGuid = key.remoteGuid;
        rw.serviceMask = m.reliable ? PRES_PS_MATCH_SERVICE_RELIABLE : PRES_PS_MATCH_SERVICE_BEST_EFFORT;
        // Of a writer's sessions only session 0 carries the flag: rows for sessions 0, 1 and 2 get
        // 1, 0 and 0.
        rw.statusRepresentative = m.session == 0 ? 1 : 0;
        rw.historicalLastSn = {-1, 0xFFFFFFFFu};
        // High word 0 and low word 1, that is sequence number 1: the row starts with nothing from
        // the writer committed.
        rw.firstUncommittedSn = {0, 1};
        // With no queue the count stays 0 and both typed entries stay null from the memset.
        if (m.queue != nullptr) {
            rw.writerQueues.count = 1;
            rw.writerQueues.entries[0] = m.queue;
            // The same pointer goes into the general list and into the one typed entry that fits
            // its kind; the other typed entry stays null.
            if (m.keyed) {
                rw.writerQueues.collatorEntry = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(m.queue);
            } else {
                rw.writerQueues.readerQueueEntry = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(m.queue);
            }
        }
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        const bool ok = VRAKCursor_lockTable(c, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(c, nullptr, nullptr, &ref, &key, &ro, &rw, rig_->area);
        VRAKCursor_finish(c);
        // cookie is a reference to the array, so sizeof gives the whole array and not the size of
        // a pointer. The bytes beyond the weak reference are therefore zero and the cookie
        // compares cleanly. It is written even when the assert failed, so test the result before
        // using it.
        memset(cookie, 0, sizeof(cookie));
        memcpy(cookie, &ref, sizeof(ref));
        return ok;
    }

    /* Runs f on the match's read-write area, inside its area. */
    template <typename F>
    bool withMatch(const MatchCookie &cookie, F f)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_->service.readerMatchingCursor, &c, nullptr,
                                                         rig_->worker)) {
            return false;
        }
        // Copied out with memcpy because a byte array need not be aligned for a weak reference.
        VRAKWeakReference ref;
        memcpy(&ref, cookie, sizeof(ref));
        auto *rw = VRAKCursor_gotoWeakReference(c, nullptr, &ref)
                       ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                       : nullptr;
        // The pointer is good only until the cursor is finished below, so f must not keep it. When
        // the row cannot be reached f is not run and the result is false.
        if (rw != nullptr) f(rw);
        VRAKCursor_finish(c);
        return rw != nullptr;
    }

    /* The same on a remote writer row. */
    template <typename F>
    bool withWriter(const VRAKWeakReference &writerRef, F f)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_->service.remoteWriterCursor, &c, nullptr, rig_->worker))
            return false;
        auto *rw = VRAKCursor_gotoWeakReference(c, nullptr, &writerRef)
                       ? static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr))
                       : nullptr;
        if (rw != nullptr) f(rw);
        VRAKCursor_finish(c);
        return rw != nullptr;
    }

    /* Takes the tables down (before the reader rig's finish). */
    void finish()
    {
        // Makes a second call do nothing, as when a test calls finish() and the destructor
        // follows.
        if (rig_ == nullptr) return;
        VRAKDatabase *db = rig_->database;
        VRAKWorker *w = rig_->worker;
        PRESPsService &s = rig_->service;
        // Cursors go before the tables they were made on. Null entries are those a failed start()
        // never created.
        for (VRAKCursorPerWorker *c : {s.readerMatchingCursor, secondMatchCursor_, s.remoteWriterCursor}) {
            if (c != nullptr) VRAKDatabase_destroyCursorPerWorker(db, c, w);
        }
        if (s.keptMatchPerWorker != nullptr)
            VRAKWorkerFactory_destroyObjectPerWorker(rig_->factory, s.keptMatchPerWorker, w);
        // The service record belongs to the ReaderRig and lives on, so its pointers to destroyed
        // objects are cleared.
        s.keptMatchPerWorker = nullptr;
        s.readerMatchingCursor = nullptr;
        s.remoteWriterCursor = nullptr;
        s.core.cursors[PRES_PS_SERVICE_TABLE_READER_MATCHING][1] = secondMatchCursor_ = nullptr;
        for (VRAKWeakReference *t : {&matchTable_, &writerTable_}) {
            // A null manager marks a table that was never created.
            if (t->manager != nullptr) (void)VRAKDatabase_removeTable(db, t, w);
        }
        int32_t finished = 0;
        // Repeats the cleanup until the database reports that it has finished, but at most ten
        // times, so a record still held cannot hang the test.
        for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(db, &finished, w);
        // The areas go last, once the tables created under them have been removed and cleaned up.
        for (VRAKExclusiveArea *ea : {matchEa_, writerEa_}) {
            if (ea != nullptr) VRAKDatabase_destroyExclusiveArea(db, ea);
        }
        matchEa_ = writerEa_ = nullptr;
        rig_ = nullptr;
    }

private:
    // Not owned; null before start() and after finish().
    ReaderRig *rig_ = nullptr;
    VRAKExclusiveArea *matchEa_ = nullptr;
    VRAKExclusiveArea *writerEa_ = nullptr;
    VRAKWeakReference matchTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKWeakReference writerTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKCursorPerWorker *secondMatchCursor_ = nullptr;
};

} // namespace psreadertest

#endif /* tests_pres_psService_PsReaderMatchRig_h */
