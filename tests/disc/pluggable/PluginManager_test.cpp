/* The plug-in manager's lifecycle and registrations. */
#include <gtest/gtest.h>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/pluggable/EndpointKind.h"
#include "PluginManagerFixture.h"
#include "support/AllocFailureWalk.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"

namespace {

TEST_F(PluginManagerTest, NewInstallsTheParticipantListenerAndShutdownWithdrawsIt)
{
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    EXPECT_EQ(participantListener(), &manager_->_participantConfigListener);
    for (int c = 0; c < DISC_PLUGIN_MANAGER_CURSOR_COUNT; ++c) {
        EXPECT_NE(DISCPluginManager_getCursor(manager_, static_cast<DISCPluginManagerCursor>(c)), nullptr) << c;
    }
    /* No plug-in of either kind: no endpoint listener in the service. */
    EXPECT_EQ(PRESPsService_getEndpointConfigListener(service_), nullptr);
    EXPECT_EQ(manager_->_participantDiscoverySampleSignatureMask, 1u);
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(participantListener(), nullptr);
}

TEST_F(PluginManagerTest, SignatureSwitchAddsBitsOneAndTwo)
{
    property_.participantDiscoverySignatureSwitch = 1;
    ASSERT_NE(newManager(), nullptr);
    EXPECT_EQ(manager_->_participantDiscoverySampleSignatureMask, 7u);
    EXPECT_EQ(manager_->_secureParticipantDiscoveryEnabled, 0);
}

/* With authentication the manager installs its serializer in the
 * participant and computes the discovery security settings from the
 * participant; shutdown withdraws the serializer. */
struct SecurityCase {
    int32_t signatureSwitch;
    const char *identityClass; /* null, or the identity token's class */
    int32_t signaturesDisabled;
    uint32_t mask;
    int32_t secureDiscovery;
};

class PluginManagerSecurity : public PluginManagerTest, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(PluginManagerSecurity, AuthenticationInstallsTheSerializerAndSetsTheMask)
{
    const SecurityCase &c = GetParam();
    participant_->property.securityPluginsLoaded = 1;
    participant_->property.identityToken.classId = const_cast<char *>(c.identityClass);
    participant_->disableSignatureValidation = c.signaturesDisabled;
    property_.participantDiscoverySignatureSwitch = c.signatureSwitch;
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    EXPECT_NE(participant_->builtinTopicDataSerializer, nullptr);
    EXPECT_EQ(manager_->_participantDiscoverySampleSignatureMask, c.mask);
    EXPECT_EQ(manager_->_secureParticipantDiscoveryEnabled, c.secureDiscovery);
    EXPECT_EQ(manager_->_receivedDiscoveryProtectionEnabled, 1);
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(participant_->builtinTopicDataSerializer, nullptr);
    participant_->property.securityPluginsLoaded = 0;
    participant_->property.identityToken.classId = nullptr;
    participant_->disableSignatureValidation = 0;
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginManagerSecurity,
                         ::testing::Values(SecurityCase{0, "DDS:Auth:PKI-DH:1.0", 0, 3u, 1},
                                           SecurityCase{1, "DDS:Auth:PKI-DH:1.0", 0, 7u, 1},
                                           SecurityCase{0, "DDS:Auth:PSK:1.0", 0, 3u, 0},
                                           SecurityCase{0, nullptr, 0, 3u, 0},
                                           SecurityCase{1, "DDS:Auth:PKI-DH:1.0", 1, 0u, 1}));

TEST_F(PluginManagerTest, WithoutAuthenticationNoSerializerIsInstalled)
{
    participant_->disableSignatureValidation = 1;
    ASSERT_NE(newManager(), nullptr);
    EXPECT_EQ(participant_->builtinTopicDataSerializer, nullptr);
    EXPECT_EQ(manager_->_participantDiscoverySampleSignatureMask, 0u);
    EXPECT_EQ(manager_->_receivedDiscoveryProtectionEnabled, 0);
    participant_->disableSignatureValidation = 0;
}

TEST_F(PluginManagerTest, TableAreaAtOrAboveTheParticipantsIsRefused)
{
    VRAKExclusiveArea *high = VRAKDatabase_createExclusiveAreaEx(database_, 50, "too high", worker_);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(DISCPluginManager_new(participant_, database_, high, nullptr, &property_, worker_), nullptr);
    EXPECT_TRUE(logtest::logged("tableEa")) << logtest::allLogged();
    EXPECT_EQ(participantListener(), nullptr);
    VRAKDatabase_destroyExclusiveArea(database_, high);
}

TEST_F(PluginManagerTest, EightOfEachRegisterAndTheNinthIsRefused)
{
    ASSERT_NE(newManager(), nullptr);
    for (int32_t i = 0; i < DISC_PLUGIN_MANAGER_MAX_PLUGINS; ++i) {
        stubs_.mask = 1u << i;
        DISCParticipantDiscoveryPlugin *pdp = registerPdp();
        ASSERT_NE(pdp, nullptr) << i << logtest::allLogged();
        EXPECT_EQ(pdp->base._index, i);
        stubs_.mask = 0x100u << i;
        DISCEndpointDiscoveryPlugin *edp = registerEdp();
        ASSERT_NE(edp, nullptr) << i << logtest::allLogged();
        EXPECT_EQ(edp->base._index, i);
    }
    EXPECT_EQ(manager_->_builtinEndpointMask, 0xFFFFu);
    stubs_.mask = 0x10000u;
    EXPECT_EQ(registerPdp(), nullptr);
    EXPECT_TRUE(logtest::logged("_numPdpPlugins exceeded maximum count 8")) << logtest::allLogged();
    EXPECT_EQ(registerEdp(), nullptr);
    EXPECT_TRUE(logtest::logged("_numEdpPlugins exceeded maximum count 8")) << logtest::allLogged();
    EXPECT_EQ(manager_->_builtinEndpointMask, 0xFFFFu) << "a refused plug-in adds no builtin endpoint";
    EXPECT_EQ(DISCPluginManager_getNumberOfEndpointPlugins(manager_), 8);
    EXPECT_EQ(manager_->_endpointConfigListener.count, 8);
    /* The service holds the endpoint listener from the first EDP on. */
    EXPECT_EQ(PRESPsService_getEndpointConfigListener(service_), &manager_->_endpointConfigListener.parent);
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1);
    EXPECT_EQ(PRESPsService_getEndpointConfigListener(service_), nullptr);
}

