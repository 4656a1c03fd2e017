/* The manager's tables: cookies, remote participant records, resuming
 * endpoint discovery and the reauthentication flag. */
#include <gtest/gtest.h>

#include <set>

#include "disc/pluggable/EndpointKind.h"
#include "PluginManagerFixture.h"

namespace {

class RemoteRecordTest : public PluginManagerTest {
protected:
    /* A new manager with a cookie of one plug-in that holds one node. */
    void makeCookieHoldingANode()
    {
        ASSERT_NE(newManager(), nullptr);
        DISCParticipantDiscoveryPlugin *pdp = registerPdp();
        ASSERT_NE(pdp, nullptr);
        DISCCookieHandle cookie;
        unsigned char value[DISC_COOKIE_VALUE_SIZE] = {7};
        VRAKCursorPerWorker *cursor = DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE);
        ASSERT_EQ(DISCPluginManager_assertCookie(manager_, nullptr, &cookie, cursor, &pdp->base, value, worker_), 1);
        const VRAKWeakReference entity = {reinterpret_cast<VRAKWeakReferenceManager *>(0x10), 3, 1};
        ASSERT_EQ(
            DISCPluginManager_addToCookie(manager_, nullptr, nullptr, cursor, &pdp->base, &cookie, 0, &entity, worker_),
            1);
        ASSERT_EQ(nodesInUse(), 1);
    }
};

class CookieTest : public PluginManagerTest {
protected:
    void SetUp() override
    {
        PluginManagerTest::SetUp();
        ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
        first_ = registerPdp();
        second_ = registerPdp();
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
        cursor_ = DISCPluginManager_getCursor(manager_, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE);
        memset(value_, 0, sizeof(value_));
        value_[0] = 0x11;
    }

    bool assertCookie(DISCCookieHandle *cookie, const DISCParticipantDiscoveryPlugin *plugin,
                      const unsigned char *value)
    {
        return DISCPluginManager_assertCookie(manager_, nullptr, cookie, cursor_, &plugin->base, value, worker_) != 0;
    }

    bool add(const DISCCookieHandle &cookie, const DISCParticipantDiscoveryPlugin *plugin, int32_t list, uint32_t slot,
             DISCCookieAssertedEntity **node = nullptr)
    {
        const VRAKWeakReference entity = {reinterpret_cast<VRAKWeakReferenceManager *>(0x10), slot, 1};
        return DISCPluginManager_addToCookie(manager_, nullptr, node, cursor_, &plugin->base, &cookie, list, &entity,
                                             worker_) != 0;
    }

    /* The entity slots listed in the cookie's list, front first. */
    std::vector<uint32_t> listed(const DISCCookieHandle &cookie, int32_t list)
    {
        std::vector<uint32_t> out;
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(cursor_, &c, nullptr, worker_)) return out;
        if (VRAKCursor_gotoWeakReference(c, nullptr, &cookie._cookie)) {
            auto *rw = static_cast<DISCCookieRW *>(VRAKCursor_modifyReadWriteAreaSafe(c, nullptr));
            if (rw != nullptr) {
                for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->lists[list]); n != nullptr;
                     n = VRAKInlineListNode_getNext(n)) {
                    out.push_back(reinterpret_cast<DISCCookieAssertedEntity *>(n)->entity.slot);
                }
                VRAKCursor_finishReadWriteArea(c);
            }
        }
        VRAKCursor_finish(c);
        return out;
    }

    DISCParticipantDiscoveryPlugin *first_ = nullptr;
    DISCParticipantDiscoveryPlugin *second_ = nullptr;
    VRAKCursorPerWorker *cursor_ = nullptr;
    unsigned char value_[DISC_COOKIE_VALUE_SIZE];
};

