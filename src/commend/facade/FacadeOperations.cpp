/* Facade operations shared by the protocol services.
 *
 * Nothing here keeps state of its own: every operation works on the area
 * or sample its caller owns, on the caller's thread. The overhead estimate
 * a sample check computes is cached in the sample (protocolOverhead),
 * which only its writer's thread touches. Sizes are summed in 64 bits and
 * saturate at INT32_MAX, so no estimate wraps.
 */
#include "commend/facade/FacadeOperations.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterSampleSend_impl.h"
#include "mig/generator/Generator.h"
#include "netio/configurator/Configurator.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "advlog/logger/Logger.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "commend/common/EncapsulationInfo.h"

const struct ORXLogMessage COMMEND_LOG_FACADE_NO_DESTINATIONS_AVAILABLE_xxxxxxxxs[1] = {
    {0x20B2000u,
     "[Local Participant: %x %x %x | Local Endpoint %x] [Remote Participant: %x %x %x | Remote Endpoint %x] "
     "No destinations available to %s. This could prevent communication with the remote endpoint.\n"}};
const struct ORXLogMessage COMMEND_LOG_FACADE_ENTRYPORT_CREATION_FAILURE_sd[1] = {
    {0x20B2001u, "!create %s entryPort for port %d.\n"}};
const struct ORXLogMessage COMMEND_LOG_WRITER_FRAGMENT_SIZE_INFO_xxxxuu[1] = {
    {0x20B2002u,
     "[Local Participant: %x %x %x | Local Endpoint %x] Local writer will fragment a sample if its serialized size "
     "is greater than (%u - estimated protocol overhead for the sample). When fragmenting samples, local writer "
     "will send a maximum of (%u - estimated protocol overhead for the sample) bytes per fragment.\n"}};