/* An endpoint plug-in whose listener cannot be installed in the service
 * leaves no slot behind: later events never reach its (released) record. */
TEST_F(PluginManagerTest, FailedEndpointRegistrationLeavesNoSlot)
{
    ASSERT_NE(newManager(), nullptr);
    ASSERT_EQ(PRESParticipant_setService(participant_, nullptr, worker_), 1);
    stubs_.mask = 0x40u;
    EXPECT_EQ(registerEdp(), nullptr);
    EXPECT_TRUE(logtest::logged("!set local endpoint config listener")) << logtest::allLogged();
    EXPECT_EQ(DISCPluginManager_getNumberOfEndpointPlugins(manager_), 0);
    EXPECT_EQ(manager_->_builtinEndpointMask, 0u);
    EXPECT_EQ(manager_->_endpointConfigListener.count, 0);
    ASSERT_EQ(PRESParticipant_setService(participant_, &PRES_PS_SERVICE_FUNCTION_TABLE, worker_), 1);
    DISCEndpointDiscoveryPlugin *edp = registerEdp();
    ASSERT_NE(edp, nullptr);
    EXPECT_EQ(edp->base._index, 0) << "the withdrawn slot is taken again";
    stubs_.take();
    participantListener()->onBeforeLocalParticipantShutdown(participantListener(), &participant_->guid, worker_);
    EXPECT_EQ(stubs_.take(), std::vector<std::string>{"edp0:beforeDeleted"});
}

