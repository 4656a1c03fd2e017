/* One participant of the type lookup tests: its database and
 * "typeObjectV2" table, its type lookup service over the forwarder
 * stand-in, and what the service wrote, posted and resolved. Events fire
 * by a mock clock. */
#ifndef tests_pres_topicType_TypeLookupPeer_h
#define tests_pres_topicType_TypeLookupPeer_h

#include <gtest/gtest.h>

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "osapi/context/ActivityContext.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TopicTypeTestSupport.h"
#include "pres/topicType/TypeLookupService.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/topicType/TypeResolution.h"
#include "support/TypeLookupForwarderStandIn.h"

namespace typelookuppeer {

using typelookupstandin::ReplySample;
using typelookupstandin::RequestSample;

using tcb::longType;

// Compares all three words, so two prefixes that differ only in instanceId are different
// participants. The constructor gives each Peer the same first two words and leaves instanceId to
// tell them apart; remoteParticipant uses this operator to search knownPeers.
inline bool operator==(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

/* One participant: its database and "typeObjectV2" table, its type lookup
 * service, and what the service wrote, posted and resolved. */
struct Peer {
    // A posted event, held until fireDueEvent takes it out and hands its cookie back to the
    // service. The cookie and the time are stored by value because postEvent receives both through
    // pointers.
    struct Event {
        int32_t isGetTypes;
        PRESTypeObjectV2Time time;
        PRESTypeLookupRequestCookie cookie;
    };
    // One call of write. isReply tells which of request and reply was filled in; the other stays
    // as constructed and says nothing about the call.
    struct Written {
        int32_t isReply;
        int32_t secure;
        MIGRtpsGuid destination;
        RequestSample request;
        ReplySample reply;
        std::string activity; /* the thread's activity context at the write */
    };

    // The factory and the worker are borrowed: the destructor uses both but deletes neither, so
    // they must outlive the Peer.
    VRAKWorkerFactory *factory;
    VRAKWorker *worker;
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *tableEa = nullptr;
    VRAKExclusiveArea *recordEa = nullptr;
    PRESTypeObjectV2Table table = {};
    PRESTypeObjectV2State *state = nullptr;
    PRESPsTypeLookupService service = {};
    PRESTypeLookupServiceOps ops = {};
    // The table keeps the address of this member in table.service, so it has to live as long as
    // the table does.
    PRESTypeObjectV2ServiceOps resolutionOps = {};
    MIGRtpsGuidPrefix prefix;
    /* Guards events, written, resolved and nextSn while the service writes or posts from
     * several threads; tests read them with no service call running. */
    std::mutex outputLock;
    std::vector<Event> events;
    std::vector<Written> written;
    std::vector<DDS_XTypes_TypeIdentifier> resolved;
    // Prefixes that remoteParticipant answers for. It starts empty, so each remote participant is
    // unknown until a test adds its prefix here.
    std::vector<MIGRtpsGuidPrefix> knownPeers;
    bool peersAuthenticated = false;
    uint8_t peerVendor[2] = {0x01, 0x99};
    // Nothing in Peer advances this clock. An event posted for {105, 0} stays in events until a
    // test sets the clock to that time or later and calls fireDueEvent.
    PRESTypeObjectV2Time clock = {100, 0};
    // Next request number, plain channel at index 0 and secure channel at index 1; the two count
    // independently from 1.
    uint32_t nextSn[2] = {1, 1};

    // Builds bottom up: exclusive areas and database, then the table in them, then the state
    // attached to the table, and last the service, which is given the table. The destructor
    // depends on this layering.
    Peer(VRAKWorkerFactory *f, VRAKWorker *w, uint32_t instance,
         const PRESPsTypeLookupServiceProperty *custom = nullptr)
        : factory(f), worker(w), prefix{0xC0A80001u, 0x00001234u, instance}
    {
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
        tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "participant", worker);
        recordEa = VRAKDatabase_createExclusiveAreaEx(database, 20, "records", worker);
        EXPECT_EQ(PRESTypeObjectV2Table_initialize(&table, database, tableEa, recordEa, 4, 0, worker), 1);
        state = PRESTypeObjectV2State_new(worker);
        PRESTypeObjectV2State_attach(state, &table);
        // From here on the callbacks receive this object as their param and cast it back to Peer,
        // so its address must not change while the service or the table can still call.
        resolutionOps = {this, processResolved, nullptr};
        table.service = &resolutionOps;
        ops = {this, nextSequenceNumber, write, remoteParticipant, postEvent, now};
        PRESPsTypeLookupServiceProperty property = {prefix, {0x01, 0x42}, 0xF000u, 0, 0, nullptr};
        // A custom property replaces the default one as a whole, except for localPrefix: that is
        // forced to this Peer's prefix, so that the service and the writer GUIDs recorded by write
        // name the same participant.
        if (custom != nullptr) {
            property = *custom;
            property.localPrefix = prefix;
        }
        // EXPECT is used because a constructor cannot contain the fatal ASSERT macros, which
        // return from the enclosing function. A failure here is recorded and construction goes on.
        EXPECT_EQ(PRESPsTypeLookupService_initialize(&service, &table, typelookupstandin::forwarder(), &ops, &property,
                                                     worker),
                  1);
    }
    // Takes the layers down in order: service, table, then a database cleanup, and only then is
    // the state detached and finalized. The two areas created from the database go back to it
    // before it is deleted; databaseEa came from the factory and is destroyed after the database
    // that was created with it.
    ~Peer()
    {
        PRESPsTypeLookupService_finalizeService(&service, worker);
        PRESTypeObjectV2Table_finalize(&table, worker);
        int32_t finished = 0;
        VRAKDatabase_cleanup(database, &finished, worker);
        PRESTypeObjectV2State_attach(nullptr, &table);
        PRESPsTypeLookupService_finalize(state, worker);
        VRAKDatabase_destroyExclusiveArea(database, recordEa);
        VRAKDatabase_destroyExclusiveArea(database, tableEa);
        EXPECT_EQ(VRAKDatabase_delete(database, worker), 1);
        VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
    }
    // A copy would hold ops and a table.service that still point into the source object, so its
    // callbacks would record into the wrong Peer.
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // Called through resolutionOps. It records the identifier, takes the remote endpoints that
    // waited on this record and releases them, then drops the requests still listed for the type,
    // whichever participant they went to.
    static int32_t processResolved(void *param, const VRAKWeakReference *wr, const DDS_XTypes_TypeIdentifier *id,
                                   VRAKCursor *cursor, VRAKWorker *worker)
    {
        auto *self = static_cast<Peer *>(param);
        {
            // The inner scope gives up outputLock before the table and the request list are
            // called, so this lock is not held across their work.
            const std::lock_guard<std::mutex> hold(self->outputLock);
            self->resolved.push_back(*id);
        }
        VRAKInlineList list;
        VRAKInlineList_init(&list);
        // On failure the identifier is already in resolved, but the requests for it stay in the
        // list.
        if (!PRESTypeObjectV2Table_takePendingRemoteEndpoints(&self->table, &list, wr, cursor, worker)) {
            return 0;
        }
        // The taken endpoints now hang on the local list alone, so they must be released before it
        // goes out of scope.
        PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(&self->table, &list);
        (void)PRESTypeLookupRequestList_removeAllForTypeIdentifier(self->service.requestList, id, worker);
        return 1;
    }
    // Reports the next number without using it up; write advances the counter once a request goes
    // out. Two calls with no write between them both give 1. After one plain request the plain
    // channel gives 2 while the secure one still gives 1.
    static int32_t nextSequenceNumber(void *param, int32_t secure, VRAKSequenceNumber *sn, VRAKWorker *)
    {
        auto *self = static_cast<Peer *>(param);
        const std::lock_guard<std::mutex> hold(self->outputLock);
        *sn = VRAKSequenceNumber{0, self->nextSn[secure ? 1 : 0]};
        return 1;
    }
    static int32_t write(void *param, int32_t isReply, int32_t secure, const MIGRtpsGuid *destination, void *sample,
                         VRAKWorker *)
    {
        auto *self = static_cast<Peer *>(param);
        const std::lock_guard<std::mutex> hold(self->outputLock);
        Written w;
        w.isReply = isReply;
        w.secure = secure;
        w.destination = *destination;
        // Read on the calling thread, inside the write, because the activity context belongs to
        // the thread and may have changed by the time a test looks.
        char activity[512] = "";
        ORXOsapiActivityContext_getString(activity, sizeof(activity));
        w.activity = activity;
        if (isReply) {
            w.reply = *static_cast<ReplySample *>(sample);
        } else {
            w.request = *static_cast<RequestSample *>(sample);
            // The GUID goes into the recorded copy, not into the service's sample. The secure flag
            // in the entity id keeps the writers of the two channels apart, so a test can pass the
            // record on as a request from this participant.
            w.request.writerGuid = MIGRtpsGuid{self->prefix.hostId, self->prefix.appId, self->prefix.instanceId,
                                               PRES_TYPE_LOOKUP_REQUEST_WRITER_ID |
                                                   (secure ? PRES_TYPE_LOOKUP_SECURE_ENTITY_ID_FLAG : 0u)};
            // Replies do not pass here and leave both counters alone.
            ++self->nextSn[secure ? 1 : 0];
        }
        self->written.push_back(w);
        return 1;
    }
    // Returns 0 for a prefix not in knownPeers and leaves vendor and authenticated untouched.
    // Known peers all share the one vendor and authentication setting.
    static int32_t remoteParticipant(void *param, uint8_t vendor[2], int32_t *authenticated,
                                     const MIGRtpsGuidPrefix *prefix, VRAKWorker *)
    {
        auto *self = static_cast<Peer *>(param);
        for (const auto &p : self->knownPeers) {
            if (p == *prefix) {
                memcpy(vendor, self->peerVendor, 2);
                *authenticated = self->peersAuthenticated ? 1 : 0;
                return 1;
            }
        }
        return 0;
    }
    static int32_t postEvent(void *param, int32_t isGetTypes, const PRESTypeObjectV2Time *time,
                             const PRESTypeLookupRequestCookie *cookie, VRAKWorker *)
    {
        auto *self = static_cast<Peer *>(param);
        const std::lock_guard<std::mutex> hold(self->outputLock);
        // A null time means due at once: the event gets the current clock, which already passes
        // the test in fireDueEvent.
        self->events.push_back(Event{isGetTypes, time != nullptr ? *time : self->clock, *cookie});
        return 1;
    }
    static void now(void *param, PRESTypeObjectV2Time *t) { *t = static_cast<Peer *>(param)->clock; }

    /* Fires the earliest event due by the clock; false when none is. */
    bool fireDueEvent()
    {
        // An index equal to events.size() means that no due event has been found yet.
        size_t best = events.size();
        for (size_t i = 0; i < events.size(); ++i) {
            const auto &e = events[i].time;
            // The limit is inclusive: with the clock at {100, 0} an event for {100, 0} is due and
            // one for {100, 1} is not.
            if ((e.sec < clock.sec || (e.sec == clock.sec && e.frac <= clock.frac)) &&
                (best == events.size() || e.sec < events[best].time.sec)) {
                best = i;
            }
        }
        if (best == events.size()) {
            return false;
        }
        // The event is copied out and erased before the service runs, since the handler may post
        // another event: the push_back could move the vector's storage and would leave a reference
        // dangling. outputLock is not held here either, because postEvent takes it and it is not
        // recursive.
        const Event e = events[best];
        events.erase(events.begin() + (long)best);
        EXPECT_EQ(PRESPsTypeLookupService_onRequestEvent(&service, e.isGetTypes, &e.cookie, worker), 1);
        return true;
    }
};

} // namespace typelookuppeer

#endif /* tests_pres_topicType_TypeLookupPeer_h */
