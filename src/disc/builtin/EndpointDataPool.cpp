/* The pools of a builtin publication or subscription endpoint: their
 * growth, their creation from the endpoint's limits, and the buffers one
 * parameter record borrows. */

#include "disc/builtin/EndpointDataPool.h"

#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "disc/builtin/TypeParameters.h"
#include "log/common/LogTemplates.h"
#include "pres/common/PoolSequence.h"
#include "pres/participant/LocalType.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObject/TypeObject.h"

// Both growth values come from the same endpoint info, so the name pools keep step with the
// parameter pool. With a maxSamples of 10 the parameter pool may hold 11 records, and nameGrowth
// gets a maximal of 2 x 11 = 22, enough for each record to hold two buffers of one name pool at
// once.
void DISCBuiltinTopicEndpointDataPool_getGrowth(const struct PRESTypePluginEndpointInfo *info,
                                                struct VRAKFastBufferPoolGrowthProperty *growth,
                                                struct VRAKFastBufferPoolGrowthProperty *nameGrowth) ORX_NOEXCEPT
{
    growth->initial = PRESTypePluginEndpointInfo_getInitialSamples(info);
    growth->maximal = PRESTypePluginEndpointInfo_getMaxSamples(info);
    growth->increment = -1;
    *nameGrowth = *growth;
    // A negative sample limit means no limit. It has to be handled before the arithmetic below,
    // which would turn -1 into 2 x 0 = 0 buffers.
    if (info->maxSamples < 0) {
        nameGrowth->maximal = -1;
        return;
    }
    /* Two buffers (name and alias) for each of the M + 1 parameters. */
    const int64_t names = 2 * ((int64_t)info->maxSamples + 1);
    // The count is computed in 64 bits because doubling can pass the 32-bit range: a maxSamples of
    // 1073741823 gives 2147483648, one above INT32_MAX, and becomes unlimited. 1073741822 gives
    // 2147483646 and is kept as it is.
    nameGrowth->maximal = names > INT32_MAX ? -1 : (int32_t)names;
}

namespace {

// All fixed-size buffer pools of the endpoint are made here, so they share one way of logging a
// failure. The failure text is a format with a single %s, filled by kind; a caller with a fixed
// text passes "%s" as the format and the text as kind. On failure *pool is left null, which the
// delete and return helpers accept.
bool makeEndpointPool(struct VRAKFastBufferPool **pool, int32_t bufferSize, int32_t alignment,
                      const struct VRAKFastBufferPoolGrowthProperty *growth, const char *typeName, uint32_t flags,
                      const char *failure, const char *kind)
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // Only the growth is replaced; the other pool properties keep their library defaults.
    property.growth = *growth;
    *pool = VRAKFastBufferPool_newWithParams(bufferSize, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                             typeName, flags);
    if (*pool == nullptr) {
        DISCBuiltin_paramError("DISCBuiltinTopicEndpointDataPool_createPools", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               failure, kind);
        return false;
    }
    return true;
}

/* A data pool of limit bytes, made only when the limit is above 0. */
bool makeEndpointDataPool(struct VRAKFastBufferPool **pool, int32_t limit, int32_t alignment,
                          const struct VRAKFastBufferPoolGrowthProperty *growth, const char *typeName,
                          const char *failure)
{
    // A limit of 0 or less counts as success and leaves *pool untouched, so the field must already
    // be null. Later code takes a null pool to mean that this kind of data is switched off, not
    // that creation failed.
    return limit <= 0 || makeEndpointPool(pool, limit, alignment, growth, typeName,
                                          VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME, "%s", failure);
}

// The pool's buffers are sized for listMax elements plus a string area. A negative stringMax is
// taken as 0 before the cast, since -1 would otherwise become 4294967295 bytes. lendEndpointList
// applies the same clamp, so the sizes used when lending match those used here.
bool makeEndpointListPool(struct VRAKFastBufferPool **pool, int32_t listMax, int32_t stringMax,
                          const struct VRAKFastBufferPoolGrowthProperty *growth, const char *failure)
{
    if (listMax <= 0) {
        return true;
    }
    *pool = PRESParticipant_createSequencePropertyBufferPool((uint32_t)listMax,
                                                             stringMax > 0 ? (uint32_t)stringMax : 0u, growth);
    if (*pool == nullptr) {
        DISCBuiltin_paramError("DISCBuiltinTopicEndpointDataPool_createPools", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "%s", failure);
        return false;
    }
    return true;
}