TEST_F(PluginManagerTest, DisabledManagerRefusesAndShutdownTellsThePluginsOnce)
{
    ASSERT_NE(newManager(), nullptr);
    ASSERT_NE(registerPdp(), nullptr);
    ASSERT_NE(registerEdp(), nullptr);
    stubs_.take();
    participantListener()->onBeforeLocalParticipantShutdown(participantListener(), &participant_->guid, worker_);
    EXPECT_EQ(stubs_.take(), (std::vector<std::string>{"pdp0:beforeDeleted", "edp0:beforeDeleted"}));
    EXPECT_EQ(registerPdp(), nullptr);
    EXPECT_EQ(registerEdp(), nullptr);
    EXPECT_TRUE(logtest::logged("Plugin manager already disabled, call has no effect")) << logtest::allLogged();
    EXPECT_EQ(DISCPluginManager_getPdpListener(manager_, 0), nullptr);
    EXPECT_EQ(DISCPluginManager_setPdpListenerStorage(manager_, storage_, 0), 0);
    EXPECT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, 0, nullptr, nullptr, worker_), 0);
    /* Events other than the deletion do nothing. */
    participantListener()->onAfterLocalParticipantEnabled(participantListener(), &participant_->guid,
                                                          &participant_->property, worker_);
    EXPECT_TRUE(stubs_.take().empty());
    /* The after-deletion event still reaches the PDPs. */
    participantListener()->onAfterLocalParticipantShutdown(participantListener(), &participant_->guid, worker_);
    EXPECT_EQ(stubs_.take(), std::vector<std::string>{"pdp0:afterDeleted"});
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1);
    EXPECT_TRUE(stubs_.take().empty()) << "shutdown does not tell the plug-ins again";
    logtest::clearCaptured();
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 0);
    EXPECT_TRUE(logtest::logged("!start DISC_RemoteParticipants")) << logtest::allLogged();
}

/* A table that shutdown cannot remove is reported, and the tables after
 * it still go: the call fails without leaving them to the database. */
TEST_F(PluginManagerTest, ShutdownRemovesTheTablesAfterOneItCannotRemove)
{
    ASSERT_NE(newManager(), nullptr);
    const DISCPluginManagerCursor later[] = {DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER,
                                             DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER,
                                             DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE};
    /* A cursor of a table starts while the table is not removed. */
    auto present = [&](DISCPluginManagerCursor which) {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(manager_->_cursors[which], &cursor, nullptr, worker_))
            return false;
        VRAKCursor_finish(cursor);
        return true;
    };
    for (DISCPluginManagerCursor which : later) ASSERT_TRUE(present(which)) << which;
    /* The first table goes behind the manager's back: its cursor cannot
     * start any more. */
    ASSERT_EQ(VRAKDatabase_removeTable(database_, &manager_->_tables[0], worker_), 1);
    logtest::clearCaptured();
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 0);
    EXPECT_TRUE(logtest::logged("!start DISC_RemoteParticipants")) << logtest::allLogged();
    for (DISCPluginManagerCursor which : later) EXPECT_FALSE(present(which)) << which;
}

/* A shutdown called with an area held above the participant's cannot take
 * the manager's listeners back from the participant and its service: it
 * fails, and delete, called outside that area, withdraws them before the
 * manager is freed, so neither holder is left pointing at freed memory.
 * Should delete fail too, the manager stays allocated (logged). */
TEST_F(PluginManagerTest, ListenersShutdownCannotWithdrawAreWithdrawnByDeleteBeforeTheManagerIsFreed)
{
    ASSERT_NE(newManager(), nullptr) << logtest::allLogged();
    ASSERT_NE(registerEdp(), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESPsService_getEndpointConfigListener(service_), &manager_->_endpointConfigListener.parent);
    VRAKExclusiveArea *high = VRAKDatabase_createExclusiveAreaEx(database_, 50, "above the participant", worker_);
    ASSERT_NE(high, nullptr);
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, high));
    logtest::clearCaptured();
    EXPECT_EQ(DISCPluginManager_shutdown(manager_, worker_), 0);
    EXPECT_TRUE(logtest::logged("withdraw the participant configuration listener")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("withdraw the endpoint configuration listener")) << logtest::allLogged();
    EXPECT_EQ(participantListener(), &manager_->_participantConfigListener) << "still held";

    /* Still inside the area: delete cannot withdraw them either and keeps
     * the manager. */
    EXPECT_EQ(DISCPluginManager_delete(manager_, worker_), 1);
    EXPECT_TRUE(logtest::logged("still holds its listeners, so it is left allocated")) << logtest::allLogged();
    EXPECT_EQ(participantListener(), &manager_->_participantConfigListener);
    (void)VRAKWorker_leaveExclusiveArea(worker_, nullptr, high);
    VRAKDatabase_destroyExclusiveArea(database_, high);

    /* Outside it, delete withdraws both and frees the manager; the tables
     * shutdown could not lock go as the database's owner removes them. */
    VRAKWeakReference tables[4];
    memcpy(tables, manager_->_tables, sizeof(tables));
    EXPECT_EQ(DISCPluginManager_delete(manager_, worker_), 1);
    for (const VRAKWeakReference &table : tables) (void)VRAKDatabase_removeTable(database_, &table, worker_);
    manager_ = nullptr;
    EXPECT_EQ(participantListener(), nullptr);
    EXPECT_EQ(PRESPsService_getEndpointConfigListener(service_), nullptr);
    int32_t finished = 0;
    for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
}

