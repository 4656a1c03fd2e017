/* The participant type plug-in records and their endpoint operations. */
#include "disc/builtin/ParticipantTypePlugin.h"

#include <string.h>

#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/ParticipantAccessors.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/typePlugin/WriterBufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

/* The kind tag and version every type plug-in record of the system holds. */
constexpr int32_t kPtpTypePluginKind = 0x561234;
constexpr int32_t kPtpTypePluginVersion = 2;

enum PtpView { kPtpBootstrap, kPtpConfig, kPtpFull };

/* The records, one per view; guarded by the process-wide global lock. */
struct PRESTypePlugin *g_ptpRecords[3] = {nullptr, nullptr, nullptr};

const char *const kPtpAttachMethod[] = {
    "DISCBuiltinTopicParticipantBootstrapDataPlugin_onEndpointAttached",
    "DISCBuiltinTopicParticipantConfigDataPlugin_onEndpointAttached",
    "DISCBuiltinTopicParticipantDataPlugin_onEndpointAttached",
};

struct DISCBuiltinTopicParticipantDataPluginEndpointData *ptpEndpoint(void *endpointData)
{
    return (struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
}

/* ---- Shared operations ----------------------------------------------------------- */

void *ptpOnParticipantAttached(void *, void *participantInfo, int32_t, void *, struct ORXCdrTypeCode *)
{
    return PRESTypePluginDefaultParticipantData_new((const struct PRESTypePluginParticipantInfo *)participantInfo);
}

void ptpOnParticipantDetached(void *participantData)
{
    PRESTypePluginDefaultParticipantData_delete((struct PRESTypePluginDefaultParticipantData *)participantData);
}

void *ptpCreateSample(void *endpointData)
{
    return PRESTypePluginDefaultEndpointData_createSample(ptpEndpoint(endpointData)->defaultEndpointData);
}

void ptpDestroySample(void *endpointData, void *sample)
{
    PRESTypePluginDefaultEndpointData_deleteSample(ptpEndpoint(endpointData)->defaultEndpointData, sample);
}

int32_t ptpGetKeyKind(void) { return 1; }

int32_t ptpSerializeKey(void *endpointData, const void *sample, struct ORXCdrStream *stream,
                        int32_t serializeEncapsulation, uint16_t encapsulationId, int32_t serializeKey, void *qos)
{
    /* The header alone: the full view's serializer stops after it. */
    if (serializeEncapsulation &&
        !DISCBuiltinTopicParticipantDataPlugin_serialize(endpointData, sample, stream, 1, encapsulationId, 0, qos)) {
        return 0;
    }
    return !serializeKey || DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(
                                stream, (const struct DISCBuiltinTopicParticipantData *)sample) != 0
               ? 1
               : 0;
}

int32_t ptpDeserializeKey(void *, void **sample, int32_t *, struct ORXCdrStream *stream,
                          int32_t deserializeEncapsulation, int32_t deserializeKey, void *)
{
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_deserialize(stream, deserializeEncapsulation)) {
        return 0;
    }
    return !deserializeKey || DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(
                                  stream, (struct DISCBuiltinTopicParticipantData *)*sample) != 0
               ? 1
               : 0;
}

int32_t ptpGetBuffer(void *endpointData, void *buffer, uint16_t encapsulationId, const void *sample)
{
    return PRESTypePluginDefaultEndpointData_getBuffer(ptpEndpoint(endpointData)->defaultEndpointData, buffer,
                                                       encapsulationId, sample);
}

void ptpReturnBuffer(void *endpointData, void *buffer)
{
    PRESTypePluginDefaultEndpointData_returnBuffer(ptpEndpoint(endpointData)->defaultEndpointData, buffer);
}

/* ---- Copies ------------------------------------------------------------------------ */

