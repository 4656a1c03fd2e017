/* The builtin channel forwarder of the outside API library: it creates the
 * DDS samples of the builtin channels and converts them to and from the
 * presentation layer's records. One record serves the
 * publication/subscription service and the type lookup service.
 */
#ifndef pres_common_BuiltinChannelForwarder_h
#define pres_common_BuiltinChannelForwarder_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

struct VRAKWorker;

ORX_EXTERN_C_BEGIN

/* The API library's conversions between the presentation layer's records
 * and the samples of the builtin channels ("DDSServiceRequest",
 * "[ParticipantGenericMessage]", the four TypeLookup channels), six slots
 * in this order. topicName names the channel; serviceKind is 0 on the
 * TypeLookup channels. Every field of a request survives a conversion
 * in both directions. The record is the API library's. */
struct PRESPsServiceBuiltinChannelForwarder {
    /* A new sample of the channel, or null. */
    void *(*createSample)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                          int32_t serviceKind, const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    void (*deleteSample)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                         int32_t serviceKind, void *unused, void *sample, struct VRAKWorker *worker);
    /* Fills sample from the request; 1 ok. */
    int32_t (*transformSampleFromPres)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                       const char *topicName, int32_t serviceKind, const struct MIGRtpsGuid *guid,
                                       void *sample, const void *request);
    void (*returnSampleLoan)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                             int32_t serviceKind, void *sample);
    /* Decodes a received sample into the request (or message) structure;
     * non-zero ok. sampleInfo may be null. */
    int32_t (*transformSampleToPres)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                     const char *topicName, int32_t serviceKind, const void *sampleInfo,
                                     void *requestOut, const void *sample);
    /* Gives the structure back (contextPool may be null); non-zero ok. */
    int32_t (*returnPresSampleLoan)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                                    int32_t serviceKind, void *contextPool, void *request);
    void *data; /* the API library's */
};

ORX_EXTERN_C_END

#endif /* pres_common_BuiltinChannelForwarder_h */