TEST_F(PluginManagerTest, NullManagerShutsDownAndDeletes)
{
    EXPECT_EQ(DISCPluginManager_shutdown(nullptr, worker_), 1);
    EXPECT_EQ(DISCPluginManager_delete(nullptr, worker_), 1);
}

TEST_F(PluginManagerTest, PdpListenerAccessorsCheckTheIndex)
{
    ASSERT_NE(newManager(), nullptr);
    ASSERT_NE(registerPdp(), nullptr);
    EXPECT_EQ(DISCPluginManager_getPdpListener(manager_, 0), &pdpListener_);
    for (int32_t bad : {-1, 1}) {
        logtest::clearCaptured();
        EXPECT_EQ(DISCPluginManager_getPdpListener(manager_, bad), nullptr);
        EXPECT_TRUE(logtest::logged("plugin because the index " + std::to_string(bad) + " is not within 1"))
            << logtest::allLogged();
        EXPECT_EQ(DISCPluginManager_setPdpListenerStorage(manager_, storage_, bad), 0);
    }
    unsigned char replaced[DISC_PLUGIN_LISTENER_STORAGE_SIZE];
    memset(replaced, 0x5A, sizeof(replaced));
    EXPECT_EQ(DISCPluginManager_setPdpListenerStorage(manager_, replaced, 0), 1);
    EXPECT_EQ(memcmp(manager_->_pdpPlugins[0].base._listenerStorage.bytes, replaced, sizeof(replaced)), 0);
}

int32_t convertOne(void *, const void *, VRAKWorker *) { return 1; }
int32_t convertTwo(void *, const void *, VRAKWorker *) { return 2; }

TEST_F(PluginManagerTest, BuiltinTopicRegistrationKeepsTheFirstAndRefusesABadIndex)
{
    ASSERT_NE(newManager(), nullptr);
    auto *first = reinterpret_cast<PRESPsReader *>(0x1000);
    auto *second = reinterpret_cast<PRESPsReader *>(0x2000);
    EXPECT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_WRITER, first, convertOne, worker_),
              1);
    EXPECT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_WRITER, second, convertTwo, worker_),
              1);
    EXPECT_TRUE(logtest::logged("builtin topic already registered")) << logtest::allLogged();
    EXPECT_EQ(manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_WRITER], first);
    EXPECT_EQ(manager_->_builtinTopicConverters[DISC_ENDPOINT_KIND_WRITER], convertOne);
    for (int32_t bad : {-1, DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT}) {
        EXPECT_EQ(DISCPluginManager_registerBuiltinTopic(manager_, bad, second, convertTwo, worker_), 0) << bad;
    }
}

/* Withdrawing takes out only the reader registered at the index, which
 * may then be registered anew. */
TEST_F(PluginManagerTest, BuiltinTopicWithdrawnOnlyByItsReader)
{
    ASSERT_NE(newManager(), nullptr);
    auto *first = reinterpret_cast<PRESPsReader *>(0x1000);
    auto *second = reinterpret_cast<PRESPsReader *>(0x2000);
    ASSERT_EQ(
        DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, first, convertOne, worker_),
        1);
    EXPECT_EQ(DISCPluginManager_unregisterBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, second, worker_), 1);
    EXPECT_EQ(manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_PARTICIPANT], first);
    EXPECT_EQ(DISCPluginManager_unregisterBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, first, worker_), 1);
    EXPECT_EQ(manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_PARTICIPANT], nullptr);
    /* The converter stays for a discovery thread that read the reader
     * before; the next registration replaces it. */
    ASSERT_EQ(
        DISCPluginManager_registerBuiltinTopic(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, second, convertTwo, worker_),
        1);
    EXPECT_EQ(manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_PARTICIPANT], second);
    DISCBuiltinTopicConverter converter = nullptr;
    EXPECT_EQ(DISCPluginManager_builtinTopicReader(manager_, DISC_ENDPOINT_KIND_PARTICIPANT, &converter), second);
    EXPECT_EQ(converter, convertTwo);
    for (int32_t bad : {-1, DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT}) {
        EXPECT_EQ(DISCPluginManager_unregisterBuiltinTopic(manager_, bad, second, worker_), 0) << bad;
    }
    manager_->_builtinTopicReaders[DISC_ENDPOINT_KIND_PARTICIPANT] = nullptr;
}