int32_t ptpCopyBootstrap(void *endpointData, void *destination, const void *source)
{
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed = ptpEndpoint(endpointData);
    return DISCBuiltinTopicParticipantBootstrapDataPlugin_copySample(
        (struct DISCBuiltinTopicParticipantData *)destination, (const struct DISCBuiltinTopicParticipantData *)source,
        ed != nullptr ? ed->hasRtpsInitialPeer : 0);
}

int32_t ptpCopyConfig(void *, void *destination, const void *source)
{
    return DISCBuiltinTopicParticipantConfigDataPlugin_copySample(
        (struct DISCBuiltinTopicParticipantData *)destination, (const struct DISCBuiltinTopicParticipantData *)source);
}

int32_t ptpCopyFull(void *, void *destination, const void *source)
{
    return DISCBuiltinTopicParticipantDataPlugin_copySample((struct DISCBuiltinTopicParticipantData *)destination,
                                                            (const struct DISCBuiltinTopicParticipantData *)source);
}

/* ---- Attaching ---------------------------------------------------------------------- */

bool ptpInitializePools(PtpView view, struct DISCBuiltinTopicParticipantDataPool *pools,
                        const struct PRESTypePluginEndpointInfo *info)
{
    if (info->maxSamples == 0) {
        return true;
    }
    /* The sample pool lends one sample more than the maximum; so does
     * every pool of parameters and their buffers. */
    const int32_t maximal =
        info->maxSamples > 0 && info->maxSamples < INT32_MAX ? info->maxSamples + 1 : info->maxSamples;
    const struct VRAKFastBufferPoolGrowthProperty growth = {info->initialSamples, maximal, -1};
    bool ok;
    switch (view) {
    case kPtpBootstrap:
        ok = DISCBuiltinTopicParticipantDataPool_initializeCommonPools(pools, &growth) &&
             DISCBuiltinTopicParticipantDataPool_initializeBootstrapPoolsOnly(pools, &growth);
        break;
    case kPtpConfig:
        ok = DISCBuiltinTopicParticipantDataPool_initializeCommonPools(pools, &growth) &&
             DISCBuiltinTopicParticipantDataPool_initializeConfigPoolsOnly(pools, &growth);
        break;
    default: ok = DISCBuiltinTopicParticipantDataPool_initializeAllPools(pools, &growth) != 0; break;
    }
    if (!ok) {
        DISCBuiltin_paramError(kPtpAttachMethod[view], ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                               view == kPtpBootstrap ? "Bootstrap pools."
                                                     : (view == kPtpConfig ? "Config pools." : "Participant pools."));
    }
    return ok;
}

/* What the endpoint's participant says: its GUID, whether it has an RTPS
 * initial peer and whether it authenticates (it has an identity token). */
void ptpReadParticipant(struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed, struct MIGRtpsGuid *guid)
{
    memset(guid, 0, sizeof(*guid));
    const struct PRESTypePluginDefaultParticipantData *pd = ed->defaultEndpointData->participantData;
    const struct PRESParticipant *participant =
        pd != nullptr ? (const struct PRESParticipant *)pd->participant : (const struct PRESParticipant *)nullptr;
    if (participant == nullptr) {
        return;
    }
    PRESParticipant_getGuid(participant, guid);
    ed->hasRtpsInitialPeer = PRESParticipant_hasRtpsInitialPeer(participant);
    const struct PRESParticipantSecurityToken *identity = PRESParticipant_getIdentityToken(participant);
    ed->authenticationRequired = identity != nullptr && identity->classId != nullptr ? 1 : 0;
}

/* The participant record's creator pair in the signatures the default
 * endpoint data calls them with. */
void *ptpCreateSample() noexcept { return DISCBuiltinTopicParticipantDataPluginSupport_createData(); }

void ptpDeleteSample(void *sample) noexcept
{
    DISCBuiltinTopicParticipantDataPluginSupport_destroyData(
        static_cast<struct DISCBuiltinTopicParticipantData *>(sample));
}