// The factory is left out only when both conditions hold. A deserialized length of 0 with a
// threshold other than -1 still makes one, and so does a threshold of -1 with a nonzero length.
bool makeTypeObjectFactory(struct DISCBuiltinTopicEndpointDataPool *pool,
                           const struct VRAKFastBufferPoolGrowthProperty *growth)
{
    const struct DISCBuiltinEndpointDataLimits *l = &pool->limits;
    if (l->typeObjectMaximumDeserializedLength == 0 && l->typeObjectLbSerializationThreshold == -1) {
        return true;
    }
    pool->typeObjectFactory = ORXCdrTypeObjectFactory_new(
        l->typeObjectMaximumSerializedLength, l->typeObjectMaximumDeserializedLength,
        l->serializedTypeObjectDynamicAllocationThreshold, l->deserializedTypeObjectDynamicAllocationThreshold, growth);
    if (pool->typeObjectFactory == nullptr) {
        DISCBuiltin_paramError("DISCBuiltinTopicEndpointDataPool_createPools", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "%s", "TypeObject V1 pool");
        return false;
    }
    return true;
}

// Success has two outcomes: the pool exists and typeInformationEnabled is 1, or the feature is off
// and the flag is 0. Callers that need to tell them apart must read the flag, not the return
// value.
bool makeTypeInformationPool(struct DISCBuiltinTopicEndpointDataPool *pool,
                             const struct PRESTypePluginDefaultParticipantData *participantData,
                             const struct VRAKFastBufferPoolGrowthProperty *growth)
{
    // Cleared first, so that the early return and a failed creation both leave the flag at 0. It
    // is set only once the pool is there.
    pool->typeInformationEnabled = 0;
    if (participantData == nullptr || participantData->participant == nullptr ||
        !PRESParticipant_isTypeObjectV2Enabled((const struct PRESParticipant *)participantData->participant)) {
        return true;
    }
    if (!makeEndpointPool(&pool->typeInformationPool, (int32_t)sizeof(DDS_XTypes_TypeInformation), 8, growth,
                          "struct DDS_XTypes_TypeInformation", 0, "%s", "type information (TypeObject V2) pool")) {
        return false;
    }
    pool->typeInformationEnabled = 1;
    return true;
}

// The three pools have no limit that switches them off, so after a successful creation they all
// exist. Each must be given the name growth, since one parameter can hold two buffers from each:
// entity and role name, topic and topic alias, type and type alias.
bool makeEndpointNamePools(struct DISCBuiltinTopicEndpointDataPool *pool,
                           const struct VRAKFastBufferPoolGrowthProperty *names, const char *kind)
{
    const uint32_t flags = VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME;
    return makeEndpointPool(&pool->namePool, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE, 1, names, "ORX_CDR_CHAR_ALIGN",
                            flags, "%s name pool", kind) &&
           makeEndpointPool(&pool->topicNamePool, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE, 1, names,
                            "ORX_CDR_CHAR_ALIGN", flags, "%s", "topic name pool") &&
           makeEndpointPool(&pool->typeNamePool, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE, 1, names, "ORX_CDR_CHAR_ALIGN",
                            flags, "%s", "type name pool");
}

void deleteEndpointPool(struct VRAKFastBufferPool **pool)
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

/* The buffer back to its pool (when both exist); the pointer cleared. */
void returnEndpointBuffer(struct VRAKFastBufferPool *pool, void **buffer)
{
    // Without a pool or a buffer there is nothing to give back, but the pointer is still cleared
    // below. That makes a second return of the same field do nothing instead of giving one buffer
    // back twice.
    if (pool != nullptr && *buffer != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, *buffer);
    }
    *buffer = nullptr;
}

// The counts are zeroed along with the pointer, so the sequence never claims room in a buffer that
// another sample may borrow next.
void returnEndpointOctets(struct VRAKFastBufferPool *pool, struct PRESSequenceOctet *value)
{
    value->maximum = 0;
    value->length = 0;
    returnEndpointBuffer(pool, (void **)&value->buffer);
}

void returnEndpointList(struct VRAKFastBufferPool *pool, struct PRESSequenceProperty *list)
{
    // The list goes back before its counts are cleared, so the participant function still sees it
    // as it was lent.
    if (pool != nullptr) {
        PRESParticipant_returnPropertyQosBuffer(pool, list);
    }
    list->maximum = 0;
    list->length = 0;
}

void returnEndpointString(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value)
{
    value->maximum = 0;
    value->length = 0;
    returnEndpointBuffer(pool, (void **)&value->buffer);
}

/* One buffer of pool as an empty string sequence of the pool's buffer size
 * (or of maximum when given). */