TEST_F(CookieTest, TheSameValueAssertedTwiceIsOneEntryThatKeepsItsNodes)
{
    DISCCookieHandle cookie, again, other;
    ASSERT_TRUE(assertCookie(&cookie, first_, value_)) << logtest::allLogged();
    ASSERT_TRUE(add(cookie, first_, DISC_ENDPOINT_KIND_PARTICIPANT, 1));
    ASSERT_TRUE(add(cookie, first_, DISC_ENDPOINT_KIND_PARTICIPANT, 2));
    ASSERT_TRUE(assertCookie(&again, first_, value_));
    EXPECT_EQ(VRAKWeakReference_compare(&cookie._cookie, &again._cookie), 0);
    EXPECT_EQ(listed(again, DISC_ENDPOINT_KIND_PARTICIPANT), (std::vector<uint32_t>{2, 1}));
    /* Another plug-in asserting the same value gets its own entry. */
    ASSERT_TRUE(assertCookie(&other, second_, value_));
    EXPECT_NE(VRAKWeakReference_compare(&cookie._cookie, &other._cookie), 0);
    EXPECT_TRUE(listed(other, DISC_ENDPOINT_KIND_PARTICIPANT).empty());
}

TEST_F(CookieTest, AddToCookieRefusesAnotherPluginsHandleAndAListOutOfRange)
{
    DISCCookieHandle cookie;
    ASSERT_TRUE(assertCookie(&cookie, first_, value_));
    const int32_t before = nodesInUse();
    DISCCookieAssertedEntity *node = reinterpret_cast<DISCCookieAssertedEntity *>(0x1);
    EXPECT_FALSE(add(cookie, second_, DISC_ENDPOINT_KIND_WRITER, 1, &node));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(logtest::logged("bad parameter cookieHandle->_plugin")) << logtest::allLogged();
    for (int32_t bad : {-1, DISC_COOKIE_LIST_COUNT}) {
        EXPECT_FALSE(add(cookie, first_, bad, 1)) << bad;
    }
    EXPECT_EQ(nodesInUse(), before) << "a refused node is not kept";
    EXPECT_TRUE(add(cookie, first_, DISC_ENDPOINT_KIND_READER, 9, &node));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->entity.slot, 9u);
    EXPECT_EQ(listed(cookie, DISC_ENDPOINT_KIND_READER), std::vector<uint32_t>{9});
    EXPECT_TRUE(listed(cookie, DISC_ENDPOINT_KIND_WRITER).empty());
}

/* Removal by handle or by value gives every node back exactly once, also
 * when the database reclaims the record later. */
TEST_F(CookieTest, RemovalReturnsEveryNodeOnce)
{
    for (bool byValue : {false, true}) {
        DISCCookieHandle cookie;
        ASSERT_TRUE(assertCookie(&cookie, first_, value_));
        const int32_t before = nodesInUse();
        for (int32_t list = 0; list < 3; ++list) {
            for (uint32_t slot = 1; slot <= 3; ++slot) ASSERT_TRUE(add(cookie, first_, list, slot));
        }
        EXPECT_EQ(nodesInUse(), before + 9);
        const int32_t removed =
            byValue ? DISCPluginManager_removeCookieByValue(manager_, nullptr, cursor_, &first_->base, value_, worker_)
                    : DISCPluginManager_removeCookie(manager_, nullptr, cursor_, &first_->base, &cookie, worker_);
        EXPECT_EQ(removed, 1) << byValue << logtest::allLogged();
        EXPECT_EQ(nodesInUse(), before) << byValue;
        for (int i = 0; i < 4; ++i) cleanup();
        EXPECT_EQ(nodesInUse(), before) << "the finalizer finds the lists empty";
        /* Gone already: both removals still succeed; adding fails. */
        EXPECT_EQ(DISCPluginManager_removeCookie(manager_, nullptr, cursor_, &first_->base, &cookie, worker_), 1);
        EXPECT_EQ(DISCPluginManager_removeCookieByValue(manager_, nullptr, cursor_, &first_->base, value_, worker_), 1);
        logtest::clearCaptured();
        EXPECT_FALSE(add(cookie, first_, 0, 1));
        EXPECT_TRUE(logtest::logged("!goto WR DISC_Cookies")) << logtest::allLogged();
        EXPECT_EQ(nodesInUse(), before);
    }
}

TEST_F(CookieTest, RemovalChecksTheOwnerAndWorksOnADisabledManager)
{
    DISCCookieHandle cookie;
    ASSERT_TRUE(assertCookie(&cookie, first_, value_));
    ASSERT_TRUE(add(cookie, first_, 0, 1));
    EXPECT_EQ(DISCPluginManager_removeCookie(manager_, nullptr, cursor_, &second_->base, &cookie, worker_), 0);
    EXPECT_EQ(listed(cookie, 0), std::vector<uint32_t>{1}) << "a refused removal leaves the cookie";
    participantListener()->onBeforeLocalParticipantShutdown(participantListener(), &participant_->guid, worker_);
    DISCCookieHandle refused;
    int32_t reason = 0;
    EXPECT_EQ(DISCPluginManager_assertCookie(manager_, &reason, &refused, cursor_, &first_->base, value_, worker_), 0);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(DISCPluginManager_removeCookie(manager_, nullptr, cursor_, &first_->base, &cookie, worker_), 1);
    EXPECT_TRUE(listed(cookie, 0).empty());
}