namespace {

#define FACADE_SUB COMMEND_SUBMODULE_MASK_FACADE
#define FACADE_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                   \
    COMMENDLog_workerMsg((LEVEL), FACADE_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define FACADE_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                     \
    COMMENDLog_workerParamMsg((LEVEL), FACADE_SUB, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

constexpr int64_t kInt32Max = 2147483647;
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
/* Fixed parts of the overhead estimates (octets). */
constexpr int64_t kInfoTimestampSize = 12;
constexpr int64_t kBatchBase = 40;
constexpr int64_t kSessionDataBase = 32;
constexpr int64_t kDataBase = 24;
constexpr int64_t kSessionFragBase = 48;
constexpr int64_t kFragBase = 40;
constexpr int64_t kInlineReserve = 80;
constexpr int32_t kLargeThreshold = 65536;
constexpr int32_t kFragmentPayloadMax = 65535;

inline int64_t saturate(int64_t v) { return v > kInt32Max ? kInt32Max : v; }

inline void setNone(VRAKWeakReference *wr)
{
    wr->manager = nullptr;
    wr->slot = kNoIndex;
    wr->generation = 0;
}

inline bool isSet(const VRAKWeakReference *wr) { return wr->manager != nullptr && wr->slot != kNoIndex; }

/* The locator info of an entry port: kind, address and port of locator, no
 * host name, no encapsulations, priority 0, the alias list. */
void makeEntryportInfo(ORXNetioLocatorInfo *info, const ORXNetioLocator *locator, const ORXNetioAliasList *aliases)
{
    memset(info, 0, sizeof(*info));
    info->locator.kind = locator->kind;
    memcpy(info->locator.address, locator->address, sizeof(info->locator.address));
    info->locator.port = locator->port;
    if (aliases != nullptr) {
        info->aliasList = *aliases;
    }
}

/* The growth of a message protected with receiver MACs for r receivers. */
int64_t receiverMacGrowth(const MIGGeneratorProperty *p, int64_t r)
{
    const int64_t base = p->messageProtectionOverheadBase;
    const int64_t perReceiver = p->messageProtectionOverheadPerReceiver;
    if (perReceiver == 0 || r < 1) {
        return base;
    }
    if (perReceiver > 0 && r > (kInt32Max - base) / perReceiver + 1) {
        return kInt32Max;
    }
    return saturate(base + perReceiver * (r - 1));
}

int64_t protectionGrowth(const MIGGeneratorProperty *p, const COMMENDLocalWriterState *state, int64_t receivers)
{
    int64_t growth = 0;
    if (state->messageProtectionWithReceiverMacs) {
        growth = receiverMacGrowth(p, receivers);
    } else if (state->messageProtection) {
        growth = p->messageProtectionOverhead;
    }
    if (state->submessageProtection) {
        growth += p->submessageProtectionOverhead;
    }
    return growth;
}

int64_t headerOverhead(const MIGGenerator *generator, const MIGGeneratorSample *sample)
{
    return (int64_t)generator->property.rtpsOverhead + ((sample->hasSourceTimestamp & 1) != 0 ? kInfoTimestampSize : 0);
}

int64_t largestBatchInfo(const MIGGeneratorSample *sample, const COMMENDLocalWriterRO *writerRO)
{
    int64_t largest = 0;
    if (sample->batchSampleInfos == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < writerRO->encapsulationInfoCount; ++i) {
        if (sample->batchSampleInfos[i].length > largest) {
            largest = sample->batchSampleInfos[i].length;
        }
    }
    return largest;
}

int64_t dataOverhead(const MIGGenerator *generator, const MIGGeneratorSample *sample,
                     const COMMENDLocalWriterRO *writerRO, const COMMENDLocalWriterState *state)
{
    const int64_t h = headerOverhead(generator, sample);
    int64_t o;
    if (state->batching) {
        o = h + largestBatchInfo(sample, writerRO) + kBatchBase;
    } else if (state->sessions) {
        o = h + kSessionDataBase + kInlineReserve;
    } else {
        o = h + kDataBase + kInlineReserve;
    }
    o += sample->inlineQosLength;
    o += protectionGrowth(&generator->property, state, state->batching ? 1 : state->receiverCount);
    return saturate(o);
}

int64_t fragOverhead(const MIGGenerator *generator, const MIGGeneratorSample *sample,
                     const COMMENDLocalWriterRO *writerRO, const COMMENDLocalWriterState *state, int32_t reliable,
                     int32_t fragmentLimited)
{
    const int64_t h = headerOverhead(generator, sample);
    const int64_t reserve = (reliable && fragmentLimited) ? 0 : kInlineReserve;
    int64_t o;
    if (state->batching) {
        o = h + largestBatchInfo(sample, writerRO) + kBatchBase;
    } else if (state->sessions) {
        o = h + kSessionFragBase + reserve;
    } else {
        o = h + kFragBase + reserve;
    }
    o += sample->inlineQosLength;
    o += protectionGrowth(&generator->property, state, state->receiverCount);
    return saturate(o);
}

/* 1 for an IPv4 multicast address in the last four octets or an IPv6
 * multicast address. */
bool isMulticastAddress(const uint8_t *a)
{
    if (a[0] == 0xFF) {
        return true;
    }
    for (int i = 0; i < 12; ++i) {
        if (a[i] != 0) {
            return false;
        }
    }
    return a[12] >= 0xE0 && a[12] <= 0xEF;
}

int compareSigned(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int compareUnsigned(uintptr_t a, uintptr_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

/* The whole seconds from first to now, less one when now's fraction is the
 * smaller, within +-4294967295. */
int64_t elapsedSeconds(const ORXNtpTime *now, const ORXNtpTime *first)
{
    int64_t s = now->sec - first->sec;
    if (now->frac < first->frac) {
        s -= 1;
    }
    if (s > 4294967295LL) {
        s = 4294967295LL;
    } else if (s < -4294967295LL) {
        s = -4294967295LL;
    }
    return s;
}

int32_t captureClassIdList(void *configurator, const char *transports, int32_t *classIdsOut, int32_t capacity,
                           int32_t *countOut) noexcept
{
    COMMENDNetioCapTransportClassIdList list;
    if (!COMMENDNetioCapTransportPlugin_getTransportClassIdListFromString(
            &list, static_cast<ORXNetioConfigurator *>(configurator), transports, nullptr)) {
        return 0;
    }
    int32_t n = list.count < capacity ? list.count : capacity;
    if (n < 0) {
        n = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        classIdsOut[i] = list.classIds[i];
    }
    *countOut = n;
    return 1;
}

} // namespace

extern "C" {

int32_t COMMENDFacade_sendAck(struct COMMENDFacade *facade, int32_t *sizeOut, const struct MIGGeneratorAck *ack,
                              const struct COMMENDFacadeReaderMessage *message, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDFacade_sendAck";
    MIGGenerator *generator = facade->generator;
    if (message->destinationCount <= 0) {
        FACADE_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, COMMEND_LOG_FACADE_NO_DESTINATIONS_AVAILABLE_xxxxxxxxs,
                   generator->guidPrefix.hostId, generator->guidPrefix.appId, generator->guidPrefix.instanceId,
                   message->readerObjectId, message->writerGuid->hostId, message->writerGuid->appId,
                   message->writerGuid->instanceId, message->writerGuid->objectId, "send ACKs/NACKs");
        return 0;
    }
    if (!MIGGenerator_beginMessage(generator, message->endianness, nullptr, message->destinations,
                                   message->destinationCount, message->transportPriority, message->securityProperty,
                                   worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return 0;
    }
    int32_t size = 0;
    if (!MIGGenerator_addAck(
            generator, &size, message->readerObjectId, message->writerGuid, message->remoteSecurity,
            MIGGeneratorAck_in(
                {.flags = (uint8_t)ack->flags, .snState = ack->snState, .count = ack->count, .kind = ack->kind}),
            worker)) {
        /* Nothing is sent: the next begin on this worker starts afresh. */
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "ACK");
        return 0;
    }
    if (!MIGGenerator_finishMessage(generator, worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return 0;
    }
    if (sizeOut != nullptr) {
        *sizeOut = size;
    }
    return 1;
}

int32_t COMMENDFacade_sendAppAck(struct COMMENDFacade *facade, int32_t ignored, struct MIGRtpsAppAck *appAck,
                                 const struct COMMENDFacadeReaderMessage *message,
                                 struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDFacade_sendAppAck";
    (void)ignored;
    if (message->destinationCount <= 0) {
        FACADE_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 1;
    }
    MIGGenerator *generator = facade->generator;
    if (!MIGGenerator_beginMessage(generator, message->endianness, nullptr, message->destinations,
                                   message->destinationCount, message->transportPriority, message->securityProperty,
                                   worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return 0;
    }
    if (!MIGGenerator_addAppAck(generator, 0, message->readerObjectId, message->writerGuid, message->remoteSecurity,
                                appAck, worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "APP_ACK");
        return 0;
    }
    if (!MIGGenerator_finishMessage(generator, worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return 0;
    }
    return 1;
}

void COMMENDFacade_updateEntryPort(struct COMMENDFacade *facade, struct VRAKWeakReference *entryport,
                                   const struct ORXNetioLocator *locator, const struct ORXNetioAliasList *aliasList,
                                   struct VRAKWorker *worker) ORX_NOEXCEPT
{
    ORXNetioLocatorInfo info;
    makeEntryportInfo(&info, locator, aliasList);
    VRAKWeakReference created;
    setNone(&created);
    if (locator->kind != ORX_NETIO_LOCATOR_KIND_INVALID) {
        if (!COMMENDFacade_addEntryport(facade, &created, &info, worker)) {
            FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDFacade_updateEntryPort", ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                             "Entryport.");
            setNone(&created);
        }
    }
    if (isSet(entryport)) {
        (void)COMMENDFacade_removeEntryport(facade, entryport, worker);
        setNone(entryport);
    }
    if (isSet(&created)) {
        *entryport = created;
    }
}

int32_t COMMENDFacade_updateEntryPorts(struct COMMENDFacade *facade, struct VRAKWeakReference *entryports,
                                       int32_t *countInOut, const struct ORXNetioLocator *locators,
                                       int32_t locatorCount, const struct ORXNetioAliasList *aliasList,
                                       struct VRAKWorker *worker) ORX_NOEXCEPT
{
    VRAKWeakReference created[COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX];
    int32_t createdCount = 0;
    const int32_t n = locatorCount < COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX
                          ? locatorCount
                          : COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX;
    for (int32_t i = 0; i < n; ++i) {
        ORXNetioLocatorInfo info;
        makeEntryportInfo(&info, &locators[i], aliasList);
        setNone(&created[createdCount]);
        if (!COMMENDFacade_addEntryport(facade, &created[createdCount], &info, worker)) {
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDFacade_updateEntryPorts", ORX_LOG_CREATION_FAILURE_s,
                       "entryport");
            continue;
        }
        ++createdCount;
    }
    int32_t old = *countInOut;
    if (old > COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX) {
        old = COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX;
    }
    for (int32_t i = 0; i < old; ++i) {
        (void)COMMENDFacade_removeEntryport(facade, &entryports[i], worker);
        setNone(&entryports[i]);
    }
    for (int32_t i = 0; i < createdCount; ++i) {
        entryports[i] = created[i];
    }
    *countInOut = createdCount;
    return 1;
}

uint64_t COMMENDFacade_clampTestDropSettings(uint64_t settings) ORX_NOEXCEPT
{
    if ((settings & 0xFFu) > 100u) {
        settings = (settings & ~(uint64_t)0xFFu) | 100u;
    }
    return settings;
}

int32_t COMMENDLocalReaderRW_init(struct COMMENDLocalReaderRW *readerRW, struct COMMENDFacade *facade,
                                  const struct COMMENDLocalReaderProperty *property,
                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDLocalReaderRW_init";
    readerRW->lossSettings = COMMENDFacade_clampTestDropSettings(property->lossSettings);
    readerRW->lossKind = property->lossKind;
    readerRW->firstFragmentTimestampOnly = property->firstFragmentTimestampOnly;
    readerRW->builtinMaxSampleSize = property->builtinMaxSampleSize;
    readerRW->unicastEntryportCount = 0;
    setNone(&readerRW->multicastEntryport);
    for (int32_t i = 0; i < COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX; ++i) {
        setNone(&readerRW->unicastEntryports[i]);
    }
    if (property->noEntryports) {
        return 1;
    }
    int32_t unicastCount = property->unicastLocatorCount;
    if (unicastCount > COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX) {
        unicastCount = COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX;
    }
    for (int32_t i = 0; i < unicastCount; ++i) {
        ORXNetioLocatorInfo info;
        makeEntryportInfo(&info, &property->unicastLocators[i], &property->aliasList);
        if (!COMMENDFacade_addEntryport(facade, &readerRW->unicastEntryports[i], &info, worker)) {
            setNone(&readerRW->unicastEntryports[i]);
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_FACADE_ENTRYPORT_CREATION_FAILURE_sd,
                       "unicast", (int)property->unicastLocators[i].port);
            return 0;
        }
        ++readerRW->unicastEntryportCount;
    }
    const ORXNetioLocator *multicast = &property->multicastLocator;
    if (multicast->kind == ORX_NETIO_LOCATOR_KIND_INVALID || !isMulticastAddress(multicast->address)) {
        return 1;
    }
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    info.locator = *multicast;
    info.aliasList = property->aliasList;
    if (!COMMENDFacade_addEntryport(facade, &readerRW->multicastEntryport, &info, worker)) {
        setNone(&readerRW->multicastEntryport);
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, COMMEND_LOG_FACADE_ENTRYPORT_CREATION_FAILURE_sd,
                   "multicast", (int)multicast->port);
        return 0;
    }
    return 1;
}

void COMMENDLocalReaderRW_removeEntryports(struct COMMENDLocalReaderRW *readerRW, struct COMMENDFacade *facade,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t count = readerRW->unicastEntryportCount;
    if (count > COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX) {
        count = COMMEND_LOCAL_ENDPOINT_UNICAST_ENTRYPORT_MAX;
    }
    for (int32_t i = 0; i < count; ++i) {
        (void)COMMENDFacade_removeEntryport(facade, &readerRW->unicastEntryports[i], worker);
    }
    if (isSet(&readerRW->multicastEntryport)) {
        (void)COMMENDFacade_removeEntryport(facade, &readerRW->multicastEntryport, worker);
    }
}

int32_t COMMENDLocalReaderRW_updateEntryports(struct COMMENDLocalReaderRW *readerRW, struct COMMENDFacade *facade,
                                              const struct COMMENDLocalReaderProperty *property,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (property->unicastLocatorCount != -1 &&
        !COMMENDFacade_updateEntryPorts(facade, readerRW->unicastEntryports, &readerRW->unicastEntryportCount,
                                        property->unicastLocators, property->unicastLocatorCount, &property->aliasList,
                                        worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDLocalReaderRW_updateEntryports", ORX_LOG_GET_FAILURE_s,
                   "unicast entryports");
        return 0;
    }
    if (property->multicastLocator.kind != ORX_NETIO_LOCATOR_KIND_INVALID) {
        COMMENDFacade_updateEntryPort(facade, &readerRW->multicastEntryport, &property->multicastLocator,
                                      &property->aliasList, worker);
    }
    return 1;
}

int32_t COMMENDLocalReaderRO_init(struct COMMENDLocalReaderRO *readerRO,
                                  const struct COMMENDLocalReaderProperty *property,
                                  const struct COMMENDReaderSampleListener *sampleListener,
                                  struct VRAKFastBufferPool *externalDataPool) ORX_NOEXCEPT
{
    readerRO->sampleListener = sampleListener;
    readerRO->reassembly = property->reassembly;
    readerRO->sampleFlagsAreFragFlags = property->sampleFlagsAreFragFlags;
    readerRO->udpv4SameHostPreference = property->udpv4SameHostPreference;
    readerRO->udpv6SameHostPreference = property->udpv6SameHostPreference;
    readerRO->resourcePool = nullptr;
    readerRO->externalDataPool = externalDataPool != nullptr ? 1 : 0;
    memset(readerRO->readerInfo, 0, sizeof(readerRO->readerInfo));
    if (property->reassembly == 0) {
        return 1;
    }
    readerRO->resourcePool = COMMENDFragmentedSampleTableResourcePool_new(&property->fragmentPool, externalDataPool);
    if (readerRO->resourcePool == nullptr) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDLocalReaderRO_init", ORX_LOG_CREATION_FAILURE_s,
                   "fstResourcePool");
        return 0;
    }
    return 1;
}

void COMMENDLocalReaderRO_finalize(struct COMMENDLocalReaderRO *readerRO) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleTableResourcePool *pool = readerRO->resourcePool;
    if (pool == nullptr) {
        return;
    }
    const bool inUse = pool->tableCount > 0;
    COMMENDFragmentedSampleTableResourcePool_delete(pool); /* logs the refusal itself */
    if (!inUse) {
        readerRO->resourcePool = nullptr;
    }
}

int COMMENDLocalReaderRO_compare(const void *a, const void *b) ORX_NOEXCEPT
{
    const auto *x = static_cast<const COMMENDLocalReaderRO *>(a);
    const auto *y = static_cast<const COMMENDLocalReaderRO *>(b);
    int c = compareUnsigned((uintptr_t)x->sampleListener, (uintptr_t)y->sampleListener);
    if (c == 0) c = compareSigned(x->reassembly, y->reassembly);
    if (c == 0) c = compareUnsigned((uintptr_t)x->resourcePool, (uintptr_t)y->resourcePool);
    if (c == 0) c = compareSigned(x->externalDataPool, y->externalDataPool);
    if (c == 0) {
        const int m = memcmp(x->readerInfo, y->readerInfo, sizeof(x->readerInfo));
        c = m < 0 ? -1 : (m > 0 ? 1 : 0);
    }
    if (c == 0) c = compareSigned(x->sampleFlagsAreFragFlags, y->sampleFlagsAreFragFlags);
    if (c == 0) c = compareSigned(x->udpv4SameHostPreference, y->udpv4SameHostPreference);
    if (c == 0) c = compareSigned(x->udpv6SameHostPreference, y->udpv6SameHostPreference);
    return c;
}

int32_t COMMENDLocalWriterRO_init(struct COMMENDLocalWriterRO *writerRO, struct COMMENDFacade *facade,
                                  struct VRAKFastBufferPool **servicePoolInOut, uint32_t writerObjectId,
                                  const struct COMMENDLocalWriterProperty *property, int32_t skipEncapsulations,
                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDLocalWriterRO_init";
    writerRO->keyed = property->keyed;
    writerRO->aliasList = property->aliasList;
    writerRO->gapEnabled = property->gapEnabled;
    writerRO->fixedProtocolOverhead = property->fixedProtocolOverhead;
    writerRO->udpv4ShmemPreference = property->udpv4ShmemPreference;
    writerRO->udpv6ShmemPreference = property->udpv6ShmemPreference;
    writerRO->furtherValue = property->furtherValue;
    writerRO->endianness = property->endianness;
    writerRO->encapsulationInfoCount = 0;
    writerRO->encapsulationInfos = nullptr;
    writerRO->designatedEncapsulationIndex = 0;
    writerRO->transportEncapsulationCount = 0;
    writerRO->transportEncapsulations = nullptr;
    writerRO->transportPluginPool = nullptr;

    if (!skipEncapsulations) {
        if (property->transportEncapsulationCount < 1 || property->transportEncapsulations == nullptr) {
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "transport encapsulation count");
            return 0;
        }
        if (property->encapsulationInfoCount <= 0 || property->encapsulationInfos == nullptr) {
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "encapsulation info count");
            return 0;
        }
        const int32_t transports = property->transportEncapsulationCount;
        if (!ORXOsapiHeap_allocateArray(&writerRO->transportEncapsulations, transports,
                                        struct COMMENDTransportEncapsulationInfo)) {
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                       "alloc array for transportEncapsulationInfo");
            return 0;
        }
        memcpy(writerRO->transportEncapsulations, property->transportEncapsulations,
               (size_t)transports * sizeof(COMMENDTransportEncapsulationInfo));
        writerRO->transportEncapsulationCount = transports;
        if (!ORXOsapiHeap_allocateArray(&writerRO->encapsulationInfos, property->encapsulationInfoCount,
                                        struct ORXEncapsulationInfo)) {
            FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                       "alloc array for encapsulationInfo");
            return 0;
        }
        memcpy(writerRO->encapsulationInfos, property->encapsulationInfos,
               (size_t)property->encapsulationInfoCount * sizeof(ORXEncapsulationInfo));
        writerRO->encapsulationInfoCount = property->encapsulationInfoCount;
        for (int32_t i = 0; i < writerRO->encapsulationInfoCount; ++i) {
            const uint16_t id = writerRO->encapsulationInfos[i].encapsulationId;
            if (id < 12 && id != 4 && id != 5) {
                writerRO->designatedEncapsulationIndex = i;
                break;
            }
        }
        const int32_t bufferSize = transports * (int32_t)sizeof(ZEPH_Transport_Plugin *);
        VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        poolProperty.growth.initial = 2;
        poolProperty.growth.maximal = -1;
        poolProperty.growth.increment = -1;
        const char *const poolType = "ORXOsapiAlignment_getAlignmentOf(ZEPH_Transport_Plugin *)";
        if (servicePoolInOut != nullptr && *servicePoolInOut == nullptr) {
            *servicePoolInOut =
                VRAKFastBufferPool_newWithParams(bufferSize, (int32_t)alignof(ZEPH_Transport_Plugin *), nullptr,
                                                 nullptr, nullptr, nullptr, &poolProperty, poolType, 0);
            if (*servicePoolInOut == nullptr) {
                FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "Writer Service transport plugin pool.");
                return 0;
            }
        }
        if (servicePoolInOut != nullptr && VRAKFastBufferPool_getBufferSize(*servicePoolInOut) >= bufferSize) {
            writerRO->transportPluginPool = *servicePoolInOut;
        } else {
            writerRO->transportPluginPool =
                VRAKFastBufferPool_newWithParams(bufferSize, (int32_t)alignof(ZEPH_Transport_Plugin *), nullptr,
                                                 nullptr, nullptr, nullptr, &poolProperty, poolType, 0);
            if (writerRO->transportPluginPool == nullptr) {
                FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "transport plugin pool");
                return 0;
            }
        }
    }

    writerRO->tokenBucket = property->tokenBucket;
    writerRO->publicationThread = property->publicationThread;
    writerRO->asyncSizeLimit = property->asyncSizeLimit;
    writerRO->asyncPublishMode = property->asyncPublishMode;
    writerRO->fragmentationEnabled = property->fragmentationEnabled;
    if (!writerRO->fragmentationEnabled) {
        writerRO->fragmentPayloadMax = 0;
        writerRO->fragmentationThreshold = 0;
        writerRO->minMaxMessageSize = 0;
        return 1;
    }
    int32_t m = 0;
    if (!ORXNetioConfigurator_getMinMaxMessageSize(facade->configurator, property->aliasList.value, &m, worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "failed to determine fragment size");
        return 0;
    }
    writerRO->minMaxMessageSize = m;
    int32_t threshold = m;
    if (m > kLargeThreshold &&
        (property->largeDataFormat || property->fragmentBelowTransportMtuDisabled || property->largeMessageTransport)) {
        threshold = kLargeThreshold;
    }
    const int32_t limit = property->asyncSizeLimit;
    if (property->tokenBucket != nullptr && limit > 0 && limit < threshold && property->limitFragmentToSizeLimit) {
        threshold = limit;
    }
    writerRO->fragmentationThreshold = threshold;
    writerRO->fragmentPayloadMax = threshold < kFragmentPayloadMax ? threshold : kFragmentPayloadMax;
    const MIGGenerator *generator = facade->generator;
    FACADE_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD_NAME, COMMEND_LOG_WRITER_FRAGMENT_SIZE_INFO_xxxxuu,
               generator != nullptr ? generator->guidPrefix.hostId : 0u,
               generator != nullptr ? generator->guidPrefix.appId : 0u,
               generator != nullptr ? generator->guidPrefix.instanceId : 0u, writerObjectId, (unsigned)threshold,
               (unsigned)writerRO->fragmentPayloadMax);
    return 1;
}