bool lendEndpointString(struct VRAKFastBufferPool *pool, struct PRESSequenceString *value, uint32_t maximum)
{
    // A null buffer leaves the sequence unchanged, so a failed loan adds nothing that would have
    // to be returned.
    char *buffer = (char *)VRAKFastBufferPool_getBuffer(pool);
    if (buffer == nullptr) {
        return false;
    }
    // The first byte is ended at once because a reused buffer may still hold the text of an
    // earlier sample. Writing it needs a buffer of at least one byte, which holds because these
    // pools are made only with sizes above 0.
    buffer[0] = '\0';
    value->buffer = buffer;
    value->maximum = maximum != 0 ? maximum : (uint32_t)VRAKFastBufferPool_getBufferSize(pool);
    value->length = 0;
    return true;
}

bool lendEndpointName(struct VRAKFastBufferPool *pool, char **name)
{
    *name = (char *)VRAKFastBufferPool_getBuffer(pool);
    // On failure *name is already null, so returning the parameter's buffers afterwards skips this
    // field.
    if (*name == nullptr) {
        return false;
    }
    (*name)[0] = '\0';
    return true;
}

// The limits must be the ones the pool was created with, because they describe how each buffer is
// divided into elements and strings. The cast of listMax relies on the pool existing, which
// createPools allows only for a listMax above 0.
bool lendEndpointList(struct VRAKFastBufferPool *pool, int32_t listMax, int32_t stringMax,
                      struct PRESSequenceProperty *list)
{
    return PRESParticipant_initializePropertySequenceFromPool(
               (uint32_t)listMax, stringMax > 0 ? (uint32_t)stringMax : 0u, list, pool) != 0;
}

/* The data buffers: partition, user, topic and group data, properties; the
 * name of what was missing in *missing. */
bool lendEndpointDataBuffers(struct DISCBuiltinTopicEndpointDataPool *pool, struct DISCBuiltinEndpointParameter *p,
                             const char **missing)
{
    const struct DISCBuiltinEndpointDataLimits *l = &pool->limits;
    // Each row ties a pool to the field it fills and to the word logged when it runs dry, so the
    // three octet sequences share one loop and a failure names the right one.
    struct Lend {
        struct VRAKFastBufferPool *from;
        struct PRESSequenceOctet *into;
        const char *what;
    } const octets[] = {
        {pool->userDataPool, &p->userDataQosPolicy, "user data"},
        {pool->topicDataPool, &p->topicDataQosPolicy, "topic data"},
        {pool->groupDataPool, &p->groupDataQosPolicy, "group data"},
    };
    // Throughout this function a null pool is skipped and only an empty one is a failure. Every
    // path that returns false sets *missing first, because the caller logs it as a string.
    if (pool->partitionPool != nullptr && !lendEndpointString(pool->partitionPool, &p->partitionQosPolicy, 0)) {
        *missing = "partition string";
        return false;
    }
    for (const Lend &lend : octets) {
        if (lend.from != nullptr && !PRESParticipant_initializeSequenceOctetFromPool(lend.into, lend.from)) {
            *missing = lend.what;
            return false;
        }
    }
    if (pool->propertyPool != nullptr &&
        !lendEndpointList(pool->propertyPool, l->propertyListMaximumLength, l->propertyStringMaximumLength,
                          &p->propertyQosPolicy.value)) {
        *missing = "property qos";
        return false;
    }
    return true;
}

/* The alias and name buffers and the data tags. */
bool lendEndpointNameBuffers(struct DISCBuiltinTopicEndpointDataPool *pool, struct DISCBuiltinEndpointParameter *p,
                             const char **missing)
{
    const struct DISCBuiltinEndpointDataLimits *l = &pool->limits;
    if (l->topicAliasMaximumCount > 0) {
        // Unlike the optional pools, a missing name pool is a failure here: once aliases are
        // enabled, a parameter without an alias buffer could not receive them. These loans are the
        // second buffer a parameter may hold from each of these pools, next to its topic or type
        // name.
        if (pool->topicNamePool == nullptr ||
            !lendEndpointString(pool->topicNamePool, &p->topicAliasNames, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE)) {
            *missing = "topic alias buffer";
            return false;
        }
        if (pool->typeNamePool == nullptr ||
            !lendEndpointString(pool->typeNamePool, &p->typeAliasNames, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE)) {
            *missing = "type alias buffer";
            return false;
        }
    }
    if (pool->namePool != nullptr) {
        if (!lendEndpointName(pool->namePool, &p->entityName.name)) {
            *missing = "name";
            return false;
        }
        // If this second loan fails, the entity name already lent stays in the parameter, and
        // getBuffers gives it back with the rest.
        if (!lendEndpointName(pool->namePool, &p->entityName.roleName)) {
            *missing = "role name";
            return false;
        }
    }
    if (pool->dataTagPool != nullptr && !lendEndpointList(pool->dataTagPool, l->dataTagListMaximumLength,
                                                          l->dataTagStringMaximumLength, &p->dataTagQosPolicy.tags)) {
        *missing = "data tag";
        return false;
    }
    return true;
}

} // namespace

