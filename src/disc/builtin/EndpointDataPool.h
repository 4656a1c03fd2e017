/* The pools of one builtin publication or subscription endpoint: the
 * growth they take from the endpoint's sample counts, the pool set read
 * from the endpoint's limit properties, and the buffers one parameter
 * record borrows from it.
 *
 * Calling order: configure and create the pools when the endpoint
 * attaches; per sample take a parameter from parameterPool, get its
 * buffers, use it, return its buffers and give the parameter back; delete
 * the pools when the endpoint detaches. No function takes a lock: the pool
 * set belongs to its endpoint. */
#ifndef disc_builtin_EndpointDataPool_h
#define disc_builtin_EndpointDataPool_h

#include <stdint.h>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/SharedTypeObjects.h"
#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESTypePluginEndpointInfo;
struct PRESTypePluginAttributeList;
struct PRESTypePluginDefaultParticipantData;
struct VRAKFastBufferPool;
struct VRAKFastBufferPoolGrowthProperty;
struct ORXCdrTypeObjectFactory;
struct DISCBuiltinEndpointParameter;
struct VRAKWorker;

/* The pool set of one builtin publication or subscription endpoint. A pool
 * a limit switches off stays null. */
struct DISCBuiltinTopicEndpointDataPool {
    struct VRAKFastBufferPool *parameterPool; /* one parameter record per buffer */
    struct VRAKFastBufferPool *topicNamePool; /* 256 bytes: topic and topic-alias names */
    struct VRAKFastBufferPool *typeNamePool;  /* 256 bytes: type and type-alias names */
    struct VRAKFastBufferPool *userDataPool;
    struct VRAKFastBufferPool *topicDataPool;
    struct VRAKFastBufferPool *groupDataPool;
    struct VRAKFastBufferPool *partitionPool;
    struct VRAKFastBufferPool *typeCodePool;
    struct ORXCdrTypeObjectFactory *typeObjectFactory;
    /* The received TypeObjects, one per distinct announced value
     * (made by typeObjectFactory; parameters hold uses of them). */
    struct DISCSharedTypeObjects sharedTypeObjects;
    struct VRAKFastBufferPool *typeInformationPool; /* one DDS_XTypes_TypeInformation per buffer */
    struct VRAKFastBufferPool *propertyPool;        /* element array, then the string area */
    struct VRAKFastBufferPool *dataTagPool;         /* the same */
    struct VRAKFastBufferPool *namePool;            /* 256 bytes: entity and role names */
    struct DISCBuiltinEndpointDataLimits limits;
    int32_t typeInformationEnabled; /* 1 while typeInformationPool exists */
};

/* growth: initial and maximal buffers of every pool of the endpoint, from
 * its initial sample count I and maximum M (initial: I when I differs from
 * M, else M + 1, -1 when both are -1; maximal: M + 1, -1 unlimited when M
 * is -1), increment -1.
 *
 * nameGrowth: the same initial count, but a maximal of 2 x (M + 1) for the
 * topic-name and type-name pools. Every parameter lent takes two buffers
 * of each (the name and its alias) and the parameter pool holds M + 1
 * parameters, so a maximal of 2 x M would leave the last parameter's alias
 * without a buffer. The initial count is raised to the maximal when it
 * would exceed it. M of -1, or a maximal beyond 2^31 - 1, is unlimited
 * (-1). */
ORXDllExport void
DISCBuiltinTopicEndpointDataPool_getGrowth(const struct PRESTypePluginEndpointInfo *info,
                                           struct VRAKFastBufferPoolGrowthProperty *growth,
                                           struct VRAKFastBufferPoolGrowthProperty *nameGrowth) ORX_NOEXCEPT;

/* Reads the limits from the endpoint's attributes (see
 * DISCBuiltinEndpointDataLimits_configureWithProperty); a value that is not
 * a number fails, logged, leaving the limits read before it. */
ORXDllExport int32_t DISCBuiltinTopicEndpointDataPool_configureWithProperty(
    struct DISCBuiltinTopicEndpointDataPool *pool, const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT;

/* Creates the pools from the configured limits and the endpoint's sample
 * counts: the parameter pool (publication or subscription records), each
 * data pool whose limit is above 0, the TypeObject factory (unless the
 * deserialized length is 0 and the serialization threshold -1), the type
 * information pool when participantData's participant has TypeObject v2
 * enabled, the property and data-tag pools when their list limits are
 * above 0, and the three name pools.
 * The name pool lends two buffers per parameter (entity and role name), so
 * it takes the name growth (two buffers for each of the M + 1 parameters),
 * as the topic-name and type-name pools do; with the common growth the last
 * parameters of a full pool would find no name buffer.
 * The first pool not made fails (logged); the pools made stay, for
 * DISCBuiltinTopicEndpointDataPool_deletePools. */
ORXDllExport int32_t DISCBuiltinTopicEndpointDataPool_createPools(
    struct DISCBuiltinTopicEndpointDataPool *pool, const struct PRESTypePluginEndpointInfo *info,
    const struct PRESTypePluginDefaultParticipantData *participantData, int32_t isPublication) ORX_NOEXCEPT;

/* Lends parameter the buffers it receives into, each only when its pool
 * exists: partition, user data, topic data, group data (empty, maximum the
 * pool's buffer size), the property list, the topic-alias and type-alias
 * buffers (when topicAliasMaximumCount is above 0), entity and role name,
 * the data-tag list. The topic and type names, the TypeCode, the TypeObject
 * and the type information are not lent here: the parameter-list reader
 * takes them from their pools when a value arrives (the type information
 * reader takes its own record), and DISCBuiltinTopicEndpointDataPool_
 * returnBuffers gives them back. A buffer not available fails, logged,
 * with the buffers lent so far given back; logged also when the discovery
 * masks are off but worker (may be null) carries activity categories the
 * ERROR category mask asks for. */
ORXDllExport int32_t DISCBuiltinTopicEndpointDataPool_getBuffers(struct DISCBuiltinTopicEndpointDataPool *pool,
                                                                 struct DISCBuiltinEndpointParameter *parameter,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives every buffer parameter holds back to its pool and clears the field
 * (sequences with their maximum and length); the data-representation list
 * is emptied in every case. Safe on a parameter that holds only some
 * buffers. */
ORXDllExport void
DISCBuiltinTopicEndpointDataPool_returnBuffers(struct DISCBuiltinTopicEndpointDataPool *pool,
                                               struct DISCBuiltinEndpointParameter *parameter) ORX_NOEXCEPT;

/* Deletes the pools and the factory that exist and clears their fields. */
ORXDllExport void
DISCBuiltinTopicEndpointDataPool_deletePools(struct DISCBuiltinTopicEndpointDataPool *pool) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointDataPool_h */