void COMMENDLocalWriterRO_finalize(struct COMMENDLocalWriterRO *writerRO,
                                   struct VRAKFastBufferPool *servicePool) ORX_NOEXCEPT
{
    if (writerRO->transportEncapsulations != nullptr) {
        ORXOsapiHeap_freeArray(writerRO->transportEncapsulations);
        writerRO->transportEncapsulations = nullptr;
    }
    writerRO->transportEncapsulationCount = 0;
    if (writerRO->encapsulationInfos != nullptr) {
        ORXOsapiHeap_freeArray(writerRO->encapsulationInfos);
        writerRO->encapsulationInfos = nullptr;
    }
    writerRO->encapsulationInfoCount = 0;
    if (writerRO->transportPluginPool != nullptr && writerRO->transportPluginPool != servicePool) {
        VRAKFastBufferPool_delete(writerRO->transportPluginPool);
    }
    writerRO->transportPluginPool = nullptr;
}

namespace {

/* The refusals of a sample check, out of line: the check itself keeps no
 * log call (the overhead and the destination's maximum go into the first
 * refusal's line only). */
enum class SampleRefusal { OVERHEAD_FILLS_DESTINATION, FRAGMENT_SIZE, DOES_NOT_FIT };

[[gnu::noinline, gnu::cold]] int32_t refuseSample(SampleRefusal refusal, int64_t overhead,
                                                  int32_t destinationMessageSizeMax, struct VRAKWorker *worker)
{
    const char *const METHOD_NAME = "COMMENDFacade_canSampleBeSent";
    switch (refusal) {
    case SampleRefusal::OVERHEAD_FILLS_DESTINATION:
        FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                         "RTPS DATA_FRAG submessage cannot hold both user payload and RTPS protocol overhead. The "
                         "RTPS protocol overhead of %u bytes does not fit in the destination transport MTU of %u "
                         "bytes.\n",
                         (unsigned)overhead, (unsigned)destinationMessageSizeMax);
        break;
    case SampleRefusal::FRAGMENT_SIZE:
        FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                         "sample fragment size.\n");
        break;
    case SampleRefusal::DOES_NOT_FIT:
        FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                         "Fragment data not supported by this writer.\n");
        break;
    }
    return 0;
}