bool ptpAttachSteps(PtpView view, struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                    struct PRESTypePluginDefaultParticipantData *participantData,
                    const struct PRESTypePluginEndpointInfo *info)
{
    static const PRESTypePluginGetSerializedSampleMaxSizeFunction kMaxSize[] = {
        DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleMaxSize,
        DISCBuiltinTopicParticipantConfigDataPlugin_getSerializedSampleMaxSize,
        DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleMaxSize};
    const char *method = kPtpAttachMethod[view];
    ed->defaultEndpointData = PRESTypePluginDefaultEndpointData_new(participantData, info, ptpCreateSample,
                                                                    ptpDeleteSample, nullptr, nullptr);
    if (ed->defaultEndpointData == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "PRESTypePluginDefaultEndpointData.");
        return false;
    }
    if (!ORXOsapiHeap_allocateStructure(&ed->pools, struct DISCBuiltinTopicParticipantDataPool)) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "DISCBuiltinTopicParticipantDataPool (%lu bytes).",
                               (unsigned long)sizeof(struct DISCBuiltinTopicParticipantDataPool));
        return false;
    }
    memset(ed->pools, 0, sizeof(*ed->pools));
    if (!DISCBuiltinTopicParticipantDataPool_setupPoolProperty(ed->pools, &info->properties)) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                               view == kPtpConfig ? "Endpoint pool properties." : "Endpoint pool properties");
        return false;
    }
    if (!ptpInitializePools(view, ed->pools, info)) {
        return false;
    }
    ed->pools->typePluginPool = ed->defaultEndpointData->pool;
    struct MIGRtpsGuid guid;
    ptpReadParticipant(ed, &guid);
    if (info->endpointKind == PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER &&
        !PRESTypePluginDefaultEndpointData_createWriterPool(ed->defaultEndpointData, info, kMaxSize[view], ed, nullptr,
                                                            nullptr)) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Writer pool.");
        return false;
    }
    ed->rtpsContext = DISCBuiltin_createRtpsContext(&guid, &info->properties);
    if (ed->rtpsContext == nullptr) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "RTPS Context.");
        return false;
    }
    return true;
}

void *ptpAttach(PtpView view, void *participantData, void *endpointInfo)
{
    struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&ed, struct DISCBuiltinTopicParticipantDataPluginEndpointData)) {
        DISCBuiltin_paramError(kPtpAttachMethod[view], ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "DISCBuiltinTopicParticipantDataPluginEndpointData (%lu bytes).",
                               (unsigned long)sizeof(*ed));
        return nullptr;
    }
    memset(ed, 0, sizeof(*ed));
    if (!ptpAttachSteps(view, ed, (struct PRESTypePluginDefaultParticipantData *)participantData,
                        (const struct PRESTypePluginEndpointInfo *)endpointInfo)) {
        DISCBuiltinTopicParticipantCommonDataPlugin_onEndpointDetached(ed);
        return nullptr;
    }
    return ed;
}

/* ---- Records ------------------------------------------------------------------------- */

void ptpSetView(struct PRESTypePlugin *record, PtpView view)
{
    static const PRESTypePluginOnEndpointAttachedFunction kAttach[] = {
        DISCBuiltinTopicParticipantBootstrapDataPlugin_onEndpointAttached,
        DISCBuiltinTopicParticipantConfigDataPlugin_onEndpointAttached,
        DISCBuiltinTopicParticipantDataPlugin_onEndpointAttached};
    static const PRESTypePluginCopySampleFunction kCopy[] = {ptpCopyBootstrap, ptpCopyConfig, ptpCopyFull};
    static const PRESTypePluginSerializeFunction kSerialize[] = {
        DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize, DISCBuiltinTopicParticipantConfigDataPlugin_serialize,
        DISCBuiltinTopicParticipantDataPlugin_serialize};
    static const PRESTypePluginDeserializeFunction kDeserialize[] = {
        DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize,
        DISCBuiltinTopicParticipantConfigDataPlugin_deserialize, DISCBuiltinTopicParticipantDataPlugin_deserialize};
    static const PRESTypePluginGetSerializedSampleMaxSizeFunction kMaxSize[] = {
        DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleMaxSize,
        DISCBuiltinTopicParticipantConfigDataPlugin_getSerializedSampleMaxSize,
        DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleMaxSize};
    static const char *const kTypeName[] = {DISC_PARTICIPANT_TYPE_NAME_BOOTSTRAP, DISC_PARTICIPANT_TYPE_NAME_CONFIG,
                                            DISC_PARTICIPANT_TYPE_NAME_FULL};
    record->onEndpointAttached = kAttach[view];
    record->copySample = kCopy[view];
    record->serialize = kSerialize[view];
    record->deserialize = kDeserialize[view];
    record->getSerializedSampleMaxSize = kMaxSize[view];
    record->endpointTypeName = kTypeName[view];
}