// Fills only the limits and creates nothing. It has to run before createPools, which decides from
// these limits which pools exist and how large their buffers are.
int32_t DISCBuiltinTopicEndpointDataPool_configureWithProperty(
    struct DISCBuiltinTopicEndpointDataPool *pool, const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT
{
    return DISCBuiltinEndpointDataLimits_configureWithProperty(&pool->limits, attributes);
}

// The pool fields must be null on entry: a pool that is switched off, or comes after a failure, is
// never written, and deletePools deletes whatever is not null.
int32_t DISCBuiltinTopicEndpointDataPool_createPools(struct DISCBuiltinTopicEndpointDataPool *pool,
                                                     const struct PRESTypePluginEndpointInfo *info,
                                                     const struct PRESTypePluginDefaultParticipantData *participantData,
                                                     int32_t isPublication) ORX_NOEXCEPT
{
    struct VRAKFastBufferPoolGrowthProperty growth;
    struct VRAKFastBufferPoolGrowthProperty names;
    DISCBuiltinTopicEndpointDataPool_getGrowth(info, &growth, &names);
    const struct DISCBuiltinEndpointDataLimits *l = &pool->limits;
    const char *kind = isPublication ? "publication" : "subscription";
    const int32_t parameterSize = isPublication ? (int32_t)sizeof(struct PRESPsPublicationParameter)
                                                : (int32_t)sizeof(struct PRESPsSubscriptionParameter);
    const char *parameterType =
        isPublication ? "struct PRESPsPublicationParameter" : "struct PRESPsSubscriptionParameter";
    // The && chain stops at the first failure, so later pools are not attempted and only one error
    // is logged. The caller must then call deletePools to release the ones already made.
    const bool ok = makeEndpointPool(&pool->parameterPool, parameterSize, 8, &growth, parameterType, 0,
                                     "%s parameter pool", kind) &&
                    makeEndpointDataPool(&pool->userDataPool, l->userDataMaximumLength, 1, &growth,
                                         "ORX_CDR_OCTET_ALIGN", "user data pool") &&
                    makeEndpointDataPool(&pool->topicDataPool, l->topicDataMaximumLength, 1, &growth,
                                         "ORX_CDR_OCTET_ALIGN", "topic data pool") &&
                    makeEndpointDataPool(&pool->groupDataPool, l->groupDataMaximumLength, 1, &growth,
                                         "ORX_CDR_OCTET_ALIGN", "group data pool") &&
                    makeEndpointDataPool(&pool->partitionPool, l->partitionMaximumLength, 1, &growth,
                                         "ORX_CDR_CHAR_ALIGN", "partition pool") &&
                    makeEndpointDataPool(&pool->typeCodePool, l->typeCodeMaximumLength, 4, &growth,
                                         "ORX_CDR_LONG_ALIGN", "type code pool") &&
                    makeTypeObjectFactory(pool, &growth) && makeTypeInformationPool(pool, participantData, &growth) &&
                    makeEndpointListPool(&pool->propertyPool, l->propertyListMaximumLength,
                                         l->propertyStringMaximumLength, &growth, "property pool") &&
                    makeEndpointListPool(&pool->dataTagPool, l->dataTagListMaximumLength, l->dataTagStringMaximumLength,
                                         &growth, "data tag pool") &&
                    makeEndpointNamePools(pool, &names, kind);
    return ok ? 1 : 0;
}

// The parameter must be at its starting values, with every buffer pointer null or holding a buffer
// from these pools. Lending overwrites the fields, so a buffer already held in one of them would
// be lost, and the failure path returns whatever pointers it finds.
int32_t DISCBuiltinTopicEndpointDataPool_getBuffers(struct DISCBuiltinTopicEndpointDataPool *pool,
                                                    struct DISCBuiltinEndpointParameter *parameter,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *missing = nullptr;
    if (lendEndpointDataBuffers(pool, parameter, &missing) && lendEndpointNameBuffers(pool, parameter, &missing)) {
        return 1;
    }
    DISCBuiltin_workerParamError(worker, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", missing);
    // This gives back more than the buffers lent here. A topic or type name the parameter held
    // before the call is returned and cleared as well, so after a failure the caller must not go
    // on using those names.
    DISCBuiltinTopicEndpointDataPool_returnBuffers(pool, parameter);
    return 0;
}

// Each field must go back to the pool it came from, so topic and topic alias share one pool, type
// and type alias another, and entity and role name a third. The parameter record itself is not
// returned; that is left to the caller, and must come afterwards because the fields are read here.
void DISCBuiltinTopicEndpointDataPool_returnBuffers(struct DISCBuiltinTopicEndpointDataPool *pool,
                                                    struct DISCBuiltinEndpointParameter *p) ORX_NOEXCEPT
{
    returnEndpointBuffer(pool->topicNamePool, (void **)&p->topic);
    returnEndpointBuffer(pool->typeNamePool, (void **)&p->typeName);
    returnEndpointOctets(pool->userDataPool, &p->userDataQosPolicy);
    // No pool is involved for this list, so resetting its length is enough to empty it.
    p->dataRepresentationQosPolicy.length = 0;
    returnEndpointOctets(pool->topicDataPool, &p->topicDataQosPolicy);
    returnEndpointOctets(pool->groupDataPool, &p->groupDataQosPolicy);
    returnEndpointString(pool->partitionPool, &p->partitionQosPolicy);
    returnEndpointBuffer(pool->typeCodePool, (void **)&p->typeCode);
    // The object may be shared with other parameters that received the same value, so this one
    // gives up its use through its entry and does not free the object directly. Both pointers are
    // then cleared together, so no entry is left behind without its object.
    if (p->typeObjectV1 != nullptr && pool->typeObjectFactory != nullptr) {
        DISCSharedTypeObjects_release(&pool->sharedTypeObjects, pool->typeObjectFactory, p->typeObjectV1Entry,
                                      p->typeObjectV1);
    }
    p->typeObjectV1 = nullptr;
    p->typeObjectV1Entry = nullptr;
    // Goes through its own delete function, not the plain buffer return used for the other fields,
    // and needs the pool the record was taken from.
    if (p->typeInformation != nullptr && pool->typeInformationPool != nullptr) {
        DISCBuiltin_deleteTypeInformation(pool->typeInformationPool, p->typeInformation);
    }
    p->typeInformation = nullptr;
    returnEndpointList(pool->dataTagPool, &p->dataTagQosPolicy.tags);
    returnEndpointList(pool->propertyPool, &p->propertyQosPolicy.value);
    returnEndpointBuffer(pool->namePool, (void **)&p->entityName.name);
    returnEndpointBuffer(pool->namePool, (void **)&p->entityName.roleName);
    returnEndpointString(pool->topicNamePool, &p->topicAliasNames);
    returnEndpointString(pool->typeNamePool, &p->typeAliasNames);
}

// Works on a set that is complete, partly made or already deleted, since each field is tested and
// then cleared. Samples should have been returned before: once the pools are gone, returnBuffers
// can only clear a parameter's pointers.
void DISCBuiltinTopicEndpointDataPool_deletePools(struct DISCBuiltinTopicEndpointDataPool *pool) ORX_NOEXCEPT
{
    deleteEndpointPool(&pool->parameterPool);
    deleteEndpointPool(&pool->topicNamePool);
    deleteEndpointPool(&pool->typeNamePool);
    deleteEndpointPool(&pool->userDataPool);
    deleteEndpointPool(&pool->topicDataPool);
    deleteEndpointPool(&pool->groupDataPool);
    deleteEndpointPool(&pool->partitionPool);
    deleteEndpointPool(&pool->typeCodePool);
    if (pool->typeObjectFactory != nullptr) {
        // The shared objects were made by this factory and need it to be released, so they must be
        // finalized before the factory is deleted.
        DISCSharedTypeObjects_finalize(&pool->sharedTypeObjects, pool->typeObjectFactory);
        ORXCdrTypeObjectFactory_delete(pool->typeObjectFactory);
        pool->typeObjectFactory = nullptr;
    }
    deleteEndpointPool(&pool->typeInformationPool);
    // Reset together with the pool, so the flag does not announce a type information pool that no
    // longer exists.
    pool->typeInformationEnabled = 0;
    deleteEndpointPool(&pool->dataTagPool);
    deleteEndpointPool(&pool->propertyPool);
    deleteEndpointPool(&pool->namePool);
}
