/* The plug-in manager tests' fixture: a manager on a real participant with
 * its publication/subscription service, and stub participant and endpoint
 * discovery plug-ins that record every call they get, in order, as text
 * ("pdp0:localEnabled", "edp1:writerEnabled:1", ...). */
#ifndef tests_disc_pluggable_PluginManagerFixture_h
#define tests_disc_pluggable_PluginManagerFixture_h

#include <string.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "disc/pluggable/PluginManager.h"
#include "disc/pluggable/PluginManagerTables_impl.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/PsServiceFixture.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

/* What the stub plug-ins were told, and how they answer. */
struct StubPlugins {
    // Guards events alone. The answers, the mask and the hook below are read without it, so a test
    // sets them before it starts threads that reach the plug-ins.
    std::mutex mutex;
    std::vector<std::string> events;
    // Indexed by the EDP's index; 1 accepts the remote participant, 0 refuses it. The eight ones
    // fill the array for a maximum of eight plug-ins; with a larger maximum the rest would start
    // at 0 and refuse.
    int32_t edpAnswer[DISC_PLUGIN_MANAGER_MAX_PLUGINS] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t mask = 0;
    int32_t typeResolvedAnswer = 1;
    /* Run by the EDPs' type-resolved slot when set (its result is the
     * slot's). */
    std::function<int32_t(DISCEndpointDiscoveryPlugin *, const MIGRtpsGuid &, VRAKWorker *)> onTypeResolved;

    // Joins kind, index and text, so add("edp", 1, "localEnabled") gives "edp1:localEnabled".
    // Plug-ins called from several threads share one list, in the order in which their calls got
    // the lock.
    void add(const char *kind, int32_t index, const std::string &what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::string(kind) + std::to_string(index) + ":" + what);
    }
    // Hands over the events since the last call and leaves the list empty, so a test can check one
    // step at a time. Swapping under the lock means no event is lost or returned twice while other
    // threads add.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};

// The stubs get back to the shared state through the pluginObject pointer of their listener.
// Dropping const is legal because the object behind it is the fixture's non-const stubs_.
inline StubPlugins &stubsOf(const void *pluginObject)
{
    return *static_cast<StubPlugins *>(const_cast<void *>(pluginObject));
}

/* ---- Stub participant discovery plug-in ---- */

using PdpListener = DISCParticipantDiscoveryPluginPDFListener;
using EdpListener = DISCEndpointDiscoveryPluginPDFListener;

inline int stubCompare(const void *, const void *, const void *left, const void *right)
{
    return memcmp(left, right, DISC_COOKIE_VALUE_SIZE);
}
// Adds its bits with |= so that those already in the mask stay. The query records no event, which
// is why it is missing from the lists the tests expect.
inline void pdpBuiltin(const PdpListener *l, DISCParticipantDiscoveryPlugin *, uint32_t *mask, void *, VRAKWorker *)
{
    *mask |= stubsOf(l->pluginObject).mask;
}
inline void pdpLocalEnabled(const PdpListener *l, DISCParticipantDiscoveryPlugin *h,
                            const DISCBuiltinTopicParticipantData *, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "localEnabled");
}
inline void pdpRemoteEnabled(const PdpListener *l, DISCParticipantDiscoveryPlugin *h,
                             const DISCBuiltinTopicParticipantData *, const DISCParticipantBootstrapInfo *, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "remoteEnabled");
}
inline void pdpAuthenticated(const PdpListener *l, DISCParticipantDiscoveryPlugin *h,
                             const DISCBuiltinTopicParticipantData *, const DISCParticipantBootstrapInfo *, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "authenticated");
}
inline void pdpLocalChanged(const PdpListener *l, DISCParticipantDiscoveryPlugin *h,
                            const DISCBuiltinTopicParticipantData *, void *, uint64_t *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "localChanged");
}
inline void pdpIgnored(const PdpListener *l, DISCParticipantDiscoveryPlugin *h, const MIGRtpsGuid *, void *,
                       VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "ignored");
}
// Puts the instance id and the flag into the text: remoteGuid(6) removed with flag 1 is recorded
// by PDP 0 as "pdp0:removed:6:1". A test with many participants or threads can so match a notice
// to its call.
inline void pdpRemoved(const PdpListener *l, DISCParticipantDiscoveryPlugin *h, const MIGRtpsGuid *guid,
                       const PRESLocatorQosPolicy *, const PRESLocatorQosPolicy *, int32_t flag, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject)
        .add("pdp", h->base._index, "removed:" + std::to_string(guid->instanceId) + ":" + std::to_string(flag));
}
inline void pdpBeforeDeleted(const PdpListener *l, DISCParticipantDiscoveryPlugin *h, const MIGRtpsGuid *, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "beforeDeleted");
}
inline void pdpAfterDeleted(const PdpListener *l, DISCParticipantDiscoveryPlugin *h, const MIGRtpsGuid *, void *,
                            VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "afterDeleted");
}
inline void pdpConfigWriterRemoved(const PdpListener *l, DISCParticipantDiscoveryPlugin *h, const MIGRtpsGuid *,
                                   VRAKWorker *)
{
    stubsOf(l->pluginObject).add("pdp", h->base._index, "configWriterRemoved");
}