/* The fragment size of a sample that goes out as DATA_FRAG and has none
 * yet, out of line (the check of a DATA makes no call): 1, or 0 (logged)
 * when it cannot be set. */
[[gnu::noinline]] int32_t fragmentSample(struct COMMENDFacade *facade, struct MIGGeneratorSample *sample,
                                         const struct COMMENDLocalWriterRO *writerRO,
                                         const struct COMMENDLocalWriterState *writerState, int32_t reliable,
                                         int32_t fragmentLimited, struct VRAKWorker *worker)
{
    if (COMMENDFacade_setSampleFragmentSize(facade, sample, writerRO, writerState, reliable, fragmentLimited, worker)) {
        return 1;
    }
    return refuseSample(SampleRefusal::FRAGMENT_SIZE, 0, 0, worker);
}

} // namespace

int32_t COMMENDFacade_canSampleBeSent(struct COMMENDFacade *facade, int32_t *mustFragmentOut,
                                      struct MIGGeneratorSample *sample, int32_t encapsulationIndex,
                                      const struct COMMENDLocalWriterRO *writerRO,
                                      const struct COMMENDLocalWriterState *writerState,
                                      int32_t destinationMessageSizeMax, int32_t reliable, int32_t fragmentLimited,
                                      struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int64_t o = sample->protocolOverhead;
    if (o == 0) {
        o = writerRO->fixedProtocolOverhead != 0 ? writerRO->fixedProtocolOverhead
                                                 : dataOverhead(facade->generator, sample, writerRO, writerState);
        sample->protocolOverhead = (int32_t)o;
    }
    const int64_t max = destinationMessageSizeMax;
    if (o >= max) return refuseSample(SampleRefusal::OVERHEAD_FILLS_DESTINATION, o, destinationMessageSizeMax, worker);
    /* A sample without serialized data (a dispose or unregister that
     * carries only its key hash) is as long as its data buffer. */
    const int64_t s = zeph::commend::detail::sampleSerializedLength(sample, encapsulationIndex);
    const int64_t t = writerRO->fragmentationThreshold;
    if (t != 0 && s > (t + o <= max ? t : max - o)) {
        *mustFragmentOut = 1;
        if (sample->fragmentSize != 0) return 1;
        return fragmentSample(facade, sample, writerRO, writerState, reliable, fragmentLimited, worker);
    }
    if (s + o <= max) {
        *mustFragmentOut = 0;
        return 1;
    }
    return refuseSample(SampleRefusal::DOES_NOT_FIT, o, destinationMessageSizeMax, worker);
}

