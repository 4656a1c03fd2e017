/* Received topic-query samples as the builtin channel delivers them, for
 * tests: a stand-in forwarder whose samples are the presentation-layer
 * requests themselves, and the delivery of one request as sent by a
 * participant (alive: a query; not alive: a disposed sample, which
 * cancels). */
#ifndef tests_pres_psService_TopicQueryRequestStandIn_h
#define tests_pres_psService_TopicQueryRequestStandIn_h

#include <string.h>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/topicType/TypeLookupService.h"

namespace tqstandin {

inline int32_t g_loansReturned = 0;

inline int32_t toPres(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, const void *, void *out,
                      const void *sample)
{
    if (sample == nullptr) return 0;
    memcpy(out, sample, sizeof(PRESTopicQueryRequest));
    return 1;
}

inline int32_t returnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *, void *)
{
    ++g_loansReturned;
    return 1;
}

inline const PRESPsServiceBuiltinChannelForwarder FORWARDER = {
    .createSample = nullptr,
    .deleteSample = nullptr,
    .transformSampleFromPres = nullptr,
    .returnSampleLoan = nullptr,
    .transformSampleToPres = toPres,
    .returnPresSampleLoan = returnLoan,
    .data = nullptr,
};

inline void putBigEndian(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* Delivers r to service as the participant sender sent it. */
inline int32_t deliver(PRESPsService *service, const PRESTopicQueryRequest &r, const MIGRtpsGuidPrefix &sender,
                       bool alive, PRESReturnCode_t *reason, VRAKWorker *worker)
{
    uint8_t info[256] = {};
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] = alive ? 1 : 0;
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] = alive ? 1 : 0;
    uint8_t *w = info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET;
    putBigEndian(w, sender.hostId);
    putBigEndian(w + 4, sender.appId);
    putBigEndian(w + 8, sender.instanceId);
    putBigEndian(w + 12, 0x4C2);
    PRESReturnCode_t local = PRES_RETURN_OK;
    return PRESPsService_dispatchReceivedTopicQuerySample(service, reason != nullptr ? reason : &local,
                                                          "DDSServiceRequest", 1, &r, info, worker);
}

} // namespace tqstandin

#endif /* tests_pres_psService_TopicQueryRequestStandIn_h */