struct PRESTypePlugin **ptpAssert(PtpView view, int32_t takeGlobalLock)
{
    static const char *const kMethod[] = {"DISCBuiltinTopicParticipantBootstrapDataPlugin_assert",
                                          "DISCBuiltinTopicParticipantConfigDataPlugin_assert",
                                          "DISCBuiltinTopicParticipantDataPlugin_assert"};
    if (takeGlobalLock && ORXOsapi_global_lock() != 0) { /* 0: taken */
        DISCBuiltin_logError(kMethod[view], ORX_LOG_MUTEX_TAKE_FAILURE);
        return nullptr;
    }
    struct PRESTypePlugin **result = &g_ptpRecords[view];
    if (g_ptpRecords[view] == nullptr) {
        g_ptpRecords[view] = DISCBuiltinTopicParticipantCommonDataPlugin_new();
        if (g_ptpRecords[view] == nullptr) {
            DISCBuiltin_paramError(kMethod[view], ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "ParticipantCommonDataPlugin.");
            result = nullptr;
        } else {
            ptpSetView(g_ptpRecords[view], view);
        }
    }
    if (takeGlobalLock) {
        (void)ORXOsapi_global_unlock();
    }
    return result;
}

} // namespace

struct PRESTypePlugin **DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT
{
    return ptpAssert(kPtpBootstrap, takeGlobalLock);
}

struct PRESTypePlugin **DISCBuiltinTopicParticipantConfigDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT
{
    return ptpAssert(kPtpConfig, takeGlobalLock);
}

struct PRESTypePlugin **DISCBuiltinTopicParticipantDataPlugin_assert(int32_t takeGlobalLock) ORX_NOEXCEPT
{
    return ptpAssert(kPtpFull, takeGlobalLock);
}

struct PRESTypePlugin *DISCBuiltinTopicParticipantCommonDataPlugin_new(void) ORX_NOEXCEPT
{
    struct PRESTypePlugin *record = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&record, struct PRESTypePlugin)) {
        DISCBuiltin_paramError("DISCBuiltinTopicParticipantCommonDataPlugin_new", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "PRESTypePlugin (%lu bytes).", (unsigned long)sizeof(struct PRESTypePlugin));
        return nullptr;
    }
    memset(record, 0, sizeof(*record));
    record->typePluginKind = kPtpTypePluginKind;
    record->typePluginVersion = kPtpTypePluginVersion;
    record->onParticipantAttached = ptpOnParticipantAttached;
    record->onParticipantDetached = ptpOnParticipantDetached;
    record->onEndpointDetached = DISCBuiltinTopicParticipantCommonDataPlugin_onEndpointDetached;
    record->createSample = ptpCreateSample;
    record->deleteSample = ptpDestroySample;
    record->instanceToKeyHash = DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash;
    record->serializedSampleToKeyHash = DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash;
    record->getSample = DISCBuiltinTopicParticipantCommonDataPlugin_getSample;
    record->returnSample = DISCBuiltinTopicParticipantCommonDataPlugin_returnSample;
    record->getKeyKind = ptpGetKeyKind;
    record->getSerializedKeyMaxSize = DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize;
    record->serializeKey = ptpSerializeKey;
    record->deserializeKey = ptpDeserializeKey;
    record->getBuffer = ptpGetBuffer;
    record->returnBuffer = ptpReturnBuffer;
    return record;
}

