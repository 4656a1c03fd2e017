/* The fixture of the remote participant tests: an enabled service on a
 * participant, remote participant data with one metatraffic and one
 * default unicast locator, and queries of the remote builtin endpoints the
 * service holds. */
#ifndef tests_disc_remoteParticipant_RemoteParticipantFixture_h
#define tests_disc_remoteParticipant_RemoteParticipantFixture_h

#include <string.h>

#include <set>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "pres/PresLog.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/liveliness/InterParticipantTestProperty.h"
#include "pres/participant/Participant.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/psService/PsServiceFixture.h"
#include "support/LogFixture.h"
#include "support/LoopbackLocator.h"
#include "support/SecurityPluginStandIn.h"
#include "support/SecurityStandInFixture.h"

namespace {

/* The record the bootstrap step leaves for prefix: its announced group
 * from data. */
inline bool rbeBootstrapRecord(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix,
                               const PRESParticipantParameter &data, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    auto *rw = static_cast<PRESRemoteParticipantRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &exists, &reference, &prefix, nullptr, nullptr));
    bool ok = rw != nullptr;
    if (ok) {
        ok = PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(participant, rw, cursor, &data,
                                                                                 worker) != 0;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* Runs change(rw) on prefix's record with its RW area open; false when
 * the record or its area is missing. */
template <typename Change>
inline bool rbeModifyRecord(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker,
                            Change change)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    auto *rw = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)
                   ? static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))
                   : nullptr;
    if (rw != nullptr) {
        change(*rw);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return rw != nullptr;
}

/* The state of prefix's security record of kind
 * (PRES_REMOTE_PARTICIPANT_SECURITY_KIND_*); -1 without one. */
inline int32_t rbeSecurityState(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, uint32_t kind,
                                VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecurityCursor, &cursor, nullptr,
                                                     worker)) {
        return -1;
    }
    const PRESRemoteParticipantSecurityKey key = {prefix, kind};
    int32_t state = -1;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESRemoteParticipantSecurityRW rw{};
        if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) state = rw.state;
    }
    VRAKCursor_finish(cursor);
    return state;
}

/* Whether a record of prefix is in the table of perWorker (false without
 * the table). */
inline bool rbeRecordExists(VRAKCursorPerWorker *perWorker, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        return false;
    }
    const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) != 0;
    VRAKCursor_finish(cursor);
    return found;
}

/* Every builtin endpoint this component asserts. */
const uint32_t RBE_TEST_ALL_OIDS[] = {0x00020082u, 0x00020087u, 0xFF020082u, 0xFF020087u, 0x000300C3u, 0x000300C4u,
                                      0x000301C3u, 0x000301C4u, 0xFF0300C3u, 0xFF0300C4u, 0xFF0301C3u, 0xFF0301C4u,
                                      0x00000183u, 0x00000184u, 0x00000283u, 0x00000284u, 0x00000383u, 0x00000384u,
                                      0x000201C3u, 0x000201C4u, 0xFF0202C3u, 0xFF0202C4u, 0x000200C2u, 0x000200C7u};

class RemoteBuiltinEndpointsTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        /* The REMOTE lines the tests look for. The log fixture gives the
         * masks back once the facade's threads have stopped. */
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        memset(&data_, 0, sizeof(data_));
        data_.vendorId = 0x0103;
        data_.protocolVersion = 0x0205;
        data_.productVersion = {6, 1, 0, 0};
        data_.metatrafficUnicastLocators.count = 1;
        data_.metatrafficUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7410);
        data_.defaultUnicastLocators.count = 1;
        data_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7411);
    }

    void TearDown() override
    {
        participant_->property.securityPluginsLoaded = 0;
        if (channel_ != nullptr) {
            EXPECT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        if (writerEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(database_, writerEa_);
        PsServiceTest::TearDown();
        PRESInterParticipant_delete(channel_);
        channel_ = nullptr;
    }

    /* The remote participant's row, as discovery leaves it before its
     * builtin endpoints are asserted. */
    bool knowRemoteParticipant(const MIGRtpsGuidPrefix &prefix)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &cursor, nullptr,
                                                         worker_)) {
            return false;
        }
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        const bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
        VRAKCursor_finish(cursor);
        return ok;
    }

    bool writerKnown(const MIGRtpsGuid &guid, PRESPsRemoteWriterParameter *out = nullptr)
    {
        PRESPsRemoteWriterProperty p;
        memset(&p, 0, sizeof(p));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESPsService_getRemoteWriterProperty(service_, &reason, &p, nullptr, &guid, worker_)) return false;
        if (out != nullptr) *out = p.parameter;
        PRESPsService_returnRemoteWriterProperty(service_, &p);
        return true;
    }

    bool readerKnown(const MIGRtpsGuid &guid, PRESPsRemoteReaderParameter *out = nullptr)
    {
        PRESPsRemoteReaderProperty p;
        memset(&p, 0, sizeof(p));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESPsService_getRemoteReaderProperty(service_, &reason, &p, nullptr, &guid, worker_)) return false;
        if (out != nullptr) *out = p.parameter;
        PRESPsService_returnRemoteReaderProperty(service_, &p);
        return true;
    }

    /* The builtin endpoints of prefix the service holds. */
    std::set<uint32_t> known(const MIGRtpsGuidPrefix &prefix)
    {
        std::set<uint32_t> out;
        for (uint32_t oid : RBE_TEST_ALL_OIDS) {
            const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, oid};
            const bool writer = (oid & 0x3Fu) == 0x02u || (oid & 0x3Fu) == 0x03u;
            if (writer ? writerKnown(guid) : readerKnown(guid)) out.insert(oid);
        }
        return out;
    }

    int32_t assertEndpoints(const MIGRtpsGuidPrefix &prefix, const PRESParticipantParameter *old = nullptr,
                            int32_t authPending = 0, int32_t configPending = 0)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t ok = PRESParticipant_assertRemoteParticipantEndpoints(participant_, &reason, &prefix, &data_, old,
                                                                            authPending, configPending, worker_);
        lastReason_ = reason;
        return ok;
    }

    PRESInterParticipant *enableLivelinessChannel()
    {
        writerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 8, "liveliness writer", worker_);
        if (writerEa_ == nullptr) return nullptr;
        PRESInterParticipantProperty property = ipctest::property();
        channel_ = PRESInterParticipant_new(participant_, &facade_, nullptr, writerEa_, &property, worker_);
        if (channel_ == nullptr || !PRESInterParticipant_enable(channel_, worker_)) return nullptr;
        return channel_;
    }

    PRESParticipantParameter data_;
    PRESReturnCode_t lastReason_ = PRES_RETURN_OK;
    COMMENDFacade facade_{};
    VRAKExclusiveArea *writerEa_ = nullptr;
    PRESInterParticipant *channel_ = nullptr;
};

} // namespace

#endif /* tests_disc_remoteParticipant_RemoteParticipantFixture_h */