int32_t COMMENDFacade_setSampleFragmentSize(struct COMMENDFacade *facade, struct MIGGeneratorSample *sample,
                                            const struct COMMENDLocalWriterRO *writerRO,
                                            const struct COMMENDLocalWriterState *writerState, int32_t reliable,
                                            int32_t fragmentLimited, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    (void)worker;
    const MIGGenerator *generator = facade->generator;
    const bool computed = writerRO->fixedProtocolOverhead == 0;
    const int64_t o = computed ? fragOverhead(generator, sample, writerRO, writerState, reliable, fragmentLimited)
                               : (int64_t)writerRO->fixedProtocolOverhead;
    const int64_t m = writerRO->minMaxMessageSize;
    if (o >= m) {
        FACADE_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, "COMMENDFacade_setSampleFragmentSize",
                         ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                         "RTPS DATA_FRAG submessage cannot hold both user payload and RTPS protocol overhead. The "
                         "RTPS protocol overhead of %u bytes does not fit in the minimum transport MTU of %u "
                         "bytes.\n",
                         (unsigned)o, (unsigned)m);
        return 0;
    }
    if (o + writerRO->fragmentPayloadMax <= m) {
        sample->fragmentSize = writerRO->fragmentPayloadMax;
        return 1;
    }
    int64_t size = m - o;
    if (computed && writerState->messageProtectionWithReceiverMacs && !fragmentLimited && size < m / 2) {
        /* Each fragment may go to a subset of the receivers: size it for
         * half of them rather than let the MACs eat most of the payload. */
        const int64_t half = writerState->receiverCount / 2;
        int64_t o2 = headerOverhead(generator, sample);
        if (writerState->batching) {
            o2 += largestBatchInfo(sample, writerRO) + kBatchBase;
        } else {
            o2 += writerState->sessions ? kSessionFragBase + kInlineReserve : kFragBase + kInlineReserve;
        }
        o2 += sample->inlineQosLength;
        o2 += receiverMacGrowth(&generator->property, half);
        if (writerState->submessageProtection) {
            o2 += generator->property.submessageProtectionOverhead;
        }
        size = m - saturate(o2);
    }
    sample->fragmentSize = (int32_t)size;
    return 1;
}