// All PDPs of a test share one stubs object and are told apart by the index in the event text. The
// table holds a bare pointer, so the stubs must outlive the manager.
// onAfterRemoteParticipantChanged stays null, so a changed remote participant leaves no PDP event.
inline PdpListener stubPdpListener(StubPlugins *stubs)
{
    return PdpListener{
        .compareCookieValues = stubCompare,
        .getBuiltinEndpoints = pdpBuiltin,
        .onAfterLocalParticipantEnabled = pdpLocalEnabled,
        .onAfterRemoteParticipantEnabled = pdpRemoteEnabled,
        .onAfterRemoteParticipantAuthenticated = pdpAuthenticated,
        .onAfterLocalParticipantChanged = pdpLocalChanged,
        .onAfterRemoteParticipantChanged = nullptr,
        .onBeforeRemoteParticipantIgnored = pdpIgnored,
        .onBeforeRemoteParticipantRemoved = pdpRemoved,
        .onBeforeLocalParticipantDeleted = pdpBeforeDeleted,
        .onAfterLocalParticipantDeleted = pdpAfterDeleted,
        .onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved = pdpConfigWriterRemoved,
        .pluginObject = stubs,
    };
}

/* ---- Stub endpoint discovery plug-in ---- */

inline void edpBuiltin(const EdpListener *l, DISCEndpointDiscoveryPlugin *, uint32_t *mask, void *, VRAKWorker *)
{
    *mask |= stubsOf(l->pluginObject).mask;
}
inline void edpLocalEnabled(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                            const DISCBuiltinTopicParticipantData *, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "localEnabled");
}
inline void edpBeforeDeleted(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid *, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "beforeDeleted");
}
// Records the offer before it answers, so an EDP that refuses shows up in the events too. With
// edpAnswer {1, 0} edp0 accepts and edp1 refuses.
inline int32_t edpRemoteEnabled(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                                const DISCBuiltinTopicParticipantData *, const DISCParticipantBootstrapInfo *, void *,
                                VRAKWorker *)
{
    StubPlugins &s = stubsOf(l->pluginObject);
    s.add("edp", h->base._index, "remoteEnabled");
    return s.edpAnswer[h->base._index];
}
inline void edpUnregistered(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid *, int32_t, int32_t,
                            const DISCParticipantBootstrapInfo *, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "remoteUnregistered");
}
// The last number is the accepted argument, which tells the EDP how it had answered the offer. If
// edp1 refused participant 4, the event is "edp1:remoteDeleted:4:0".
inline void edpRemoteDeleted(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid *guid,
                             int32_t accepted, const DISCParticipantBootstrapInfo *, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject)
        .add("edp", h->base._index,
             "remoteDeleted:" + std::to_string(guid->instanceId) + ":" + std::to_string(accepted));
}
inline void edpWriterEnabled(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                             const DISCBuiltinTopicPublicationData *, int32_t flag, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "writerEnabled:" + std::to_string(flag));
}
inline void edpWriterChanged(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                             const DISCBuiltinTopicPublicationData *, int32_t flag, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "writerChanged:" + std::to_string(flag));
}
inline void edpWriterDeleted(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid *, int32_t, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "writerDeleted");
}
inline void edpReaderEnabled(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                             const DISCBuiltinTopicSubscriptionData *, int32_t flag, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "readerEnabled:" + std::to_string(flag));
}
inline void edpReaderChanged(const EdpListener *l, DISCEndpointDiscoveryPlugin *h,
                             const DISCBuiltinTopicSubscriptionData *, int32_t flag, void *, VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "readerChanged:" + std::to_string(flag));
}
inline void edpReaderDeleted(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const MIGRtpsGuid *, int32_t, void *,
                             VRAKWorker *)
{
    stubsOf(l->pluginObject).add("edp", h->base._index, "readerDeleted");
}
// The hook, when set, decides the result and typeResolvedAnswer is not used. The event is recorded
// first and the mutex is free again when the hook runs, so the hook may itself cause further
// events without blocking on it.
inline int32_t edpTypeResolved(const EdpListener *l, DISCEndpointDiscoveryPlugin *h, const void *,
                               const MIGRtpsGuid *guid, void *, VRAKWorker *worker)
{
    StubPlugins &s = stubsOf(l->pluginObject);
    s.add("edp", h->base._index, "typeResolved");
    if (s.onTypeResolved) return s.onTypeResolved(h, *guid, worker);
    return s.typeResolvedAnswer;
}

