/* The remote endpoint tests' fixture on a real participant: a service
 * whose link and modify events go to a recorder, announcement builders for
 * writers and readers, and readers of the remote rows. Shared by the tests
 * and the fuzz target of the assertion. */
#ifndef tests_pres_psService_PsRemoteEndpointFixture_h
#define tests_pres_psService_PsRemoteEndpointFixture_h

#include <string.h>

#include <string>
#include <vector>

#include "PsServiceTestProperty.h"
#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/table/Cursor.h"

namespace {

/* An event generator that records what is posted, a pending event of the
 * same listener and leading cookie bytes being renewed. */
struct Recorder {
    // First because post receives nothing but the generator's address and casts it back to the
    // Recorder; a member placed before it would break that cast.
    ORXEventGenerator parent; /* first member */
    struct Post {
        ORXNtpTime time;
        const ORXEventListener *listener;
        PRESPsServiceRemoteEndpointEventPayload payload;
        // How many leading cookie bytes identify the event; with 0 the post never replaces an
        // earlier one.
        int32_t matchLength;
    };
    // In the order of first posting. A renewal overwrites its entry in place, so the size counts
    // distinct pending events rather than calls.
    std::vector<Post> posts;

    // Stands as the generator's postEvent: nothing is scheduled or delivered, and the result is
    // always 1, so the posting code sees success.
    static int32_t post(ORXEventGenerator *g, const ORXNtpTime *time, const ORXNtpTime *, ORXEventListener *listener,
                        const ORXEventCookie *cookie, int32_t length, const ORXEventActivityInfo *)
    {
        auto *self = reinterpret_cast<Recorder *>(g);
        Post p{*time, listener, {}, length};
        // Copies a whole payload whatever length says, so the cookie's bytes must hold at least
        // that much; length limits just the comparison below.
        memcpy(&p.payload, cookie->u.bytes, sizeof(p.payload));
        for (Post &q : self->posts) {
            // Two posts to one listener with length 16 and the same first 16 bytes leave one
            // entry, with the later time and payload. With length 0 both are kept. The comparison
            // reads from the payload copies, so length must not exceed the payload's size.
            if (length > 0 && q.listener == listener && memcmp(&q.payload, &p.payload, (size_t)length) == 0) {
                q = p;
                return 1;
            }
        }
        self->posts.push_back(p);
        return 1;
    }
    // Sets postEvent and no other member of parent; code that reads another member of the
    // generator needs it set here first.
    Recorder() { parent.postEvent = post; }
};

// Builds a remote writer's announcement. p points into sns and filters, so the object must outlive
// each call that is given p, and a copy's p would still point into the source's vectors.
struct Writer {
    PRESPsRemoteWriterParameter p;
    std::vector<VRAKSequenceNumber> sns;
    std::vector<uint8_t> filters;

    Writer(int32_t sessions = 1)
    {
        // Comes before the assignments, so whatever the constructor does not name is zero or null
        // in the announcement.
        memset(&p, 0, sizeof(p));
        p.endpoint.topicName = "Square";
        p.endpoint.typeName = "ShapeType";
        p.sessionCount = sessions;
        sns.assign((size_t)sessions, VRAKSequenceNumber{0, 0});
        p.sessionSns = sns.data();
    }
    // Replacing the vector changes its storage, so count and pointer are both derived again;
    // assigning sns directly would leave p pointing at the old numbers.
    void setSessions(std::vector<VRAKSequenceNumber> v)
    {
        sns = std::move(v);
        p.sessionCount = (int32_t)sns.size();
        p.sessionSns = sns.data();
    }
    // Each filter takes 16 bytes, all set to fill: setFilters(2, 0xFF) yields count 2, length 32
    // and 32 bytes of 0xFF. A zero or negative count yields length 0 and a null buffer, yet the
    // count itself is passed on unchanged, so a test can announce a negative one.
    void setFilters(int32_t count, uint8_t fill)
    {
        filters.assign(count > 0 ? 16u * (size_t)count : 0u, fill);
        p.locatorFilters = {count, (uint32_t)filters.size(), filters.empty() ? nullptr : filters.data()};
    }
};

// The reader's counterpart of Writer, with the same lifetime rule: after setFilter, p points into
// filter.
struct Reader {
    PRESPsRemoteReaderParameter p;
    std::vector<uint8_t> filter;