TEST_F(RemoteRecordTest, ShutdownGivesBackWhatTheRecordsHold)
{
    ASSERT_NO_FATAL_FAILURE(makeCookieHoldingANode());
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(nodesInUse(), 0);
}

/* Managers that delete leaves allocated, kept reachable (in a plain array,
 * which no exit-time destructor empties) so that the leak checker does not
 * report the leak delete chose. */
DISCPluginManager *keptManagers[4];
int keptManagerCount = 0;

int32_t failCursorStart(const char *operation) { return strcmp(operation, "startCursor") == 0; }

/* A cookie holding a node outlives a shutdown that cannot empty it: either
 * the table's cursor cannot start, or the caller holds an area above the
 * table's, so that the table cannot be locked. The record's finalizer,
 * run by the database after delete, returns the node into the manager's
 * pool: delete must leave the manager and its pools to it. */
class PluginManagerLeftRecordTest : public RemoteRecordTest {
protected:
    void shutdownLeavesACookie(bool startFails)
    {
        ASSERT_NO_FATAL_FAILURE(makeCookieHoldingANode());
        VRAKExclusiveArea *high = nullptr;
        if (startFails) {
            VRAKTable_setFaultHookTestOnly(failCursorStart);
        } else {
            high = VRAKDatabase_createExclusiveAreaEx(database_, 50, "above the tables", worker_);
            ASSERT_NE(high, nullptr);
            ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, high));
        }
        logtest::clearCaptured();
        EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 0);
        if (startFails) {
            VRAKTable_setFaultHookTestOnly(nullptr);
        } else {
            (void)VRAKWorker_leaveExclusiveArea(worker_, nullptr, high);
            VRAKDatabase_destroyExclusiveArea(database_, high);
        }
        VRAKWeakReference tables[4];
        memcpy(tables, manager_->_tables, sizeof(tables));
        EXPECT_EQ(DISCPluginManager_delete(manager_, worker_), 1);
        EXPECT_TRUE(logtest::logged("records shutdown could not empty still hold its buffers")) << logtest::allLogged();
        if (keptManagerCount < 4) keptManagers[keptManagerCount++] = manager_;
        /* The fault gone, the database's owner removes what is left and its
         * clean-up finishes the tables, running the cookie's finalizer. */
        for (const VRAKWeakReference &table : tables) (void)VRAKDatabase_removeTable(database_, &table, worker_);
        int32_t finished = 0;
        for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
        EXPECT_EQ(nodesInUse(), 0) << "the finalizer gave the node back";
        manager_ = nullptr;
    }
};

TEST_F(PluginManagerLeftRecordTest, DeleteLeavesThePoolsToACookieWhoseCursorCannotStart)
{
    shutdownLeavesACookie(true);
}

TEST_F(PluginManagerLeftRecordTest, DeleteLeavesThePoolsToACookieWhoseTableCannotBeLocked)
{
    shutdownLeavesACookie(false);
}