inline EdpListener stubEdpListener(StubPlugins *stubs)
{
    return EdpListener{
        .compareCookieValues = stubCompare,
        .getBuiltinEndpoints = edpBuiltin,
        .onAfterLocalParticipantEnabled = edpLocalEnabled,
        .onBeforeLocalParticipantDeleted = edpBeforeDeleted,
        .onAfterRemoteParticipantEnabled = edpRemoteEnabled,
        .onBeforeRemoteParticipantUnregistered = edpUnregistered,
        .onBeforeRemoteParticipantDeleted = edpRemoteDeleted,
        .onAfterLocalWriterEnabled = edpWriterEnabled,
        .onAfterLocalWriterChanged = edpWriterChanged,
        .onAfterLocalWriterDeleted = edpWriterDeleted,
        .onAfterLocalReaderEnabled = edpReaderEnabled,
        .onAfterLocalReaderChanged = edpReaderChanged,
        .onAfterLocalReaderDeleted = edpReaderDeleted,
        .onAfterRemoteEndpointTypeResolved = edpTypeResolved,
        .pluginObject = stubs,
    };
}

/* ---- The fixture ---- */

class PluginManagerTest : public PsServiceTest {
protected:
    // Prepares what a manager needs but does not create one, so a test can still change property_
    // or the stubs before it calls newManager. The base SetUp comes first because the participant,
    // database and worker used below come from it.
    void SetUp() override
    {
        PsServiceTest::SetUp();
        DISCLog_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL | ORX_LOG_BIT_REMOTE;
        DISCLog_g_submoduleMask = 0xFFFFFFFFu;
        adjustServiceProperty(description_.property);
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipant_setService(participant_, &PRES_PS_SERVICE_FUNCTION_TABLE, worker_), 1);
        // Tests that write records directly pass this same area, so they and the manager's tables
        // are protected by one lock.
        tableEa_ =
            VRAKDatabase_createExclusiveAreaEx(database_, DISC_PLUGIN_MANAGER_TABLE_EA_LEVEL, "disc tables", worker_);
        ASSERT_NE(tableEa_, nullptr);
        DISCPluginManagerProperty_initialize(&property_);
        pdpListener_ = stubPdpListener(&stubs_);
        edpListener_ = stubEdpListener(&stubs_);
        memset(storage_, 0, sizeof(storage_));
    }

    // Goes backwards through SetUp: the manager, then the area its tables use, then the base
    // fixture. It also runs after a failed assertion in SetUp, when manager_ or tableEa_ can still
    // be null, hence the checks here and in dropManager.
    void TearDown() override
    {
        dropManager();
        if (tableEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
        PsServiceTest::TearDown();
    }

    /* Called before the service is created. */
    virtual void adjustServiceProperty(PRESPsServiceProperty &) {}

    // Set property_ before this call; once a manager exists, a test changes the manager's own
    // _property instead. The result is null on failure. Since manager_ is overwritten, drop an
    // existing manager before making another.
    DISCPluginManager *newManager()
    {
        manager_ = DISCPluginManager_new(participant_, database_, tableEa_, nullptr, &property_, worker_);
        return manager_;
    }

    /* Shuts the manager down (once), lets the database reclaim its records
     * and deletes it. */
    void dropManager()
    {
        // Turns a second call into a no-op, so a test can drop the manager itself and TearDown can
        // still call this.
        if (manager_ == nullptr) return;
        // The participant still pointing at this manager's listener is taken as the sign that it
        // has not been shut down. A test that did so itself therefore gets no second shutdown.
        if (participant_->localParticipantConfigListener == &manager_->_participantConfigListener) {
            (void)DISCPluginManager_shutdown(manager_, worker_);
        }
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_EQ(DISCPluginManager_delete(manager_, worker_), 1);
        manager_ = nullptr;
        /* The removed tables finish once their cursors are gone (at
         * delete): only then may their area go. */
        int32_t finished = 0;
        // Stops once the database reports that it is finished. The limit of 100 passes keeps a
        // table that is not released from hanging the test run.
        for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
    }

    // Can be called repeatedly with the same listener and storage; the new plug-in is known by its
    // index, 0 for the first PDP and 1 for the second. EDPs are numbered separately, again from 0.
    DISCParticipantDiscoveryPlugin *registerPdp()
    {
        return DISCPluginManager_registerParticipantDiscoveryPlugin(manager_, &pdpListener_, storage_, worker_);
    }
    DISCEndpointDiscoveryPlugin *registerEdp()
    {
        return DISCPluginManager_registerEndpointDiscoveryPlugin(manager_, &edpListener_, storage_, worker_);
    }

    // Reads the pointer from the participant, not from the manager, so tests enter through the
    // listener the participant itself holds. It is the manager's only while the manager is
    // installed there.
    const PRESLocalParticipantConfigListener *participantListener() const
    {
        return participant_->localParticipantConfigListener;
    }

    // Only the instance id varies, so it identifies the participant in events and logs:
    // remoteGuid(4) is the 4 in "remoteDeleted:4:1" and the last part of
    // 0x0A0B0C0D,0x00000007,0x00000004.
    static MIGRtpsGuid remoteGuid(uint32_t instance) { return MIGRtpsGuid{0x0A0B0C0Du, 7u, instance, 0x000001C1u}; }

    /* Writes a remote participant record as the participant discovery
     * services leave it, asserted by the PDPs in pdps. */
    bool assertRemoteParticipant(const MIGRtpsGuid &guid, std::initializer_list<int32_t> pdps, int32_t edpEnabled = 1,
                                 int32_t pendingAuthentication = 0, VRAKWorker *worker = nullptr)
    {
        // Cursors are kept per worker, so a caller on another thread must pass that thread's own
        // worker.
        if (worker == nullptr) worker = worker_;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(
                DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2), &cursor, nullptr,
                worker)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKWeakReference self = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        // Finds the record of guid or creates it, and opens its area for writing. On null there is
        // no area to finish, but the cursor was started and still has to be finished, so there is
        // no early return here.
        auto *rw = static_cast<DISCRemoteParticipantRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &exists, &reference, &guid, &self, tableEa_));
        if (rw != nullptr) {
            // Flags and count must agree. With {1}, assertedByPdp[1] becomes 1 and the count goes
            // up by one; with {} a new record has no asserting PDP. The count is added to, not
            // set, so name a PDP once and call this once per record.
            for (int32_t i : pdps) {
                rw->assertedByPdp[i] = 1;
                ++rw->assertingPdpCount;
            }
            rw->endpointDiscoveryEnabled = edpEnabled;
            rw->pendingAuthentication = pendingAuthentication;
            rw->participantData.key = guid;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return rw != nullptr;
    }

    /* Runs fn on the record of guid with its area open; false without it. */
    template <typename Fn>
    bool withRemoteParticipant(const MIGRtpsGuid &guid, Fn fn)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(
                DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2), &cursor, nullptr,
                worker_)) {
            return false;
        }
        // Looks the key up without creating it, unlike assertRemoteParticipant, so asking about an
        // unknown participant leaves no record behind.
        bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) != 0;
        if (found) {
            auto *rw = static_cast<DISCRemoteParticipantRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
            found = rw != nullptr;
            if (found) {
                // The record is open for writing while fn runs. fn may change it through rw but
                // must not keep the pointer, because the area is finished right after.
                fn(rw);
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
        return found;
    }

    // An empty fn turns the lookup into an existence test. It goes through worker_, so call it
    // from the test's main thread.
    bool remoteParticipantKnown(const MIGRtpsGuid &guid)
    {
        return withRemoteParticipant(guid, [](DISCRemoteParticipantRW *) {});
    }

    // Counts the buffers now taken from the manager's pool of cookie-asserted entities; comparing
    // it before and after a step shows whether they were given back. It needs a live manager, as
    // manager_ is not checked.
    int32_t nodesInUse()
    {
        VRAKFastBufferPoolInfo info;
        memset(&info, 0, sizeof(info));
        VRAKFastBufferPool_getInfo(manager_->_cookieAssertedEntitiesPool, &info);
        return info.buffersInUse;
    }

    VRAKExclusiveArea *tableEa_ = nullptr;
    DISCPluginManagerProperty property_;
    DISCPluginManager *manager_ = nullptr;
    StubPlugins stubs_;
    PdpListener pdpListener_;
    EdpListener edpListener_;
    unsigned char storage_[DISC_PLUGIN_LISTENER_STORAGE_SIZE];
};

} // namespace

#endif /* tests_disc_pluggable_PluginManagerFixture_h */
