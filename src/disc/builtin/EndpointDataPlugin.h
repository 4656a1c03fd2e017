/* The per-endpoint side of the publication and subscription data type
 * plug-ins: what attaching a builtin endpoint makes (the default endpoint
 * data with its sample pool, the data pool with the endpoint data pool and
 * the kind's own filter pool, the RTPS context), the samples lent from
 * those pools, and the slots sized from the endpoint's limits.
 *
 * Filter buffers: a received locator filter or content filter property is
 * read into a buffer its reader takes from the kind's own pool
 * (locatorFilterPool or contentFilterPool) when the value arrives; a sample
 * is not handed one in advance, because both readers refuse or overwrite a
 * value that already holds a buffer. Returning the sample gives the buffer
 * back whenever it holds one.
 *
 * Locator-filter buffers have the one layout the locator-filter reader
 * places a value in: the filter records first (sizeof of our record), the
 * 256-byte name area, then the expressions; the pool's buffer size comes
 * from DISCBuiltin_getLocatorFilterBufferSize, which sizes with the same
 * records.
 *
 * No function takes a lock: an endpoint's data is used by its own reader or
 * writer under that endpoint's locking.
 */
#ifndef disc_builtin_EndpointDataPlugin_h
#define disc_builtin_EndpointDataPlugin_h

#include <stdint.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointDataPool.h"
#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESTypePluginPool;
struct PRESTypePluginDefaultEndpointData;
struct PRESRtpsContext;
struct VRAKFastBufferPool;
struct VRAKWorker;

struct DISCBuiltinTopicPublicationDataPool {
    struct PRESTypePluginPool *typePluginPool; /* the sample pool's record */
    struct DISCBuiltinTopicEndpointDataPool endpointDataPool;
    struct VRAKFastBufferPool *locatorFilterPool; /* none when the sequence limit is under 1 */
    int32_t locatorFilterSeqMaximumLength;        /* "DiscBuiltinLocatorFilterSeqMaxLength" */
    int32_t locatorFilterExpMaximumLength;        /* "DiscBuiltinLocatorFilterExpMaxLength" */
};

struct DISCBuiltinTopicSubscriptionDataPool {
    struct PRESTypePluginPool *typePluginPool;
    struct DISCBuiltinTopicEndpointDataPool endpointDataPool;
    struct VRAKFastBufferPool *contentFilterPool;     /* none when the limit is under 1 */
    int32_t contentFilterPropertyMaxSerializedLength; /* "DiscBuiltinCFTPropertyMaxLength" */
};

struct DISCBuiltinTopicPublicationDataPluginEndpointData {
    struct PRESTypePluginDefaultEndpointData *defaultEndpointData;
    struct DISCBuiltinTopicPublicationDataPool *pools;
    struct PRESRtpsContext *rtpsContext;
    /* A writer's room to size an announcement in (the kind's maximum
     * serialized size), made with the first announcement; NULL before. */
    char *sizingBuffer;
    uint32_t sizingBufferSize;
};

struct DISCBuiltinTopicSubscriptionDataPluginEndpointData {
    struct PRESTypePluginDefaultEndpointData *defaultEndpointData;
    struct DISCBuiltinTopicSubscriptionDataPool *pools;
    struct PRESRtpsContext *rtpsContext;
    /* A writer's room to size an announcement in (the kind's maximum
     * serialized size), made with the first announcement; NULL before. */
    char *sizingBuffer;
    uint32_t sizingBufferSize;
};

/* ---- Attaching and detaching ------------------------------------------------ */

/* participantData: the PRESTypePluginDefaultParticipantData of the
 * participant; endpointInfo: its PRESTypePluginEndpointInfo. Makes the
 * endpoint plug-in data: the default endpoint data (zeroed heap samples; a
 * reader with a maximum sample count other than 0 gets its sample pool),
 * the data pool configured from the endpoint's attributes with the kind's
 * own limits (absent: 0), and, when the maximum sample count is not 0, the
 * endpoint data pool's pools and the kind's filter pool (limit 1 or more);
 * a writer's buffers in buckets up to the kind's maximum serialized size,
 * each announcement taking the bucket of its own serialized size; the
 * RTPS context for the participant's GUID (zero without a participant).
 * Null on any failure (logged as the failure table of the type says), with
 * everything made so far deleted. */
ORXDllExport void *DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo,
                                                                            int32_t topLevelRegistration,
                                                                            void *containerPluginContext) ORX_NOEXCEPT;
ORXDllExport void *DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo,
                                                                             int32_t topLevelRegistration,
                                                                             void *containerPluginContext) ORX_NOEXCEPT;
/* Deletes all the attach made; null allowed. Every lent sample must have
 * been returned. Each kind has its own form, so that each deletes its own
 * filter pool. */
ORXDllExport void DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltinTopicSubscriptionDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT;

/* ---- Samples from the pools --------------------------------------------------- */

/* A sample from the sample pool with a parameter from the parameter pool at
 * its starting values and a topic-name and type-name buffer (empty); handle
 * receives the sample pool's buffer. Only for an endpoint that has a sample
 * pool (a reader whose maximum sample count is not 0). Null, logged, when
 * anything is missing, with what was taken given back. */
ORXDllExport void *DISCBuiltinTopicPublicationDataPlugin_getSample(void *endpointData, void **handle) ORX_NOEXCEPT;
ORXDllExport void *DISCBuiltinTopicSubscriptionDataPlugin_getSample(void *endpointData, void **handle) ORX_NOEXCEPT;
/* Gives back every buffer the sample's parameter holds (the filter buffer
 * included), the parameter, and the sample's holder; the sample's
 * parameter pointer becomes none. The sample pool then trims
 * (PRESTypePluginDefaultEndpointData_trimSamples), which may free the
 * sample itself at once: the caller does not touch it after the return. */
ORXDllExport void DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(void *endpointData, void *sample,
                                                                                void *handle) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(void *endpointData, void *sample,
                                                                                 void *handle) ORX_NOEXCEPT;
/* getSample, then the endpoint data pool's buffers (see
 * DISCBuiltinTopicEndpointDataPool_getBuffers): a sample ready to receive a
 * parameter list. Null, logged, with the sample returned, on failure; the
 * failure is logged also when the discovery masks are off but worker (may
 * be null) carries activity categories the ERROR category mask asks for. */
ORXDllExport struct DISCBuiltinTopicPublicationData *
DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(void *endpointData, void **handle,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct DISCBuiltinTopicSubscriptionData *
DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(void *endpointData, void **handle,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Slots sized from the limits ---------------------------------------------- */

/* The maximum serialized size of DISCBuiltinTopic*Data_getMaxSerializedSize
 * with the limits of the endpoint's pools (encapsulationId unused). */
ORXDllExport uint32_t DISCBuiltinTopicPublicationDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicSubscriptionDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;
/* The smallest serialized size of either kind: the encapsulation (with
 * includeEncapsulation) and the sentinel. */
ORXDllExport uint32_t DISCBuiltinTopicEndpointDataPlugin_getSerializedSampleMinSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;

/* The size limits of a data pool, as the size bounds take them. */
ORXDllExport void
DISCBuiltinTopicPublicationDataPool_getSizeLimits(const struct DISCBuiltinTopicPublicationDataPool *pools,
                                                  struct DISCBuiltinEndpointSizeLimits *limits) ORX_NOEXCEPT;
ORXDllExport void
DISCBuiltinTopicSubscriptionDataPool_getSizeLimits(const struct DISCBuiltinTopicSubscriptionDataPool *pools,
                                                   struct DISCBuiltinEndpointSizeLimits *limits) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointDataPlugin_h */