TEST_F(RemoteRecordTest, ResumeEndpointDiscovery)
{
    property_.endpointDiscoveryEnabledAtStart = 0;
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    ASSERT_NE(registerPdp(), nullptr);
    ASSERT_NE(registerEdp(), nullptr);
    const MIGRtpsGuid unknown = remoteGuid(1);
    EXPECT_EQ(DISCPluginManager_resumeEndpointDiscovery(manager_, &unknown, worker_), 0);
    EXPECT_TRUE(logtest::logged("remote participant not previously asserted by plugin: 0x0A0B0C0D,0x00000007,"
                                "0x00000001,0x000001C1"))
        << logtest::allLogged();
    const MIGRtpsGuid guid = remoteGuid(2);
    ASSERT_TRUE(assertRemoteParticipant(guid, {0}, 0));
    stubs_.take();
    EXPECT_EQ(DISCPluginManager_resumeEndpointDiscovery(manager_, &guid, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(stubs_.take(), std::vector<std::string>{"edp0:remoteEnabled"});
    EXPECT_EQ(DISCPluginManager_resumeEndpointDiscovery(manager_, &guid, worker_), 1);
    EXPECT_TRUE(logtest::logged("endpoint discovery already enabled for participant")) << logtest::allLogged();
    EXPECT_TRUE(stubs_.take().empty());
    const MIGRtpsGuid ignored = remoteGuid(3);
    ASSERT_TRUE(assertRemoteParticipant(ignored, {0}, 0));
    ASSERT_TRUE(withRemoteParticipant(ignored, [](DISCRemoteParticipantRW *rw) { rw->ignored = 1; }));
    EXPECT_EQ(DISCPluginManager_resumeEndpointDiscovery(manager_, &ignored, worker_), 0);
    EXPECT_TRUE(logtest::logged("remote entity ignored by user")) << logtest::allLogged();
    EXPECT_TRUE(stubs_.take().empty());
}

TEST_F(RemoteRecordTest, ResumeSucceedsAtOnceWhenEndpointDiscoveryStartsEnabled)
{
    ASSERT_NE(newManager(), nullptr);
    const MIGRtpsGuid unknown = remoteGuid(1);
    EXPECT_EQ(DISCPluginManager_resumeEndpointDiscovery(manager_, &unknown, worker_), 1);
}

TEST_F(RemoteRecordTest, ReauthenticatingFlag)
{
    ASSERT_NE(newManager(), nullptr);
    const MIGRtpsGuid guid = remoteGuid(4);
    int32_t reason = 0;
    int32_t previous = -1;
    EXPECT_EQ(DISCPluginManager_setRemoteParticipantIsReauthenticating(manager_, &reason, &previous, 1, &guid, worker_),
              1);
    EXPECT_EQ(reason, DISC_PLUGIN_MANAGER_FAIL_REASON_GONE);
    ASSERT_TRUE(assertRemoteParticipant(guid, {}));
    /* Only the prefix counts. */
    const MIGRtpsGuid other = {guid.hostId, guid.appId, guid.instanceId, 0x00000102u};
    EXPECT_EQ(
        DISCPluginManager_setRemoteParticipantIsReauthenticating(manager_, &reason, &previous, 1, &other, worker_), 1);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(DISCPluginManager_setRemoteParticipantIsReauthenticating(manager_, &reason, &previous, 0, &guid, worker_),
              1);
    EXPECT_EQ(previous, 1);
}

TEST_F(RemoteRecordTest, CopyOfRemoteDataKeepsItsBuffersAndFollowsTheNames)
{
    property_.endpointDiscoveryEnabledAtStart = 0;
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    PRESParticipantParameter source;
    memset(&source, 0, sizeof(source));
    char name[] = "remote one";
    source.entityName.name = name;
    source.domainId = 3;
    DISCBuiltinTopicParticipantData remote;
    memset(&remote, 0, sizeof(remote));
    remote.key = remoteGuid(5);
    remote.parameter = &source;
    DISCRemoteParticipantRW rw;
    memset(&rw, 0, sizeof(rw));
    ASSERT_EQ(DISCPluginManager_updateRemoteParticipantRW(manager_, &rw, &remote), 1) << logtest::allLogged();
    ASSERT_NE(rw.participantData.parameter, nullptr);
    PRESParticipantParameter *kept = rw.participantData.parameter;
    ASSERT_NE(kept->entityName.name, nullptr);
    EXPECT_STREQ(kept->entityName.name, "remote one");
    EXPECT_EQ(kept->domainId, 3);
    source.entityName.name = nullptr;
    source.domainId = 4;
    ASSERT_EQ(DISCPluginManager_updateRemoteParticipantRW(manager_, &rw, &remote), 1) << logtest::allLogged();
    EXPECT_EQ(rw.participantData.parameter, kept) << "the buffers are reused";
    EXPECT_EQ(kept->entityName.name, nullptr) << "a name that went gives its buffer back";
    EXPECT_EQ(kept->domainId, 4);
    DISCPluginManager_releaseRemoteParticipantData(manager_, &rw);
    EXPECT_EQ(rw.participantData.parameter, nullptr);
}

} // namespace
