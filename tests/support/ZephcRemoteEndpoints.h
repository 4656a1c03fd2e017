/* What a zephc participant knows of its peers, for tests that check
 * discovery or say why a match did not come. */
#ifndef tests_support_ZephcRemoteEndpoints_h
#define tests_support_ZephcRemoteEndpoints_h

#include "pres/psService/PsRemoteEndpointIteration.h"
#include "zephc/Zephc.h"

namespace testsupport {

/* Remote user endpoints the participant knows: writers when `writers`,
 * else readers; -1 when the walk failed. */
inline int32_t remoteUserEndpointsOf(zephc::Participant &participant, bool writers)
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
    while ((writers ? PRESPsService_getNextRemoteWriter : PRESPsService_getNextRemoteReader)(service, &reason, 0,
                                                                                             cursor, &handle, worker)) {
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

} // namespace testsupport

#endif /* tests_support_ZephcRemoteEndpoints_h */