    Reader()
    {
        memset(&p, 0, sizeof(p));
        p.endpoint.topicName = "Square";
        p.endpoint.typeName = "ShapeType";
        // The memset would leave kind 0; -1 is the invalid locator kind of RTPS, so the reader
        // announces no multicast address by default.
        p.multicastLocator.kind = -1;
    }
    /* A contiguous filter: name, related topic, class, expression. */
    void setFilter(const char *expression)
    {
        filter.clear();
        const char *parts[] = {"cft", "Square", "SQL", expression};
        // Offsets rather than pointers, since a later insert may move the buffer. They come out as
        // 0, 4, 11 and 15; with the expression "x > 5" the buffer is 21 bytes long.
        std::vector<size_t> at;
        for (const char *s : parts) {
            at.push_back(filter.size());
            // The + 1 copies the terminating null too, which lets each part be read as a C string
            // inside the shared buffer.
            filter.insert(filter.end(), s, s + strlen(s) + 1);
        }
        PRESContentFilterProperty &cf = p.contentFilterProperty;
        cf.buffer = filter.data();
        cf.maximum = (int32_t)filter.size();
        cf.length = (uint32_t)filter.size();
        // The pointers are formed after the last insert, when the buffer no longer moves.
        cf.contentFilterName = (char *)filter.data() + at[0];
        cf.relatedTopicName = (char *)filter.data() + at[1];
        cf.filterName = (char *)filter.data() + at[2];
        cf.filterExpression = (char *)filter.data() + at[3];
        cf.parameters = nullptr;
        cf.parameterCount = 0;
    }
};

/* The remote participants of the tests' and the fuzz target's GUIDs. */
const MIGRtpsGuidPrefix REMOTE_PARTICIPANTS[] = {{0x01010101, 0x02020202, 0x03030303},
                                                 {1, 2, 3},
                                                 {4, 5, 6},
                                                 {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C},
                                                 {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0D},
                                                 {0x11, 0x22, 0x33},
                                                 {0x99, 0x22, 0x33},
                                                 {0x0A, 0x0B, 0x0C},
                                                 {0x0A, 0x0B, 0x0D},
                                                 {0x0D0D0D0D, 0x0B0B0B0B, 0x0C0C0C0C}};

// SetUp prepares the exclusive areas and the description but no service. A test calls start or
// startSecureService, asserts endpoints, then inspects rows by table and GUID or the recorded
// posts; TearDown stops whatever is still running.
class RemoteEndpointTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the database, worker and factory used below are its
        // members.
        ParticipantLifecycleTest::SetUp();
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 40, "service", worker_);
        semaphoreEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 60, "service semaphore", worker_);
        ASSERT_NE(serviceEa_, nullptr);
        memset(&description_, 0, sizeof(description_));
        description_.property = psServiceTestProperty();
        description_.workerFactory = factory_;
        description_.database = database_;
        // Both start functions replace this with the participant's area; the value set here serves
        // a test that hands description_ to PRESPsService_new itself.
        description_.serviceExclusiveArea = serviceEa_;
        description_.semaphoreExclusiveArea = semaphoreEa_;
    }

    void TearDown() override
    {
        // Teardown runs against the order of creation: service, participant, exclusive areas, then
        // the base's own objects. Each of the first two steps is skipped when its object does not
        // exist, so a failed start is handled too.
        stopService();
        if (participant_ != nullptr) takeDown();
        for (int i = 0; i < 4; ++i) cleanup();
        VRAKDatabase_destroyExclusiveArea(database_, semaphoreEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        ParticipantLifecycleTest::TearDown();
    }

    // False means some step failed; what was already created stays in the members for TearDown to
    // release. Without properties the participant gets the fixture's default ones.
    bool start(Properties *properties = nullptr)
    {
        PRESParticipant *p = properties != nullptr ? createWith(*properties) : create(&participantProperty_);
        if (p == nullptr) return false;
        description_.participant = participant_;
        /* As the API library does: the service works inside the
         * participant's area, which ranks before the participant's tables. */
        description_.serviceExclusiveArea = participantEa_;
        service_ = PRESPsService_new(&description_, worker_);
        if (service_ == nullptr) return false;
        // Installed once the service exists, so posts holds nothing from its construction.
        service_->facadeEventGenerator = &recorder_.parent;
        /* Discovery knows a remote participant before its endpoints. */
        for (const MIGRtpsGuidPrefix &prefix : REMOTE_PARTICIPANTS) {
            if (!addRemoteParticipant(prefix)) return false;
        }
        return true;
    }

    /* A service of a participant whose security plug-ins are loaded (its
     * pending tables and sent key material list exist), events recorded. */
    bool startSecureService()
    {
        if (create(&participantProperty_) == nullptr) return false;
        // The flag is raised just for the construction of the service, which is when the security
        // tables are made, and lowered before the null check so that a failure restores it as
        // well. Unlike start, no remote participants are added here; a test that needs them adds
        // them itself.
        participant_->property.securityPluginsLoaded = 1;
        description_.participant = participant_;
        description_.serviceExclusiveArea = participantEa_;
        service_ = PRESPsService_new(&description_, worker_);
        participant_->property.securityPluginsLoaded = 0;
        if (service_ == nullptr) return false;
        service_->facadeEventGenerator = &recorder_.parent;
        return true;
    }

    void stopService()
    {
        if (service_ == nullptr) return;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        // An expectation rather than an assertion, so a failed shutdown is reported with the log
        // and the deletion below still runs.
        EXPECT_EQ(PRESPsService_shutdown(service_, &reason, worker_), 1) << logtest::allLogged();
        PRESPsService_delete(service_, worker_);
        // Makes a second call return at once, so a test may stop the service itself before
        // TearDown does.
        service_ = nullptr;
        for (int i = 0; i < 4; ++i) cleanup();
    }

    // The parameter is untyped: pass the address of a Writer's or Reader's p to suit the kind of
    // endpoint guid names. The result is returned unchecked, so tests can expect failures. A
    // caller's reason is not reset beforehand.
    int32_t assertEndpoint(const MIGRtpsGuid &guid, const void *parameter, PRESReturnCode_t *reason = nullptr,
                           int32_t linkByEvent = 1, int32_t skipGroupCount = 0)
    {
        PRESReturnCode_t local = PRES_RETURN_OK;
        return PRESPsService_assertRemoteEndpointEx(service_, reason != nullptr ? reason : &local, &guid, parameter,
                                                    linkByEvent, skipGroupCount, worker_);
    }

    /* The RO of a row (copied out). */
    template <typename RO>
    bool readRO(int32_t table, const MIGRtpsGuid &guid, RO *out)
    {
        // RO must be the table's own read-only type, as the cast is unchecked. False covers a
        // cursor that cannot start, an absent row and an absent area; out is then untouched.
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return false;
        }
        bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) != 0;
        const void *ro = found ? VRAKCursor_getReadOnlyAreaFnc(cursor) : nullptr;
        // Copied before the cursor is finished, while the row is still held. The copy is shallow:
        // pointers inside it still lead to the record's data.
        if (ro != nullptr) *out = *static_cast<const RO *>(ro);
        VRAKCursor_finish(cursor);
        return ro != nullptr;
    }

    /* Calls edit with a row's RW area, entered; false when there is no
     * row. */
    template <typename RW, typename Edit>
    bool modifyRow(int32_t table, const MIGRtpsGuid &guid, Edit edit, VRAKWeakReference *ref = nullptr)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return false;
        }
        bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) != 0;
        if (found) {
            auto *rw = static_cast<RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            found = rw != nullptr;
            if (found) {
                edit(rw);
                // The area is closed before the cursor that opened it is finished.
                VRAKCursor_finishReadWriteArea(cursor);
            }
            // Filled whenever the key is found, even if the area could not be opened and the
            // result is false. A failure to get the reference is not reported.
            if (ref != nullptr) (void)VRAKCursor_getWeakReference(cursor, nullptr, ref);
        }
        VRAKCursor_finish(cursor);
        return found;
    }

    /* Reads a row's RW area into out; false when there is no row. */
    template <typename RW>
    bool readRow(int32_t table, const MIGRtpsGuid &guid, RW *out, VRAKWeakReference *ref = nullptr)
    {
        // Goes through modifyRow, so even a plain read opens the row's area for modification.
        return modifyRow<RW>(
            table, guid, [out](RW *rw) { *out = *rw; }, ref);
    }

    /* Makes the match row key of table (a match table) with ro, its RW
     * zeroed and left open: the caller fills it, then finishes the area and
     * *cursor. Null (nothing to finish) on failure. */
    PRESPsServiceMatchingRW *openNewMatch(int32_t table, const PRESPsServiceMatchingKey &key,
                                          const PRESPsServiceMatchingRO &ro, VRAKCursor **cursor)
    {
        *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], cursor, nullptr, worker_)) {
            return nullptr;
        }
        int32_t existed = 0;
        // The key should be new to the table: existed is not looked at, and the memset below would
        // wipe the row already there.
        auto *m = static_cast<PRESPsServiceMatchingRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(*cursor, nullptr, &existed, nullptr, &key, &ro, nullptr));
        if (m == nullptr) {
            VRAKCursor_finish(*cursor);
            *cursor = nullptr;
            return nullptr;
        }
        memset(m, 0, sizeof(*m));
        // Set explicitly after the memset, so that the empty reference does not depend on being
        // all zero bytes.
        m->relatedMatchRef = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        return m;
    }

    int32_t rowCount(int32_t table)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return -1;
        }
        // An empty table gives 0, which stays distinct from the -1 of a cursor that could not
        // start.
        const int32_t n = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return n;
    }

    // For the two remote endpoint tables alone: the row is read as a remote endpoint's, and a
    // table other than the writers' is taken to be the readers'.
    bool removeRow(int32_t table, const MIGRtpsGuid &guid)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return false;
        }
        bool ok = VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid);
        /* Out of the service's rows by topic too, as its removal takes it. */
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        const auto *ro =
            ok ? static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor)) : nullptr;
        VRAKWeakReference names[PRES_PS_REMOTE_NAME_REFERENCE_MAX] = {};
        int32_t nameCount = 0;
        // Reference and names are taken while the record still exists, since the index needs them
        // after the removal. If the reference cannot be had, nameCount stays 0.
        if (ro != nullptr && VRAKCursor_getWeakReference(cursor, nullptr, &ref)) {
            nameCount = ro->topicNameCount;
            memcpy(names, ro->topicNames, sizeof(names));
        }
        ok = ok && VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        VRAKCursor_finish(cursor);
        // Reached with the cursor finished and the row gone, so ro is just compared with null here
        // and must not be dereferenced.
        if (ok && ro != nullptr) {
            zeph::pres::detail::remoteTopicIndexRemove(
                zeph::pres::detail::remoteTopicIndexOf(service_, table == PRES_PS_SERVICE_TABLE_REMOTE_WRITER), names,
                nameCount, ref);
        }
        for (int i = 0; i < 4; ++i) cleanup();
        return ok;
    }

    // Matches by the address of the record's listener. Renewed events count once: three posts with
    // the same listener and matching cookie bytes give 1.
    size_t postsTo(int32_t record) const
    {
        size_t n = 0;
        for (const Recorder::Post &p : recorder_.posts) {
            n += p.listener == &service_->core.eventListeners[record].parent ? 1 : 0;
        }
        return n;
    }

    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *semaphoreEa_ = nullptr;
    PRESPsServiceDescription description_;
    // Null until a start function succeeds in creating it; the row helpers and postsTo use it
    // unchecked, so call them between start and stopService.
    PRESPsService *service_ = nullptr;
    // The service keeps a pointer to its parent member, so it has to outlive the service; TearDown
    // stops the service before the fixture's members go.
    Recorder recorder_;
};

} // namespace

#endif /* tests_pres_psService_PsRemoteEndpointFixture_h */