void DISCBuiltinTopicParticipantCommonDataPlugin_delete(struct PRESTypePlugin *plugin) ORX_NOEXCEPT
{
    if (plugin != nullptr) {
        ORXOsapiHeap_freeStructure(plugin);
    }
}

void *DISCBuiltinTopicParticipantBootstrapDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo,
                                                                        int32_t, void *) ORX_NOEXCEPT
{
    return ptpAttach(kPtpBootstrap, participantData, endpointInfo);
}

void *DISCBuiltinTopicParticipantConfigDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo, int32_t,
                                                                     void *) ORX_NOEXCEPT
{
    return ptpAttach(kPtpConfig, participantData, endpointInfo);
}

void *DISCBuiltinTopicParticipantDataPlugin_onEndpointAttached(void *participantData, void *endpointInfo, int32_t,
                                                               void *) ORX_NOEXCEPT
{
    return ptpAttach(kPtpFull, participantData, endpointInfo);
}

void DISCBuiltinTopicParticipantCommonDataPlugin_onEndpointDetached(void *endpointData) ORX_NOEXCEPT
{
    struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed = ptpEndpoint(endpointData);
    if (ed == nullptr) {
        return;
    }
    if (ed->pools != nullptr) {
        DISCBuiltinTopicParticipantDataPool_finalizeAllPools(ed->pools);
        ORXOsapiHeap_freeStructure(ed->pools);
    }
    PRESTypePluginDefaultEndpointData_delete(ed->defaultEndpointData);
    DISCBuiltin_deleteRtpsContext(ed->rtpsContext);
    ORXOsapiHeap_freeStructure(ed);
}

void *DISCBuiltinTopicParticipantCommonDataPlugin_getSample(void *endpointData, void **handle) ORX_NOEXCEPT
{
    static const char *const kMethod = "DISCBuiltinTopicParticipantCommonDataPlugin_getSample";
    struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed = ptpEndpoint(endpointData);
    struct DISCBuiltinTopicParticipantData *sample =
        (struct DISCBuiltinTopicParticipantData *)PRESTypePluginDefaultEndpointData_getSample(ed->defaultEndpointData,
                                                                                              handle);
    if (sample == nullptr) {
        DISCBuiltin_paramError(kMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Sample.");
        return nullptr;
    }
    memset(sample, 0, sizeof(*sample));
    sample->parameter = DISCBuiltinTopicParticipantDataPool_getParameter(ed->pools);
    if (sample->parameter == nullptr) {
        DISCBuiltin_paramError(kMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "ParticipantParameter buffer.");
        PRESTypePluginDefaultEndpointData_returnSample(ed->defaultEndpointData, sample,
                                                       handle != nullptr ? *handle : nullptr);
        return nullptr;
    }
    return sample;
}

void DISCBuiltinTopicParticipantCommonDataPlugin_returnSample(void *endpointData, void *sample,
                                                              void *handle) ORX_NOEXCEPT
{
    struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed = ptpEndpoint(endpointData);
    struct DISCBuiltinTopicParticipantData *s = (struct DISCBuiltinTopicParticipantData *)sample;
    if (s->parameter != nullptr) {
        DISCBuiltinTopicParticipantDataPool_returnParameter(ed->pools, s->parameter);
        s->parameter = nullptr;
    }
    PRESTypePluginDefaultEndpointData_returnSample(ed->defaultEndpointData, sample, handle);
    PRESTypePluginDefaultEndpointData_trimSamples(ed->defaultEndpointData);
}