int32_t COMMENDFacade_shouldDropSampleForTest(uint64_t settings, int32_t mode, const struct ORXNtpTime *receptionTime,
                                              struct ORXNtpTime *firstReceptionTime,
                                              const struct VRAKSequenceNumber *sn, int32_t length) ORX_NOEXCEPT
{
    settings = COMMENDFacade_clampTestDropSettings(settings);
    const uint32_t p = (uint32_t)(settings & 0xFFu);
    const uint32_t d = (uint32_t)((settings >> 8) & 0xFFu);
    if (p == 0 || d == 0) {
        return 0;
    }
    if (d != COMMEND_TEST_DROP_DURATION_UNLIMITED) {
        if (firstReceptionTime->sec == 0 && firstReceptionTime->frac == 0) {
            *firstReceptionTime = *receptionTime;
        }
        if (elapsedSeconds(receptionTime, firstReceptionTime) >= (int64_t)d) {
            return 0;
        }
    }
    const uint32_t snLow = sn->low;
    const uint32_t lowest = (uint32_t)((settings >> 32) & 0xFFFFu);
    const uint32_t highest = (uint32_t)((settings >> 48) & 0xFFFFu);
    if ((lowest != COMMEND_TEST_DROP_SN_UNBOUNDED && snLow < lowest) ||
        (highest != COMMEND_TEST_DROP_SN_UNBOUNDED && snLow > highest)) {
        return 0;
    }
    if (mode == COMMEND_TEST_DROP_MODE_RANDOM_LENGTH || mode == COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE) {
        const uint32_t minLength = (uint32_t)((settings >> 16) & 0xFFu);
        const uint32_t maxLength = (uint32_t)((settings >> 24) & 0xFFu);
        if (length == 0 || (minLength != COMMEND_TEST_DROP_LENGTH_UNBOUNDED && length < (int32_t)minLength) ||
            (maxLength != COMMEND_TEST_DROP_LENGTH_UNBOUNDED && length > (int32_t)maxLength)) {
            return 0;
        }
    }
    const uint32_t every = 100u / p; /* p is 1..100 here */
    if (mode == COMMEND_TEST_DROP_MODE_EVERY_NTH_SN) {
        return snLow % every == 0 ? 1 : 0;
    }
    if (mode == COMMEND_TEST_DROP_MODE_LENGTH_MULTIPLE) {
        return (uint32_t)length % every == 0 ? 1 : 0;
    }
    return (uint32_t)ORXOsapiUtility_randRange(0, 100) <= p ? 1 : 0;
}

