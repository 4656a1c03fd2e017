/* What a zephc participant knows of its peers, for tests that check
 * discovery or say why a match did not come. */
#ifndef tests_support_ZephcRemoteEndpoints_h
#define tests_support_ZephcRemoteEndpoints_h

#include <stdio.h>

#include <string>

#include "pres/psService/access/PsRemoteEndpointIteration.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "zephc/Zephc.h"

namespace testsupport {

/* Remote user endpoints the participant knows: writers when `writers`,
 * else readers; with includeOwn also its own endpoints entered as remote
 * ones; -1 when the walk failed. */
inline int32_t remoteUserEndpointsOf(zephc::Participant &participant, bool writers, bool includeOwn = false)
{
    PRESPsService *service = participant.coreService();
    VRAKWorker *worker = participant.worker();
    VRAKCursor *cursor = nullptr;
    if (!(writers ? PRESPsService_beginGetRemoteWriters : PRESPsService_beginGetRemoteReaders)(service, &cursor,
                                                                                               nullptr, worker)) {
        return -1;
    }
    int32_t total = 0;
    PRESInstanceHandle handle;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    while ((writers ? PRESPsService_getNextRemoteWriter : PRESPsService_getNextRemoteReader)(
        service, &reason, includeOwn ? 1 : 0, cursor, &handle, worker)) {
        ++total;
    }
    (void)(writers ? PRESPsService_endGetRemoteWriters : PRESPsService_endGetRemoteReaders)(service, cursor);
    return reason == PRES_RETURN_OK ? total : -1;
}

/* Remote user writers and readers together; -1 when a walk failed. */
inline int32_t remoteUserEndpoints(zephc::Participant &participant)
{
    const int32_t writers = remoteUserEndpointsOf(participant, true);
    const int32_t readers = remoteUserEndpointsOf(participant, false);
    return writers < 0 || readers < 0 ? -1 : writers + readers;
}

/* The loss probabilities of the locators the participant's writers send
 * to for its remote user readers, reader by reader in key order, each
 * locator's as "%.1f", separated by spaces ("1.0 0.0"); empty when it
 * knows no remote user reader, "?" when the table cannot be read. */
inline std::string remoteUserReaderLossProbabilities(zephc::Participant &participant)
{
    PRESPsService *service = participant.coreService();
    VRAKWorker *worker = participant.worker();
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][0],
                                                     &cursor, nullptr, worker)) {
        return "?";
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        VRAKCursor_finish(cursor);
        return "?";
    }
    std::string out;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr || (key->objectId & 0xC0u) != 0) continue; /* a builtin reader */
        const auto *rw =
            static_cast<const PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            out = "?";
            break;
        }
        const PRESPsRemoteUnicastLocatorQos &qos = rw->unicastLocatorQos;
        for (int32_t i = 0; qos.inUse && i < qos.qos.list.count && i < PRES_LOCATOR_LIST_MAX; ++i) {
            char text[16];
            snprintf(text, sizeof(text), "%s%.1f", out.empty() ? "" : " ", (double)qos.lossProbability[i]);
            out += text;
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return out;
}

} // namespace testsupport

#endif /* tests_support_ZephcRemoteEndpoints_h */