TEST_F(PluginManagerTest, ForwarderServesOnlyTheParticipantTopicsOfTheBuiltinChannel)
{
    PRESParticipantParameter parameter;
    DISCPluginManager_fillLocalParticipantParameter(&parameter, &participant_->property);
    PRESRtpsContext context;
    memset(&context, 0, sizeof(context));
    uint32_t length = 0;
    EXPECT_EQ(DISCPluginManager_transformSampleToCdr("DISCParticipant", 1, &participant_->guid, &length, nullptr,
                                                     &parameter, 1, &context),
              1)
        << logtest::allLogged();
    EXPECT_GT(length, 0u);
    EXPECT_EQ(DISCPluginManager_transformSampleToCdr("Other", 1, &participant_->guid, &length, nullptr, &parameter, 1,
                                                     &context),
              0);
    EXPECT_TRUE(logtest::logged("unexpected channel topic name")) << logtest::allLogged();
    EXPECT_EQ(DISCPluginManager_transformSampleToCdr("DISCParticipant", 2, &participant_->guid, &length, nullptr,
                                                     &parameter, 1, &context),
              0);
    EXPECT_TRUE(logtest::logged("unexpected service-id")) << logtest::allLogged();
}

struct KindCase {
    uint32_t objectId;
    DISCEntityKind kind;
    int32_t builtin;
};

class EntityKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EntityKinds, OneClassificationByTheLowSixBits)
{
    const KindCase &c = GetParam();
    EXPECT_EQ(DISCEntityKind_ofObjectId(c.objectId), c.kind);
    EXPECT_EQ(DISCEntityKind_isBuiltinObjectId(c.objectId), c.builtin);
}

INSTANTIATE_TEST_SUITE_P(
    PluginManager, EntityKinds,
    ::testing::Values(
        KindCase{0x00000102u, DISC_ENTITY_KIND_WRITER, 0}, KindCase{0x00000103u, DISC_ENTITY_KIND_WRITER, 0},
        KindCase{0x0000010Cu, DISC_ENTITY_KIND_WRITER, 0}, KindCase{0x00000142u, DISC_ENTITY_KIND_WRITER, 0},
        KindCase{0x00000104u, DISC_ENTITY_KIND_READER, 0}, KindCase{0x00000107u, DISC_ENTITY_KIND_READER, 0},
        KindCase{0x0000010Du, DISC_ENTITY_KIND_READER, 0}, KindCase{0x0000013Cu, DISC_ENTITY_KIND_READER, 0},
        KindCase{0x0000013Du, DISC_ENTITY_KIND_READER, 0}, KindCase{0x00000147u, DISC_ENTITY_KIND_READER, 0},
        KindCase{0x000001C1u, DISC_ENTITY_KIND_OTHER, 1}, KindCase{0x000003C2u, DISC_ENTITY_KIND_WRITER, 1},
        KindCase{0x00000105u, DISC_ENTITY_KIND_OTHER, 0}));


/* Every allocation of the manager's creation may fail: the creation then
 * returns null with nothing left behind (no listener in the participant,
 * no table, no block), and a creation that succeeds is deleted whole. */
TEST_F(PluginManagerTest, EveryFailedAllocationOfTheCreationLeavesNothingBehind)
{
    const auto reclaim = [this] {
        int32_t finished = 0;
        for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database_, &finished, worker_);
    };
    const allocwalk::Result r = allocwalk::walk([&] {
        if (newManager() == nullptr) {
            EXPECT_EQ(participantListener(), nullptr);
            reclaim();
            return false;
        }
        dropManager();
        reclaim();
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 0);
}

} // namespace