int32_t
COMMENDNetioCapTransportPlugin_getTransportClassIdListFromString(struct COMMENDNetioCapTransportClassIdList *listOut,
                                                                 struct ORXNetioConfigurator *configurator,
                                                                 const char *aliasListText, void *ignored) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "COMMENDNetioCapTransportPlugin_getTransportClassIdListFromString";
    (void)ignored;
    VRAKWorker *worker = ADVLOGLogger_getWorker();
    if (worker == nullptr) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "worker");
        return 0;
    }
    ORXNetioConfiguratorTransportClassIdList list;
    memset(&list, 0, sizeof(list));
    if (!ORXNetioConfigurator_getTransportClassIdListFromString(configurator, &list, aliasListText, worker)) {
        FACADE_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_ss,
                   "transport class list from alias list with value = ", aliasListText != nullptr ? aliasListText : "");
        return 0;
    }
    int32_t n = list.count;
    if (n > COMMEND_NETIO_CAP_CLASS_ID_LIST_MAX) {
        n = COMMEND_NETIO_CAP_CLASS_ID_LIST_MAX;
    } else if (n < 0) {
        n = 0;
    }
    listOut->count = n;
    for (int32_t i = 0; i < n; ++i) {
        listOut->classIds[i] = list.classIds[i];
    }
    return 1;
}

void COMMENDFacade_getCaptureClassIdConverter(struct ORXNetioCapClassIdConverter *converterOut,
                                              struct ORXNetioConfigurator *configurator) ORX_NOEXCEPT
{
    converterOut->configurator = configurator;
    converterOut->function = captureClassIdList;
}

int32_t COMMENDFacade_isNetworkCaptureEnabled(const struct COMMENDFacade *facade) ORX_NOEXCEPT
{
    return ORXNetioCap_isNetworkCaptureEnabled() && facade->captureManager != nullptr ? 1 : 0;
}

} // extern "C"
