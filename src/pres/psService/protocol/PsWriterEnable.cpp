/* Enabling a local writer (PsWriterEnable.h).
 *
 *     enableLocalWriterWithCursor:
 *         openRecords, settleBatch, weAllocateSessions, encapsulations
 *         (PsWriterEnableSettings), weBindTypePlugin, weCreateHistory,
 *         weAcquireEventThreads, weCreateProtocolWriters, weMarkEnabled
 *     any failure -> PRESPsService_releaseEnabledWriter, state stays 0
 *
 * Decisions this file makes:
 * - A failed enabling releases what it attached, so enabling the writer
 *   again starts from nothing (never a second history or protocol writer
 *   over the first).
 * - A writer holds a share (a reference count) of its group's batch-flush
 *   and topic-query event threads; its destruction gives the share back,
 *   the group's destruction stops the threads.
 * - The writer's object id is the second word of its row's key (group
 *   object id, writer object id).
 *
 * Locks: the caller holds the service's area and both tables; the writer's
 * row shares its group row's area, which this file enters through the two
 * cursors.
 */
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/localEndpoint/PsWriterFilterSettings.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "netio/configurator/Configurator.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "pres/eventThread/EventThread.h"
#include "pres/psService/localEndpoint/PsWriterGroupEventThread.h"
#include "pres/psService/protocol/PsWriterTopicQuery.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointProtection.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/localEndpoint/PsEndpointTypePlugin.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/localEndpoint/PsWriterDriverSettings.h"
#include "pres/psService/protocol/PsWriterHistoryListener.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriterThrottle.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/table/Cursor.h"
#include "writer_history/common/WriterHistoryPlugin.h"

namespace {

// Both names go to the log as the reporting method. The build helpers log under the first, so a
// failure in a nested step reads as a failure of enabling; the teardown helpers log under the
// second.
const char *const WRITER_ENABLE = "PRESPsService_enableLocalWriterWithCursor";
const char *const WRITER_RELEASE = "PRESPsService_releaseEnabledWriter";

/* One enabling: its arguments and what it has made so far. */
struct WriterEnablingState {
    PRESPsService *service;
    VRAKCursor *groupCursor;
    VRAKCursor *writerCursor;
    VRAKWorker *worker;
    // Null until weOpenWriterRecords has entered the writer's area. The end of enabling tests it,
    // and groupRW likewise, to know which areas it has to finish and whether there is a record to
    // release.
    PRESPsServiceWriterRW *rw;
    PRESPsServiceWriterGroupRW *groupRW;
    const PRESPsServiceWriterRO *ro;
    uint32_t objectId;
    // Built by weSettleBatchAndEncapsulations and finalized at the end of enabling, whether it
    // worked or not. The history driver call and the protocol writer properties point into these
    // lists, so they have to stay unchanged until the last protocol writer is made.
    PRESPsWriterEncapsulationLists lists;
    const PRESPsGroupPresentation *presentation; /* the group's, or null */
    // Filled in stages: the defaults in weEnableSteps, compression in weBindTypePlugin, limits and
    // settings in weCreateHistory. A later stage may read what an earlier one wrote, so the order
    // of the stages matters.
    PRESWriterHistoryDriverProperty driverProperty;
    PRESTypePluginEndpointInfo endpointInfo;
    // Kept here and not on a helper's stack because endpointInfo.encapsulations points at it when
    // the type plug-in is attached.
    PRESTypePluginEncapsulationInfo typeEncapsulations[COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX * 8];
    const ORXOsapiCompressionPlugin *compression;
    // Copies of the topic's names, cut at 255 characters. The driver property points at these two
    // buffers, which live as long as this enabling state.
    char topicName[256];
    char typeName[256];
    int32_t fragmentationEnabled; /* whether the protocol writers may fragment */
    bool madeEnabled;             /* this call took the writer to enabled */
};

// Logs one failed step and returns false, so that a step can end with "return weFail(...)". It
// releases nothing: what was made so far stays reachable from the writer's record, and
// PRESPsService_enableLocalWriterWithCursor has it released.
bool weFail(WriterEnablingState &e, const char *what) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                               what);
    return false;
}

// Tells from the writer's object id alone whether it has keys. The answer decides the key pool,
// the instance limits, the protocol writers' filterRestriction and who enables the history driver,
// so these uses have to agree on this one test.
bool weWriterIsKeyed(uint32_t objectId) noexcept
{
    // Only the low six bits count. An id ending in 0xC3 gives 0xC3 & 0x3F = 3 and has no key; one
    // ending in 0xC2 gives 2 and is keyed, as is any value not listed.
    switch (objectId & 0x3Fu) {
    case 3:
    case 4:
    case 12:
    case 13:
    case 60: return false;
    default: return true;
    }
}

/* The writer's property list: the one its creator handed (kept while it
 * lives), else the copy its record took from its property. */
const PRESSequenceProperty *weWriterProperties(const PRESPsServiceWriterRW *rw) noexcept
{
    // The two lists are not merged: when the creator's list is present, a property found only in
    // the record's copy is not seen.
    return rw->properties != nullptr ? rw->properties : &rw->settings.propertyQosPolicy.value;
}

// A missing read-only area counts as not anonymous.
bool weWriterIsAnonymous(const WriterEnablingState &e) noexcept
{
    return e.ro != nullptr && (e.ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) != 0;
}

/* ---- Records ---- */

bool weOpenWriterRecords(WriterEnablingState &e) noexcept
{
    // First step of enabling: it enters the writer's area, then the group's, and collects the ids
    // and names the later steps use. A failure here leaves rw null, so the caller has neither a
    // record to release nor an area to finish for this row.
    e.rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(e.writerCursor, nullptr));
    if (e.rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Table \"%s\"",
                                   PRES_PS_SERVICE_WRITER_TABLE);
        return false;
    }
    e.ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(e.writerCursor));
    const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(e.writerCursor));
    // From here on the writer's area is entered, so a refusal leaves it to the caller to finish
    // it. A record without its entity is refused as well.
    if (e.ro == nullptr || key == nullptr || e.rw->entity == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Cursor key from table \"%s\"", PRES_PS_SERVICE_WRITER_TABLE);
        return false;
    }
    e.objectId = key->objectId;
    // Entered second. If this fails for a writer that is already enabled, its state still says so
    // and the caller leaves it running.
    e.groupRW = static_cast<PRESPsServiceWriterGroupRW *>(VRAKCursor_modifyReadWriteArea(e.groupCursor, nullptr));
    if (e.groupRW == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Table \"%s\"",
                                   PRES_PS_SERVICE_WRITER_GROUP_TABLE);
        return false;
    }
    const char *topic = nullptr;
    const char *type = nullptr;
    PRESParticipant *participant = e.service->core.participant;
    // The topic reference in the writer's record is resolved through the participant; the two null
    // arguments are results this code does not ask for.
    if (!PRESParticipant_getTopicAndTypeFromWR(participant, &topic, nullptr, &type, nullptr, &e.rw->handle.topicRef,
                                               e.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Topic and type");
        return false;
    }
    // A null name becomes the empty string, so that the later users of these buffers have a
    // terminated string to read.
    snprintf(e.topicName, sizeof(e.topicName), "%s", topic != nullptr ? topic : "");
    snprintf(e.typeName, sizeof(e.typeName), "%s", type != nullptr ? type : "");
    return true;
}

/* ---- Sessions ---- */

template <typename T>
bool weAllocateSessionArray(WriterEnablingState &e, T **out, int32_t count) noexcept
{
    // The count is at least 1 here, because weAllocateSessions never asks for less. The zeroing
    // gives the per-session counters their starting value.
    if (ORXOsapiHeap_allocateArray(out, count, T)) {
        memset(*out, 0, sizeof(T) * (size_t)count);
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "Array with %d elements of size %zu bytes", (int)count, sizeof(T));
    return false;
}

/* The session storage: one session per channel (at least one) plus one
 * for topic-query dispatch. */
bool weAllocateSessions(WriterEnablingState &e) noexcept
{
    PRESPsServiceWriterRW *rw = e.rw;
    // Each locator filter of the writer's settings stands for one channel.
    const int32_t channels = (int32_t)rw->settings.locatorFilterQosProperty.length;
    // No filters and no topic queries give 1 session; three filters with topic queries give 3 + 1
    // = 4. Everything kept per session below is sized by this count.
    const int32_t count = (channels > 0 ? channels : 1) + (rw->topicQueryDispatchEnabled ? 1 : 0);
    PRESPsWriterEnabledState *state = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&state, struct PRESPsWriterEnabledState)) {
        return weFail(e, "Enabled writer state");
    }
    memset(state, 0, sizeof(*state));
    // Attached to the record before the arrays are allocated, so that a failure further down
    // leaves a state which PRESPsService_releaseEnabledWriter finds and frees.
    rw->enabledWriter = state;
    state->sessionCount = count;
    // The first failed allocation ends the chain. The arrays not reached stay null from the memset
    // above, and weFreeEnabledState skips null ones.
    if (!weAllocateSessionArray(e, &state->commendWriterRefs, count) ||
        !weAllocateSessionArray(e, &state->firstNonReclaimableSns, count) ||
        !weAllocateSessionArray(e, &state->sessionArray1, count) ||
        !weAllocateSessionArray(e, &state->lastSessionSn, count) ||
        !weAllocateSessionArray(e, &state->sessionArray2, count) ||
        !weAllocateSessionArray(e, &state->writtenSamples, count) ||
        !weAllocateSessionArray(e, &state->writtenSampleSessions, count) ||
        !weAllocateSessionArray(e, &state->sessionIndices, count)) {
        return false;
    }
    // The references get their proper initializer in place of plain zero bytes; the release later
    // looks at each one's manager to see whether a protocol writer was made. Session i maps to
    // index i.
    for (int32_t i = 0; i < count; ++i) {
        state->commendWriterRefs[i] = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
        state->sessionIndices[i] = i;
    }
    // The record's pointers are aliases, and the arrays belong to the enabled state.
    // weFreeEnabledState resets the aliases when it frees the arrays; neither may be freed through
    // the record.
    rw->sessionArray1 = state->sessionArray1;
    rw->lastSessionSn = state->lastSessionSn;
    rw->sessionArray2 = state->sessionArray2;
    rw->writtenSamples = state->writtenSamples;
    rw->writtenSampleSessions = state->writtenSampleSessions;
    rw->commendWriterRefs = state->commendWriterRefs;
    /* A secure match keeps one handle pair per session: more sessions
     * than the participant's buffers hold take the writer's own pool. */
    if (count > 1 && e.service->core.interceptor != nullptr) {
        // With a single session, or without an interceptor, handleStatePool stays null.
        state->handleStatePool = PRESInterceptorHandleStatePool_new(count);
        if (state->handleStatePool == nullptr) return weFail(e, "Writer interceptor state buffer pool");
    }
    return true;
}

/* ---- Batch settings, encapsulations ---- */

bool weSettleBatchAndEncapsulations(WriterEnablingState &e) noexcept
{
    // Settles which batching is really in force and what the writer can serialize. The type
    // plug-in, the history and the protocol writers are all sized from these results.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    // The batch settings are worked out from the QoS policy and the writer's properties together
    // and put in batchInForce. Later steps read batchInForce and not batchQosPolicy, which may
    // differ from it.
    if (!PRESPsService_setTurboModeProperties(&state->batchInForce, &state->turbo, &rw->settings.batchQosPolicy,
                                              weWriterProperties(rw), e.objectId, e.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                   "Turbo mode properties");
        return false;
    }
    // Copied to the record as well, where weSelectHistoryPlugin reads batchEnabled when it looks
    // for refused combinations.
    rw->batchEnabled = state->batchInForce.enable;
    rw->maxFlushDelay = state->batchInForce.maxFlushDelay;
    /* The installed transports (none without a facade: the writer then
     * only serializes in its default encapsulation). */
    ZEPH_Transport_Plugin *plugins[16] = {};
    int32_t count = 0;
    COMMENDFacade *facade = e.service->core.facade;
    if (facade != nullptr && facade->configurator != nullptr) {
        // The capacity matches the plugins array above. The count is compared with it before the
        // array is filled, so 16 installed transports are accepted and 17 make enabling fail.
        const int32_t capacity = 16;
        // The order of the tests matters: the count has to be known before it is checked, and
        // checked before the plug-ins are fetched. With a count of 0 the fetch is skipped.
        if (!ORXNetioConfigurator_getInstalledTransportPluginCount(facade->configurator, &count, e.worker) ||
            count > capacity ||
            (count > 0 &&
             !ORXNetioConfigurator_getInstalledTransportPlugins(facade->configurator, plugins, &capacity, e.worker))) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "Installed transport plugins");
            return false;
        }
    }
    // Given the installed transports, the transport settings and the data representations. No log
    // line is written here when it fails.
    if (!PRESPsService_buildWriterEncapsulationLists(&e.lists, plugins, count, &rw->settings.transportEncapsulation,
                                                     &rw->settings.dataRepresentationQosPolicy, e.worker)) {
        return false;
    }
    // Applies the writer's properties to the list entries just built, so it cannot run earlier.
    // Their lazyBufferGet and immediateBufferReturn flags are read later by weSelectHistoryPlugin.
    if (!PRESPsServiceHelper_getEncapsulationInfoFromProperties(e.lists.encapsulations, e.lists.encapsulationCount,
                                                                weWriterProperties(rw), e.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Encapsulation info from properties");
        return false;
    }
    return true;
}

/* ---- Type plug-in and compression ---- */

void weFillEndpointInfo(WriterEnablingState &e, int32_t forceMd5) noexcept
{
    // Describes the writer to its type plug-in. It needs the batch settings and the encapsulation
    // lists, so weSettleBatchAndEncapsulations has to come first.
    const PRESPsServiceWriterRW *rw = e.rw;
    const PRESPsWriterEnabledState *state = rw->enabledWriter;
    PRESTypePluginEndpointInfo &info = e.endpointInfo;
    // Fields not set below, the compression plug-in among them, are zero after this. Whatever the
    // caller adds has to be added after this helper.
    memset(&info, 0, sizeof(info));
    info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER;
    info.initialSamples = rw->settings.resourceLimitsQosPolicy.initialSamples;
    info.maxSamples = rw->settings.resourceLimitsQosPolicy.maxSamples;
    info.keyPoolEnabled = weWriterIsKeyed(e.objectId) ? 1 : 0;
    info.initialKeys = rw->settings.resourceLimitsQosPolicy.initialInstances;
    info.maxKeys = rw->settings.resourceLimitsQosPolicy.maxInstances;
    info.batchingEnabled = state->batchInForce.enable;
    info.batchMaxSamples = state->batchInForce.maxSamples;
    info.batchMaxDataBytes = state->batchInForce.maxDataBytes;
    const int32_t sessions = state->sessionCount;
    const PRESPsWriterResourceLimits &wrl = rw->settings.writerResourceLimits;
    // One batch more than configured, for each session: 8 initial batches and 3 sessions hand 9
    // and 3 to PRESPsService_limitProduct.
    info.initialBatchBuffers = PRESPsService_limitProduct(wrl.initialBatches + 1, sessions);
    // Only a positive maximum is scaled. Zero or a negative value passes through unchanged; adding
    // one to -1 would otherwise turn it into 0 and lose its meaning.
    info.maxBatchBuffers =
        wrl.maxBatches > 0 ? PRESPsService_limitProduct(wrl.maxBatches + 1, sessions) : wrl.maxBatches;
    info.forceMd5KeyHash = forceMd5;
    /* The type plug-in reads its limits from the writer's properties, as a
     * reader's does (discovery's announcement writers take the string and
     * list budgets of what they serialize from them). */
    const PRESSequenceProperty *properties = weWriterProperties(rw);
    // Only the length and the pointer are handed over. The items stay with the list
    // weWriterProperties chose.
    info.properties.length = properties->length;
    info.properties.properties = properties->items;
    info.programContextUserData = rw->handle.userObject;
    // Cut to the size of typeEncapsulations, so that the loop below cannot write past the array;
    // entries beyond it are left out of what the type plug-in is told.
    const uint32_t n =
        e.lists.encapsulationCount < (uint32_t)(sizeof(e.typeEncapsulations) / sizeof(e.typeEncapsulations[0]))
            ? e.lists.encapsulationCount
            : (uint32_t)(sizeof(e.typeEncapsulations) / sizeof(e.typeEncapsulations[0]));
    for (uint32_t i = 0; i < n; ++i) e.typeEncapsulations[i] = {e.lists.encapsulations[i].encapsulationId, 0};
    info.encapsulationCount = (int32_t)n;
    info.encapsulations = e.typeEncapsulations;
    info.typePlugin = rw->typePlugin;
}

bool weBindTypePlugin(WriterEnablingState &e) noexcept
{
    // Attaches the writer to its type plug-in and settles compression. The two belong together:
    // whether compression is kept depends on the largest serialized sample, which is asked for
    // with the endpoint data the attaching returns.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    const uint32_t mask = rw->settings.endpointSecurityAttributes.endpointMask;
    int32_t forceMd5 = 0;
    // Both bits have to be set: a mask of 0x80000020 forces the MD5 key hash, while 0x80000000 or
    // 0x20 alone leaves the choice to the property. When the mask forces it, the property is not
    // read, so a value that is no boolean cannot fail enabling then.
    if ((mask & 0x80000020u) == 0x80000020u) {
        forceMd5 = 1;
    } else if (!PRESSequenceProperty_getBoolean(weWriterProperties(rw), &forceMd5, nullptr,
                                                "dds.type_plugin.force_md5_keyhash", 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Property '%s' does not have a boolean value\n",
                                   "dds.type_plugin.force_md5_keyhash");
        return false;
    }
    // Has to follow the choice of forceMd5, which it stores, and precede the attaching, which
    // takes the finished endpointInfo.
    weFillEndpointInfo(e, forceMd5);
    const PRESDataRepresentationQosPolicy &dr = rw->settings.dataRepresentationQosPolicy;
    // The candidate comes from the compression ids, level and threshold of the data representation
    // policy. It is provisional: it may still be dropped below.
    if (!PRESPsService_selectWriterCompressionPlugin(&e.compression, dr.compressionIds, dr.writerCompressionLevel,
                                                     dr.writerCompressionThreshold, e.worker)) {
        return false;
    }
    // Set after weFillEndpointInfo, which would have cleared it.
    e.endpointInfo.compressionPlugin = const_cast<ORXOsapiCompressionPlugin *>(e.compression);
    int32_t forced = 0;
    // Absent means 0, not forced. A value that is no boolean ends enabling before the type plug-in
    // is attached.
    if (!PRESSequenceProperty_getBoolean(weWriterProperties(rw), &forced, nullptr,
                                         "dds.data_writer.compression.force_compression", 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Property '%s' does not have a boolean value\n",
                                   "dds.data_writer.compression.force_compression");
        return false;
    }
    PRESTypePlugin *plugin = rw->typePlugin;
    // A writer without a type plug-in, or whose plug-in has no attach callback, goes on without
    // endpoint data from here.
    if (plugin != nullptr && plugin->onEndpointAttached != nullptr) {
        rw->typePluginEndpointData =
            plugin->onEndpointAttached(PRESPsService_lookupTypePluginParticipantData(e.service, e.typeName, e.worker),
                                       &e.endpointInfo, 1, nullptr);
        // Remembered for the release, which calls the detach callback only when this is set.
        state->attached = rw->typePluginEndpointData != nullptr ? 1 : 0;
        // Missing endpoint data is an error only for a plug-in that has a type code; one without a
        // type code carries on with null data.
        if (rw->typePluginEndpointData == nullptr && plugin->typeCode != nullptr) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_ATTACH_TEMPLATE,
                                       "%s", "Endpoint to type plugin");
            return false;
        }
    }
    // The largest size over the writer's encapsulations: sizes of 100 and 104 bytes give 104. It
    // stays 0 when there is no plug-in or the plug-in cannot tell.
    int32_t largest = 0;
    for (uint32_t i = 0;
         plugin != nullptr && plugin->getSerializedSampleMaxSize != nullptr && i < e.lists.encapsulationCount; ++i) {
        const int32_t size = (int32_t)plugin->getSerializedSampleMaxSize(rw->typePluginEndpointData, 1,
                                                                         e.lists.encapsulations[i].encapsulationId, 0);
        if (size > largest) largest = size;
    }
    state->maxSerializedSampleSize = largest;
    // Only a writer that both batches and compresses needs the size of a batch buffer; in other
    // cases 0 is passed on.
    const uint32_t batchBuffer =
        state->batchInForce.enable && e.compression != nullptr
            ? PRESParticipant_calculateBatchBufferSize(e.service->core.participant, &e.endpointInfo, (uint32_t)largest)
            : 0;
    // Finding that compression cannot pay off is no failure. The writer is enabled without it,
    // which is why the message goes out at the local level and not as an error.
    if (!PRESPsService_writerKeepsCompression(e.compression, forced, dr.writerCompressionThreshold,
                                              state->batchInForce.enable, state->batchInForce.maxSamples, batchBuffer,
                                              (uint32_t)largest, e.worker)) {
        PRESPsServiceCore_logParam(
            ORX_LOG_BIT_LOCAL, e.worker, WRITER_ENABLE, ORX_LOG_EMPTY_TEMPLATE, "%s",
            "The compression for this writer has been disabled because any sample/batch under the current "
            "compression and/or batching QoSs will not be eligible to be compressed since it's expected to increase "
            "his size");
        e.compression = nullptr;
    }
    // Taken after the decision above, so the record and the driver property see the same outcome:
    // a dropped plug-in gives 0 here and null in the driver property.
    state->compressionEnabled = e.compression != nullptr ? 1 : 0;
    e.driverProperty.compressionPlugin = e.compression;
    e.driverProperty.compressionForced = forced;
    e.driverProperty.compressionLevel = dr.writerCompressionLevel;
    e.driverProperty.compressionThreshold = dr.writerCompressionThreshold;
    // The same value the type plug-in was given in endpointInfo, so that the history and the type
    // plug-in treat key hashes alike.
    e.driverProperty.forceMd5KeyHash = forceMd5;
    return true;
}

/* ---- Writer history ---- */

void weFillDriverLimits(WriterEnablingState &e) noexcept
{
    // Copies limits and policies from the record into the driver property. Where a condition skips
    // a field, the default from weEnableSteps remains. Batch values come from batchInForce, the
    // settings in force.
    const PRESPsServiceWriterRW *rw = e.rw;
    const PRESPsWriterEnabledState *state = rw->enabledWriter;
    PRESWriterHistoryDriverProperty &p = e.driverProperty;
    const PRESPsResourceLimits &rl = rw->settings.resourceLimitsQosPolicy;
    const PRESPsWriterResourceLimits &wrl = rw->settings.writerResourceLimits;
    p.initialSamples = rl.initialSamples;
    p.maxSamples = rl.maxSamples;
    p.samplesIncrement = rl.sampleIncrement;
    p.maxSamplesPerInstance = rl.maxSamplesPerInstance;
    // A configured count of 0 or less still gives one hash bucket.
    p.instanceHashBuckets = rl.instanceHashBuckets > 0 ? rl.instanceHashBuckets : 1;
    // For a writer without keys the three instance fields stay 0, as weEnableSteps cleared them.
    if (weWriterIsKeyed(e.objectId)) {
        p.initialInstances = rl.initialInstances;
        p.maxInstances = rl.maxInstances;
        p.instancesIncrement = rl.instanceIncrement;
    }
    p.historyKind = rw->settings.historyQosPolicy.kind;
    p.historyDepth = rw->settings.historyQosPolicy.depth;
    p.unblockRequestPoolProperty = {wrl.initialConcurrentBlockingThreads, wrl.maxConcurrentBlockingThreads, -1};
    // Having a flow controller is what makes the writer publish asynchronously here; no separate
    // setting is consulted.
    p.asynchronousPublication = rw->flowController != nullptr ? 1 : 0;
    p.reliabilityKind = rw->reliabilityKind;
    p.maxBlockingTime = rw->maxBlockingTime;
    p.acknowledgmentKind = rw->settings.reliabilityQosPolicy.acknowledgmentKind;
    /* Without it the history has no update data and answers no
     * instance-state request. */
    p.instanceStateDataEnabled =
        rw->settings.reliabilityQosPolicy.instanceStateConsistencyKind == PRES_RECOVER_INSTANCE_STATE_CONSISTENCY ? 1
                                                                                                                  : 0;
    /* Only a durable writer (transient local, transient, persistent) keeps
     * samples for late joiners; a volatile one keeps the default depth. */
    const int32_t durability = rw->settings.durabilityQosPolicy.kind;
    if (durability >= 1 && durability <= 3) p.durabilityWriterDepth = rw->settings.durabilityQosPolicy.writerDepth;
    p.destinationOrderKind = rw->settings.destinationOrderQosPolicy.kind;
    p.destinationOrderScope = rw->settings.destinationOrderQosPolicy.scope;
    p.sourceTimestampTolerance = rw->settings.destinationOrderQosPolicy.sourceTimestampTolerance;
    p.lifespan = rw->lifespanDuration;
    // Has to equal the session count passed to PRESWriterHistoryDriver_new, since the per-session
    // arrays handed over with it have exactly this many entries.
    p.sessionCountForHistory = state->sessionCount;
    p.snapshotTopicQueriesEnabled = rw->topicQueryDispatchEnabled;
    if (rw->topicQueryDispatchEnabled) {
        /* One snapshot record per active snapshot query the writer answers. */
        const int32_t initial = rw->settings.writerResourceLimits.initialActiveTopicQueries;
        // At least one record: a configured initial count of 0 gives 1, a count of 8 stays 8.
        p.snapshotTopicQueryInfoInitialCount = initial > 0 ? initial : 1;
        p.snapshotTopicQueryInfoMaxCount = -1;
    }
    p.batchEnabled = state->batchInForce.enable;
    p.batchMaxDataBytes = state->batchInForce.maxDataBytes;
    p.batchMaxMetaDataBytes = state->batchInForce.maxMetaDataBytes;
    p.batchMaxSamples = state->batchInForce.maxSamples;
    p.batchSourceTimestampResolution = state->batchInForce.sourceTimestampResolution;
    p.accessScope = rw->accessScope;
    p.turboModeEnabled = state->turbo.enabled;
    // The maximum is formed from the instance limit and the filter limit: 10 instances and 4
    // filters hand 10 and 4 to PRESPsService_limitProduct.
    p.keyOnlyFilteredReadersPoolProperty = {
        rl.initialInstances, PRESPsService_limitProduct(rl.maxInstances, wrl.maxRemoteReaderFilters), -1};
    // Borrowed pointers into the enabling state, which is freed when enabling ends.
    p.topicName = e.topicName;
    p.typeName = e.typeName;
}

// Declared early because weFillDriverSettings needs it; the body is further down, next to the
// other helpers for the reliable-protocol settings. Both uses have to share one test, so that the
// history and the protocol writers agree on whether settings were given.
bool weProtocolSettingsGiven(const PRESPsWriterProtocolSettings &w) noexcept;

/* Keep durations, lifecycle, durability, send window, the history and
 * wire properties (PsWriterDriverSettings.h). */
bool weFillDriverSettings(WriterEnablingState &e) noexcept
{
    // Gathers the inputs for PRESPsService_fillWriterDriverSettings from the record, the
    // participant and the type plug-in. The input structure holds pointers to them and lives only
    // for this call.
    const PRESPsServiceWriterRW *rw = e.rw;
    const PRESPsServiceWriterPropertyRW &s = rw->settings;
    COMMENDFacade *facade = e.service->core.facade;
    PRESPsWriterDriverSettingsInput in{};
    in.durability = &s.durabilityQosPolicy;
    in.lifecycle = &s.writerDataLifecycle;
    // Null tells the callee that no reliable-protocol settings were given, so it does not take a
    // block of zeros for real values.
    in.protocol = weProtocolSettingsGiven(s.reliableProtocol) ? &s.reliableProtocol : nullptr;
    in.resourceLimits = &s.resourceLimitsQosPolicy;
    in.historySampleLimit = s.sendQueueSize;
    in.writerProperties = weWriterProperties(rw);
    in.participantProperties = &e.service->core.participant->property.propertyList;
    // Null when the service has no facade, the same case in which the transport list is empty.
    in.configurator = facade != nullptr ? facade->configurator : nullptr;
    in.keyed = weWriterIsKeyed(e.objectId) ? 1 : 0;
    // The key kind is 0 when there is no type plug-in or it cannot tell. weSetFilterSettings
    // applies the same rule.
    in.keyKind = rw->typePlugin != nullptr && rw->typePlugin->getKeyKind != nullptr ? rw->typePlugin->getKeyKind() : 0;
    in.objectId = e.objectId;
    in.reliabilityKind = rw->reliabilityKind;
    in.accessScope = rw->accessScope;
    in.keepsOwnVirtualGuid = rw->groupSequenceExempt;
    in.signatureRequired = s.writerFlags[2];
    in.signatureCompanion = s.writerFlags[3];
    in.epochId = PRESParticipant_getEpochId(e.service->core.participant);
    // A failure to find out ends enabling; it is not taken as "no".
    if (!PRESPsService_typeRequiresFilterOnSerialized(e.service, &rw->handle.topicRef, &in.filterOnSerialized,
                                                      e.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "typeRequiresFilterOnSerialized property");
        return false;
    }
    // Fills in the property that already holds the compression results and the limits.
    // weSetFilterSettings reads virtualHeartbeats and the protocol writers read endianness from it
    // afterwards, so this call has to come before both.
    return PRESPsService_fillWriterDriverSettings(&e.driverProperty, &in, WRITER_ENABLE, e.worker) != 0;
}

/* The writer-history plug-in: "dds.data_writer.history.plugin_name" of the
 * writer or the participant, else by the durability's storage settings.
 * The durable history is refused with batching, multi-channel and the
 * lazy or immediate fast-pool modes. */
ZEPH_WriterHistory_Plugin *weSelectHistoryPlugin(WriterEnablingState &e, const char **nameOut) noexcept
{
    // Returns null both for a refused combination and for an unknown plug-in. The caller may use
    // the name only when a plug-in is returned, because a refusal leaves nameOut unset.
    const PRESPsServiceWriterRW *rw = e.rw;
    const PRESSequenceProperty *participantList = &e.service->core.participant->property.propertyList;
    const char *name =
        PRESSequenceProperty_getValue2(participantList, weWriterProperties(rw), "dds.data_writer.history.plugin_name");
    if (name == nullptr) {
        // With no name given in the properties, enabled storage settings select the ODBC history,
        // otherwise the memory one is used.
        name = rw->settings.durabilityQosPolicy.storageSettings.enable ? PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME
                                                                       : PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME;
    }
    // Durable is judged by the name alone, so naming the ODBC plug-in in a property brings the
    // same refusals as enabling storage settings.
    const bool odbc = strcmp(name, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) == 0;
    bool lazy = false;
    // One encapsulation in either pool mode is enough to make the whole writer count as lazy.
    for (uint32_t i = 0; i < e.lists.encapsulationCount; ++i) {
        lazy = lazy || e.lists.encapsulations[i].lazyBufferGet || e.lists.encapsulations[i].immediateBufferReturn;
    }
    // The first match is the one reported. A durable writer that batches and is lazy gets the
    // batching message. With a history other than ODBC only batching together with lazy is
    // refused; multi-channel alone is accepted.
    const char *refused = odbc && rw->batchEnabled ? "Durable writer history and batching"
                          : odbc && rw->settings.locatorFilterQosProperty.length > 0
                              ? "Durable writer history and multi-channel"
                          : rw->batchEnabled && lazy ? "Get-lazy or return-immediate allocation mode and batching"
                          : odbc && lazy ? "Get-lazy or return-immediate allocation mode and ODBC plugin in use"
                                         : nullptr;
    if (refused != nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                   refused);
        return nullptr;
    }
    // Looked up in the service's own list, so a plug-in has to be registered there before a writer
    // that names it is enabled.
    ZEPH_WriterHistory_Plugin *plugin = PRESPsWriterHistoryPluginList_lookupPlugin(&e.service->core.pluginList, name);
    if (plugin == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Writer history plugin. Requested plugin does not exists");
    }
    *nameOut = name;
    return plugin;
}

/* The writer's filter-index limit as its history plug-in allows
 * (PRESPsServiceWriterRW_getEffectiveMaxRemoteReaderFilters over the
 * writer's configured max_remote_reader_filters; read before the driver
 * exists), and the filter status with that many free indices: a finite
 * limit is the capacity, an unlimited one starts at one word of indices
 * and grows when linking needs more. */
bool weInitializeFilterStatus(WriterEnablingState &e, const ZEPH_WriterHistory_Plugin *plugin) noexcept
{
    PRESPsServiceWriterRW *rw = e.rw;
    // Works on a local copy, so that putting in this writer's limit does not change the plug-in
    // record other writers look up.
    ZEPH_WriterHistory_Plugin limits = *plugin;
    limits.maxRemoteReaderFilters = rw->settings.writerResourceLimits.maxRemoteReaderFilters;
    rw->effectiveMaxRemoteReaderFilters = PRESPsServiceWriterRW_getEffectiveMaxRemoteReaderFilters(rw, &limits);
    const int32_t maximum = rw->effectiveMaxRemoteReaderFilters;
    // A limit of 32 gives 32 indices and a limit of 0 gives none; a negative limit starts with
    // PRES_PS_FILTER_STATUS_BITS.
    rw->filterIndexCapacity = maximum < 0 ? PRES_PS_FILTER_STATUS_BITS : maximum;
    rw->remoteReaderFilterCount = 0;
    if (!COMMENDFilterStatus_init(&rw->filterStatus, rw->filterIndexCapacity)) {
        // Keeps the capacity in step with the status: without an initialized status there are no
        // indices to hand out.
        rw->filterIndexCapacity = 0;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                                   "%s", "Filter status. Check maxRemoteReaderFilters");
        return false;
    }
    return true;
}

/* ---- writer filter settings (PsWriterFilterSettings.h) ---- */
/* The writer's filter settings and the driver's key-only filter flag. */
void weSetFilterSettings(WriterEnablingState &e) noexcept
{
    // Needs the results of earlier steps: the batch settings, the encapsulation lists and the
    // driver property's virtualHeartbeats. It has to run before the driver is created, because it
    // sets a field of the driver property.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterFilterSettingsInput in{};
    in.maxRemoteReaderFilters = rw->settings.writerResourceLimits.maxRemoteReaderFilters;
    in.livelinessLeaseDuration = rw->settings.livelinessQosPolicy.leaseDuration;
    in.batchEnabled = rw->enabledWriter->batchInForce.enable;
    in.typePluginKind = rw->typePlugin != nullptr ? rw->typePlugin->typePluginKind : 0;
    in.plainCdr = e.lists.plainCdrPresent;
    in.keyKind = rw->typePlugin != nullptr && rw->typePlugin->getKeyKind != nullptr ? rw->typePlugin->getKeyKind() : 0;
    in.virtualHeartbeats = e.driverProperty.virtualHeartbeats;
    in.properties = weWriterProperties(rw);
    PRESPsWriterFilterSettings out{};
    PRESPsWriterFilterSettings_compute(&out, &in);
    // The record keeps the opposite sense: a computed writerSideFiltering of 1 is stored as 0, so
    // a zeroed record means that filtering at the writer is on.
    rw->writerSideFilteringOff = out.writerSideFiltering ? 0 : 1;
    rw->keyOnlyFilterOptimization = out.keyOnlyFilterOptimization;
    rw->filterOptimization = out.filterOptimization;
    // The record and the history driver have to hold the same answer, so both are set from the one
    // result.
    e.driverProperty.keyOnlyFilteredReaders = out.keyOnlyFilterOptimization;
}
/* ---- end ---- */

bool weCreateHistory(WriterEnablingState &e) noexcept
{
    // Completes the driver property, chooses the history plug-in and creates the driver. The order
    // is fixed: the settings come before the filter settings that read them, and everything comes
    // before PRESWriterHistoryDriver_new.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    weFillDriverLimits(e);
    if (!weFillDriverSettings(e)) return false;
    const char *name = nullptr;
    ZEPH_WriterHistory_Plugin *plugin = weSelectHistoryPlugin(e, &name);
    if (plugin == nullptr) return false;
    // Only a warning, and enabling goes on. A limit of 0 or -1 does not cause it, while a limit of
    // 32 with such a plug-in does.
    if (plugin->classId == 2 && rw->settings.writerResourceLimits.maxRemoteReaderFilters != 0 &&
        rw->settings.writerResourceLimits.maxRemoteReaderFilters != -1) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, e.worker, WRITER_ENABLE, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                   "Finite max_remote_reader_filters not supported with durable writer history. The "
                                   "value will be changed to UNLIMITED");
    }
    // Done ahead of the driver, so that the record's filter limit and filter status exist when the
    // driver is made.
    if (!weInitializeFilterStatus(e, plugin)) return false;
    /* ---- writer filter settings (PsWriterFilterSettings.h) ---- */
    weSetFilterSettings(e);
    /* ---- end ---- */
    PRESParticipant *participant = e.service->core.participant;
    /* The history's listener: its optional slots are fixed here (a
     * listener set later for one of their statuses is not reported). */
    PRESWriterHistoryDriverListener historyListener;
    PRESWriterHistoryDriverListenerContext historyContext;
    PRESPsService_fillWriterHistoryDriverListener(e.service, rw, &historyListener, &historyContext);
    // The driver is handed the enabled state's session arrays, and the protocol writers are later
    // given the addresses of single entries of sessionArray1 and sessionArray2. Both sides thus
    // work on the same per-session values, and the arrays have to outlive them. The group's
    // exclusive area is passed to both too.
    rw->writerHistoryDriver = PRESWriterHistoryDriver_new(
        state->sessionArray1, state->sessionArray2, state->firstNonReclaimableSns, &e.driverProperty, &rw->handle.guid,
        &rw->settings.virtualGuid, nullptr, nullptr, &participant->property.propertyList, weWriterProperties(rw),
        rw->typePlugin, rw->typePluginEndpointData, name, plugin, state->sessionCount, state->sessionIndices,
        e.service->internalClock, e.service->timestampClock, e.lists.encapsulationCount, e.lists.encapsulations,
        &historyListener, &historyContext, e.groupRW->handle.exclusiveArea, nullptr, e.service, e.worker);
    if (rw->writerHistoryDriver == nullptr) return weFail(e, "Writer history driver");
    // Only a writer without keys has its driver enabled here, with a local zero as the instance
    // data. For a keyed writer the driver is created but not enabled by this step.
    if (!weWriterIsKeyed(e.objectId)) {
        int instanceData = 0;
        if (!PRESWriterHistoryDriver_enable(rw->writerHistoryDriver, &instanceData, e.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                       "%s", "Writer history driver");
            // The driver already hangs on the record at this point, so the release deletes it.
            return false;
        }
    }
    return true;
}

/* ---- Group event threads ---- */

bool weAcquireEventThreads(WriterEnablingState &e) noexcept
{
    // Takes shares of the threads the writer needs. Each share is noted in the enabled state when
    // it is taken, so if the second request fails the release still gives the first one back.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    // An infinite flush delay never expires, so such a writer batches without needing the thread.
    if (state->batchInForce.enable && !ORXNtpTime_isInfinite(&state->batchInForce.maxFlushDelay)) {
        // The flush runs on the event thread while the application may be writing, so a writer
        // whose writes are not protected cannot have a finite flush delay.
        if (!state->batchInForce.threadSafeWrite) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                       "Asynchronous flushing and non protected write");
            return false;
        }
        // The request names the callback, the writer's GUID and the cookie size for this writer's
        // flush events.
        const PRESPsWriterGroupEventThreadRequest request = {PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH, nullptr,
                                                             PRESPsWriter_onFlushBatch, &e.rw->handle.guid,
                                                             (int32_t)sizeof(PRESPsServiceFlushBatchCookie)};
        if (!PRESPsService_takeWriterGroupEventThreadShare(e.service, e.groupRW, &request, &state->batchEventThread,
                                                           e.worker)) {
            return false;
        }
        // The group handle is pointed at the batch thread's generator and listener. Several
        // writers of one group may do this; they all take the pointers from the same group record.
        PRESPsWriterGroup &group = e.groupRW->handle;
        group.eventGenerator = &e.groupRW->batchEventThread->generator->parent;
        group.flushListener = &e.groupRW->batchEventThread->listener;
    }
    if (rw->topicQueryDispatchEnabled) {
        /* The publisher's "TQP" thread runs the writer's publication passes. */
        const PRESPsWriterGroupEventThreadRequest request = {
            PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY, nullptr, PRESPsWriter_onDispatchActiveTopicQueriesEvent,
            &e.rw->handle.guid, (int32_t)sizeof(PRESPsServiceFlushBatchCookie)};
        // A second, separate share under its own kind. A writer that batches and answers topic
        // queries holds both.
        if (!PRESPsService_takeWriterGroupEventThreadShare(e.service, e.groupRW, &request,
                                                           &state->topicQueryEventThread, e.worker)) {
            return false;
        }
    }
    return true;
}

/* ---- Protocol writers ---- */

const char *const ENABLE_FRAGMENTATION = "dds.participant.discovery_config.enable_fragmentation";

/* Whether the protocol writers may fragment a sample: never under
 * batching; the participant announcement writers only when the writer's
 * list, else the participant's, sets ENABLE_FRAGMENTATION (false when
 * absent); every other writer may. A value that is no boolean fails. */
bool weReadFragmentation(WriterEnablingState &e) noexcept
{
    // Has to run after batchInForce is settled and before the protocol writers are made, whose
    // properties take the result.
    const PRESPsServiceWriterRW *rw = e.rw;
    // Tested first, so with batching on, the property is not read even for the announcement
    // writers, and a bad value in it goes unnoticed.
    if (rw->enabledWriter->batchInForce.enable) {
        e.fragmentationEnabled = 0;
        return true;
    }
    // For every id other than these two the answer is yes without looking at any property.
    if (e.objectId != MIG_GENERATOR_OBJECT_ID_SPDP_WRITER && e.objectId != MIG_GENERATOR_OBJECT_ID_SPDP_WRITER_SECURE) {
        e.fragmentationEnabled = 1;
        return true;
    }
    if (PRESSequenceProperty_getBoolean2(&e.service->core.participant->property.propertyList, weWriterProperties(rw),
                                         &e.fragmentationEnabled, nullptr, ENABLE_FRAGMENTATION, 0)) {
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Property '%s' does not have a boolean value\n", ENABLE_FRAGMENTATION);
    return false;
}

void weFillCommonWriterProperty(WriterEnablingState &e, COMMENDSrWriterServiceWriterProperty &p) noexcept
{
    // Fills what the reliable, best-effort and anonymous writers have in common. The anonymous
    // writer has a property type of its own and copies these values out of it.
    const PRESPsServiceWriterRW *rw = e.rw;
    const PRESPsWriterEnabledState *state = rw->enabledWriter;
    // Comes first because callers pass memory they have not cleared, and because the reliable
    // settings added later leave some defaults standing.
    COMMENDSrWriterServiceWriterProperty_setDefault(&p);
    p.filterRestriction = weWriterIsKeyed(e.objectId) ? 1 : 0;
    p.gapEnabled = 1;
    p.fragmentationEnabled = e.fragmentationEnabled;
    p.batchMode = state->batchInForce.enable;
    // Either reason gives the writer more than its single plain session, as in weAllocateSessions,
    // except that one channel without topic queries still makes one session.
    p.multiChannelOrTopicQuery = rw->settings.locatorFilterQosProperty.length > 0 || rw->topicQueryDispatchEnabled;
    // The property borrows the encapsulation arrays from the enabling state; they are finalized
    // only after the protocol writers have been made.
    p.encapsulationInfoCount = (int32_t)e.lists.encapsulationCount;
    p.encapsulationInfos = e.lists.encapsulations;
    p.transportEncapsulationCount = e.lists.transportCount;
    p.transportEncapsulations = e.lists.transports;
    p.writerDuration = rw->settings.livelinessQosPolicy.leaseDuration;
    // Read from the driver property, which starts at -1 in weEnableSteps, so the history and the
    // protocol writers serialize with the same choice.
    p.endianness = e.driverProperty.endianness;
    /* A reader on this host reached through shared memory is not sent
     * to over UDP as well. */
    PRESParticipant *participant = e.service->core.participant;
    // Without a facade there is no configurator to ask and the preference is 0. The one answer is
    // used for both UDP versions.
    p.udpv4ShmemPreference = participant != nullptr && participant->facade != nullptr
                                 ? PRESLocatorQosPolicy_prefersSharedMemory(participant->facade->configurator, e.worker)
                                 : 0;
    p.udpv6ShmemPreference = p.udpv4ShmemPreference;
    // The protection settings come from the endpoint mask and the entity's crypto handle. The
    // entry ports filled after it are optional: their result is dropped, so enabling goes on
    // without them.
    PRESPsService_fillEndpointProtection(&p.securityInfo, e.service, e.objectId,
                                         rw->settings.endpointSecurityAttributes.endpointMask,
                                         rw->entity != nullptr ? rw->entity->cryptoHandle : nullptr);
    (void)PRESPsService_fillWriterEntryPorts(&p, e.service, rw, e.objectId, e.worker);
}

void weFillReliableWriterProperty(WriterEnablingState &e, COMMENDSrWriterServiceWriterProperty &p) noexcept
{
    // Used for reliable writers only and after the common fill, because the callee expects a
    // property that already holds the defaults.
    PRESPsService_fillReliableWriterProperty(&p, e.rw);
}

} // namespace

// Writes the locators of the writer's own endpoint into the protocol writer's property. It returns
// 1 when done; on 0 the property has not been touched, since the locators are collected in a local
// array first.
int32_t PRESPsService_fillWriterEntryPorts(struct COMMENDSrWriterServiceWriterProperty *property,
                                           struct PRESPsService *service, const struct PRESPsServiceWriterRW *writerRW,
                                           uint32_t objectId, struct VRAKWorker *worker) noexcept
{
    /* Zeroed: the fill copies into these, and a copy first finalizes what
     * its destination holds. */
    ORXNetioLocator locators[DISC_BUILTIN_ENDPOINT_LOCATOR_MAX] = {};
    int32_t count = 0;
    const DISCBuiltinEndpointLocatorList &given = writerRW->settings.unicastLocator;
    // The writer's own unicast locators, the data representation policy and the object id go in;
    // count and locators come back.
    if (!PRESParticipant_fillLocalEndpointLocator(service->core.participant, &count, locators, given.count,
                                                  given.locators, &writerRW->settings.dataRepresentationQosPolicy,
                                                  objectId, PRES_ENDPOINT_LOCATOR_MODE_LIST,
                                                  &service->core.participant->property, worker)) {
        return 0;
    }
    // Locators beyond the property's capacity are left out without an error, and the stored count
    // is the number really copied.
    const int32_t n = count < COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX
                          ? count
                          : COMMEND_WRITER_PROPERTY_ENTRY_PORT_LOCATOR_COUNT_MAX;
    for (int32_t i = 0; i < n; ++i) property->entryPortLocators[i] = locators[i];
    property->entryPortLocatorCount = n;
    return 1;
}

namespace {

/* No property gave the reliable-protocol settings (all zero), or it gave
 * no heartbeat period: the protocol writer keeps the service's defaults. */
bool weProtocolSettingsGiven(const PRESPsWriterProtocolSettings &w) noexcept
{
    // The comparison covers the raw bytes, padding included. Stray padding does no harm: if all
    // the fields are zero, the heartbeat test below still answers false.
    static const PRESPsWriterProtocolSettings UNSET = {};
    if (memcmp(&w, &UNSET, sizeof(w)) == 0) return false;
    // Settings with a period of {0, 0} count as not given, whatever else they hold; a period of
    // {0, 1} is enough to count as given.
    return w.heartbeatPeriod.sec != 0 || w.heartbeatPeriod.frac != 0;
}

/* A fast period of -1 s: the normal one. */
ORXNtpTime weFastHeartbeatPeriod(const PRESPsWriterProtocolSettings &w) noexcept
{
    // Only the seconds are tested. With a normal period of {3, 0}, a fast period of {-1, 0} gives
    // {3, 0}, while {1, 0} is used as it stands.
    return w.fastHeartbeatPeriod.sec == -1 ? w.heartbeatPeriod : w.fastHeartbeatPeriod;
}

// An exact comparison of both parts, with no tolerance.
bool weSameTime(const ORXNtpTime &a, const ORXNtpTime &b) noexcept { return a.sec == b.sec && a.frac == b.frac; }

} // namespace

void PRESPsService_fillReliableWriterProperty(struct COMMENDSrWriterServiceWriterProperty *property,
                                              const struct PRESPsServiceWriterRW *writerRW) noexcept
{
    // Expects a property already set to its defaults: several fields below are written only under
    // a condition and otherwise keep what is there.
    COMMENDSrWriterServiceWriterProperty &p = *property;
    const PRESPsWriterProtocolSettings &w = writerRW->settings.reliableProtocol;
    const PRESPsResourceLimits &rl = writerRW->settings.resourceLimitsQosPolicy;
    // The sample limits are copied even when no protocol settings were given, which is why they
    // stand before the early return.
    p.initialSamples = rl.initialSamples;
    p.maxSamples = rl.maxSamples;
    if (!weProtocolSettingsGiven(w)) return; /* the service's defaults */
    p.heartbeatPeriod = w.heartbeatPeriod;
    p.fastHeartbeatPeriod = weFastHeartbeatPeriod(w);
    p.lateJoinerHeartbeatPeriod = w.lateJoinerHeartbeatPeriod;
    // Both -1 seconds and an all-zero period mean "not set" and leave the default in place.
    if (w.virtualHeartbeatPeriod.sec != -1 &&
        (w.virtualHeartbeatPeriod.sec != 0 || w.virtualHeartbeatPeriod.frac != 0)) {
        p.virtualHeartbeatPeriod = w.virtualHeartbeatPeriod;
    }
    p.samplesPerVirtualHeartbeat = w.samplesPerVirtualHeartbeat;
    p.maxHeartbeatRetries = w.maxHeartbeatRetries;
    p.maxBytesPerNackResponse = w.maxBytesPerNackResponse;
    // Never below 1: a setting of 0 becomes 1, and 8 stays 8.
    p.samplesPerPiggybackHeartbeat = w.samplesPerPiggybackHeartbeat > 0 ? w.samplesPerPiggybackHeartbeat : 1;
    p.nackSuppressionDuration = w.nackSuppressionDuration;
    p.pushOnWrite = w.pushOnWrite;
    // Taken from the writer's record and not from the protocol settings like its neighbours.
    p.disablePositiveAcks = writerRW->disablePositiveAcks;
    p.minSampleKeepDuration = w.minSampleKeepDuration;
    p.maxSampleKeepDuration = w.maxSampleKeepDuration;
    p.adaptiveSampleKeepDuration = w.adaptiveSampleKeepDuration;
    p.inactivateNonprogressingReaders = w.inactivateNonprogressingReaders;
    p.disableRepairPiggybackHeartbeat = w.disableRepairPiggybackHeartbeat;
    p.disablePreemptiveHeartbeat = w.disablePreemptiveHeartbeat;
    // Zero means not set and keeps the default. Any other value is taken, negative ones too.
    if (w.minSendWindowSize != 0) p.minSendWindowSize = w.minSendWindowSize;
    if (w.maxSendWindowSize != 0) p.maxSendWindowSize = w.maxSendWindowSize;
    // A zero or negative update period keeps the default.
    if (ORXNtpTime_sign(&w.sendWindowUpdatePeriod) > 0) {
        p.sendWindowUpdatePeriod = w.sendWindowUpdatePeriod;
    }
    // Zero or negative factors are replaced by 105 and 50. These two are fixed here and do not
    // come from the property's defaults.
    p.sendWindowIncreaseFactor = w.sendWindowIncreaseFactor > 0 ? w.sendWindowIncreaseFactor : 105;
    p.sendWindowDecreaseFactor = w.sendWindowDecreaseFactor > 0 ? w.sendWindowDecreaseFactor : 50;
    p.sendMulticastPeriodicHeartbeats = w.sendMulticastPeriodicHeartbeats;
    if (w.multicastRepairThreshold > 0) p.multicastRepairThreshold = w.multicastRepairThreshold;
}

// Tells whether the protocol writer's normal and fast heartbeat periods are equal. It goes through
// the same helpers as the property fill, so its answer matches what the protocol writer was given.
int32_t PRESPsService_reliableWriterHeartbeatPeriodsAlike(const struct PRESPsServiceWriterRW *writerRW) noexcept
{
    const PRESPsWriterProtocolSettings &w = writerRW->settings.reliableProtocol;
    // A period of {3, 0} with a fast one of {-1, 0} gives 1, because the fast period falls back to
    // the normal one.
    if (weProtocolSettingsGiven(w)) return weSameTime(w.heartbeatPeriod, weFastHeartbeatPeriod(w)) ? 1 : 0;
    // Without given settings the protocol writer runs on the defaults, so those are compared. They
    // are worked out once, on the first call that gets here, and kept; C++ makes the
    // initialization of such a static safe between threads.
    static const bool DEFAULTS_ALIKE = [] {
        COMMENDSrWriterServiceWriterProperty p;
        COMMENDSrWriterServiceWriterProperty_setDefault(&p);
        return weSameTime(p.heartbeatPeriod, p.fastHeartbeatPeriod);
    }();
    return DEFAULTS_ALIKE ? 1 : 0;
}

namespace {

/* The cookie a protocol writer hands back with each listener call
 * (PsWriterListeners_impl.h). */
void weWriterCookie(const WriterEnablingState &e, int32_t session,
                    uint8_t (&cookie)[COMMEND_WRITER_COOKIE_SIZE]) noexcept
{
    zeph::pres::detail::fillWriterCookie(cookie, e.rw->handle.writerRef, session, e.rw);
}

bool weCreateAnonymousWriter(WriterEnablingState &e) noexcept
{
    // An anonymous writer has one protocol writer from its own service and none of the reliable or
    // best-effort ones. If the service does not exist, enabling fails.
    COMMENDWriterService *anon = e.service->core.anonymousWriterService;
    if (anon == nullptr) return weFail(e, "Writer in anonwService");
    COMMENDAnonWriterServiceWriterProperty p;
    COMMENDAnonWriterServiceWriterProperty_initialize(&p);
    // Filled only to be copied from, so that an anonymous writer gets the same encapsulations,
    // fragmentation and protection as the others would.
    COMMENDSrWriterServiceWriterProperty common;
    weFillCommonWriterProperty(e, common);
    p.local.keyed = common.filterRestriction;
    p.local.gapEnabled = 1;
    p.local.fragmentationEnabled = common.fragmentationEnabled;
    p.local.encapsulationInfoCount = common.encapsulationInfoCount;
    p.local.encapsulationInfos = common.encapsulationInfos;
    p.local.transportEncapsulationCount = common.transportEncapsulationCount;
    p.local.transportEncapsulations = common.transportEncapsulations;
    p.local.endianness = e.driverProperty.endianness;
    p.securityProperty = common.securityInfo; /* its endpoint lists are empty */
    uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE];
    weWriterCookie(e, 0, cookie);
    PRESPsWriterEnabledState *state = e.rw->enabledWriter;
    // Only session 0 is used, and the reference goes to anonymousWriterRef and not to
    // commendWriterRefs, so the release handles it separately. The same two counters are passed
    // for both pairs of arguments, and there are no activity or status listeners.
    if (!anon->createWriter(anon, &e.rw->anonymousWriterRef, e.objectId,
                            &e.service->core.protocolListeners.writerSample, nullptr, nullptr, cookie, &p,
                            &state->sessionArray1[0], &state->sessionArray2[0], &state->sessionArray1[0],
                            &state->sessionArray2[0], nullptr, e.groupRW->handle.exclusiveArea, e.worker)) {
        return weFail(e, "Writer in anonwService");
    }
    return true;
}

/* Session i: a reliable protocol writer (reliable writers) and a
 * best-effort one (unless the writer matches only its own kind). */
bool weCreateSessionWriters(WriterEnablingState &e, COMMENDSrWriterServiceWriterProperty &p, int32_t i) noexcept
{
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    PRESPsServiceCore &core = e.service->core;
    const PRESPsServiceProtocolListeners &l = core.protocolListeners;
    // weDestroySessionWriters forms the id again from the same object id and index, so both places
    // have to combine them in the same way.
    const uint32_t id = PRESPsService_combineSessionIndex(e.objectId, (uint32_t)i);
    uint8_t cookie[COMMEND_WRITER_COOKIE_SIZE];
    weWriterCookie(e, i, cookie);
    // One property serves every session; this index is the only field that changes between them.
    p.writerIndex = i;
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    if (reliable) {
        COMMENDWriterService *sr = core.reliableWriterService;
        // The null test guards the call, so a service that was never created is reported in the
        // same way as a refused writer.
        if (sr == nullptr ||
            !sr->createWriter(sr, &state->commendWriterRefs[i].reliable, id, &l.writerSample, &l.writerActivity,
                              &l.writerStatus, cookie, &p, &state->sessionArray1[i], &state->sessionArray2[i],
                              &state->sessionArray1[i], &state->sessionArray2[i], &state->lastSessionSn[i],
                              e.groupRW->handle.exclusiveArea, e.worker)) {
            return weFail(e, "Writer in srwService");
        }
    }
    // Only a reliable writer can stop here. A best-effort writer always goes on, since the writer
    // below is its only one.
    if (reliable && rw->bestEffortServiceBypass) return true;
    COMMENDWriterService *be = core.bestEffortWriterService;
    // Here sessionArray2[i] is the counter the reliable writer of this session was also given,
    // while the places for sessionArray1 and lastSessionSn are null. If this call fails, the
    // reliable writer already made stays in commendWriterRefs and is destroyed by the release.
    if (be == nullptr ||
        !be->createWriter(be, &state->commendWriterRefs[i].bestEffort, id, &l.writerSample, &l.writerActivity,
                          &l.writerStatus, cookie, &p, nullptr, &state->sessionArray2[i], nullptr,
                          &state->sessionArray2[i], nullptr, e.groupRW->handle.exclusiveArea, e.worker)) {
        return weFail(e, "Writer in bewService");
    }
    return true;
}

bool weCreateProtocolWriters(WriterEnablingState &e) noexcept
{
    PRESPsServiceWriterRW *rw = e.rw;
    // Leaves before commendWriterRefCount is touched, so it stays at its earlier value for an
    // anonymous writer.
    if (weWriterIsAnonymous(e)) return weCreateAnonymousWriter(e);
    // Set before the sessions are made, because weCreateSessionWriters reads it. A reliable writer
    // with exactKindMatch gets 1 and makes no best-effort protocol writers; a best-effort writer
    // gets 0 even with exactKindMatch.
    rw->bestEffortServiceBypass =
        rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE && rw->settings.reliabilityQosPolicy.exactKindMatch ? 1 : 0;
    COMMENDSrWriterServiceWriterProperty *p = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&p, struct COMMENDSrWriterServiceWriterProperty)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, e.worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "%s", "commendSrWriter property");
        return false;
    }
    // The common part sets the defaults and has to come before the reliable part, which overwrites
    // only some of them.
    weFillCommonWriterProperty(e, *p);
    if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) weFillReliableWriterProperty(e, *p);
    // Absent means 1. The result of the read is dropped, so unlike the other boolean properties
    // this one cannot make enabling fail.
    int32_t forceFiltered = 1;
    (void)PRESSequenceProperty_getBoolean(weWriterProperties(rw), &forceFiltered, nullptr,
                                          "dds.data_writer.protocol.force_filtered_liveliness", 1);
    p->forceFilteredLiveliness = forceFiltered;
    bool ok = true;
    const int32_t sessions = rw->enabledWriter->sessionCount;
    for (int32_t i = 0; i < sessions && ok; ++i) {
        // Raised before the session is built. If session 1 fails after its reliable writer was
        // made, the count is already 2 and the release loop still reaches that writer.
        rw->commendWriterRefCount = i + 1;
        ok = weCreateSessionWriters(e, *p, i);
    }
    // Reached after a failed session too, since the loop ends through ok and does not return.
    ORXOsapiHeap_freeStructure(p);
    return ok;
}

/* ---- Enabling ---- */

void weMarkEnabled(WriterEnablingState &e) noexcept
{
    // Runs only after every step has worked; nothing in it can fail.
    PRESPsServiceWriterRW *rw = e.rw;
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    // The share depends on batching: the maximum number of batches and the maximum number of
    // samples are both passed in, next to the batching flag.
    PRESPsService_computeKeepDurationShare(&rw->keepDurationSlot, &rw->keepDurationSpinThreshold,
                                           &rw->settings.reliableProtocol.minSampleKeepDuration,
                                           state->batchInForce.enable, rw->settings.writerResourceLimits.maxBatches,
                                           rw->settings.resourceLimitsQosPolicy.maxSamples);
    const int32_t minWindow = rw->settings.reliableProtocol.minSendWindowSize;
    // A reliable writer with a minimum window of 32 starts at 32; a minimum of 0 or -1, or a
    // best-effort writer, gives 0.
    rw->sendWindowSize = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE && minWindow > 0 ? minWindow : 0;
    // The turning point: before it, a failure leads to a release; after it, a later call finds the
    // writer enabled and leaves it alone.
    rw->handle.state = PRES_PS_ENTITY_STATE_ENABLED;
    // Separates a writer this call has enabled from one that was enabled before, which also counts
    // as success but must not join the liveliness minima again.
    e.madeEnabled = true;
}

/* The newly enabled writer's liveliness joins the service-wide minima (its
 * row closed); a failure is logged and enabling goes on. */
void weJoinLivelinessMinima(PRESPsService *service, const PRESLivelinessQosPolicy &liveliness,
                            const ORXNtpTime &assertPeriod, bool livelinessProtected, VRAKWorker *worker) noexcept
{
    // Works only on copies of the writer's values, because the record may no longer be read once
    // its area has been finished.
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (!PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(service, &infinite, &assertPeriod, &infinite,
                                                                  &liveliness.leaseDuration, liveliness.kind,
                                                                  livelinessProtected ? 1 : 0, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "Writer min assert period or lease duration");
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WRITER_ENABLE, ORX_LOG_ANY_FAILURE_s,
                              "updateWriterMinAssertPeriodOrLeaseDuration");
    }
}

bool weEnableSteps(WriterEnablingState &e) noexcept
{
    // Runs the steps in order and stops at the first failure. It does not clean up after itself;
    // the caller does, once it has seen the state of the writer.
    if (!weOpenWriterRecords(e)) return false;
    // Enabling twice is harmless: the second call builds nothing and reports success.
    if (e.rw->handle.state == PRES_PS_ENTITY_STATE_ENABLED) return true;
    /* The group's access scope in force decides the history's virtual
     * writer list and the virtual heartbeats: taken before either is made. */
    if (e.presentation != nullptr) e.rw->accessScope = e.presentation->accessScope;
    if (e.rw->enabledWriter != nullptr) {
        /* Left by an enabling that could not release (it always does):
         * never built twice. */
        (void)PRESPsService_releaseEnabledWriter(e.service, e.rw, e.groupRW, e.worker);
    }
    // The defaults have to be in place before the steps run, because weBindTypePlugin already
    // writes its compression results here. Clearing the property later would lose them.
    memset(&e.driverProperty, 0, sizeof(e.driverProperty));
    e.driverProperty.maxSerializedSampleSize = -1;
    e.driverProperty.filterStatusCacheLimit = -1;
    e.driverProperty.virtualWriterPoolInitial = 1;
    e.driverProperty.virtualWriterPoolMax = -1;
    e.driverProperty.remoteReaderPoolProperty = {1, -1, -1};
    e.driverProperty.sendWindowSize = -1;
    e.driverProperty.endianness = -1;
    // The durations start as infinite because a cleared one would read as zero, that is, as
    // expiring at once.
    ORXNtpTime_setInfinite(&e.driverProperty.deadlinePeriod);
    ORXNtpTime_setInfinite(&e.driverProperty.autopurgeUnregisteredInstancesDelay);
    ORXNtpTime_setInfinite(&e.driverProperty.autopurgeDisposedInstancesDelay);
    ORXNtpTime_setInfinite(&e.driverProperty.keepDurationMin);
    ORXNtpTime_setInfinite(&e.driverProperty.keepDurationMax);
    ORXNtpTime_setInfinite(&e.driverProperty.keepDurationPeriod);
    // Each step relies on those before it. The sessions create the enabled state the others read;
    // the batch settings size the type plug-in's buffers; the history takes the endpoint data of
    // the type plug-in; the protocol writers take the endianness and the fragmentation choice. The
    // first failure skips the rest.
    const bool built = weAllocateSessions(e) && weSettleBatchAndEncapsulations(e) && weBindTypePlugin(e) &&
                       weCreateHistory(e) && weAcquireEventThreads(e) && weReadFragmentation(e) &&
                       weCreateProtocolWriters(e);
    if (!built) return false;
    weMarkEnabled(e);
    return true;
}

void weDestroySessionWriters(PRESPsService *service, PRESPsServiceWriterRW *rw, uint32_t objectId, bool &ok,
                             VRAKWorker *worker) noexcept
{
    // Destroys the protocol writers of each session and then the anonymous one. A failure clears
    // ok but does not end the loop, so one stubborn writer does not keep the others alive.
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    PRESPsServiceCore &core = service->core;
    // Bounded by the sessions really begun: of 4 sessions with a failure in the second, the count
    // is 2 and only sessions 0 and 1 are visited.
    for (int32_t i = 0; i < state->sessionCount && i < rw->commendWriterRefCount; ++i) {
        const uint32_t id = PRESPsService_combineSessionIndex(objectId, (uint32_t)i);
        PRESPsServiceCommendWriterRef &ref = state->commendWriterRefs[i];
        // A reference without a manager means that no such protocol writer was made, as in a
        // session that failed early or a writer with no reliable part.
        if (ref.reliable.manager != nullptr && core.reliableWriterService != nullptr &&
            !core.reliableWriterService->destroyWriter(core.reliableWriterService, id, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_RELEASE, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                       "%s", "SR commend writer");
            ok = false;
        }
        if (ref.bestEffort.manager != nullptr && core.bestEffortWriterService != nullptr &&
            !core.bestEffortWriterService->destroyWriter(core.bestEffortWriterService, id, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_RELEASE, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                       "%s", "BE commend writer");
            ok = false;
        }
        // Cleared even when destroying failed, so a later release does not try the same writer
        // again.
        ref = {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER};
    }
    rw->commendWriterRefCount = 0;
    // The anonymous writer was created under the plain object id, with no session index combined
    // into it.
    if (rw->anonymousWriterRef.manager != nullptr && core.anonymousWriterService != nullptr &&
        !core.anonymousWriterService->destroyWriter(core.anonymousWriterService, objectId, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_RELEASE, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s",
                                   "anonymous commend writer");
        ok = false;
    }
    rw->anonymousWriterRef = VRAK_WEAK_REFERENCE_INITIALIZER;
}

void weFreeEnabledState(PRESPsServiceWriterRW *rw) noexcept
{
    // Needs an enabled state to be present; the release makes sure of that. It has to be the last
    // step, since everything before it reads this state.
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    void *arrays[] = {state->commendWriterRefs,     state->firstNonReclaimableSns, state->sessionArray1,
                      state->lastSessionSn,         state->sessionArray2,          state->writtenSamples,
                      state->writtenSampleSessions, state->sessionIndices};
    for (void *a : arrays) {
        if (a != nullptr) ORXOsapiHeap_freeArray(a);
    }
    // The aliases are reset only when the record really took them from this state. If enabling
    // failed before the aliases were set, the record is left as it is.
    if (rw->commendWriterRefs == state->commendWriterRefs) {
        rw->commendWriterRefs = nullptr;
        rw->sessionArray1 = rw->lastSessionSn = rw->sessionArray2 = nullptr;
        rw->writtenSamples = nullptr;
        rw->writtenSampleSessions = nullptr;
    }
    ORXOsapiHeap_freeStructure(state);
    rw->enabledWriter = nullptr;
}

} // namespace

// Takes down what enabling built, complete or not, so it serves a failed enabling as well as a
// full one. It returns 0 when destroying a protocol writer failed, yet the rest is still released
// and the enabled state is gone in either case.
int32_t PRESPsService_releaseEnabledWriter(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
                                           void *groupRW, struct VRAKWorker *worker) noexcept
{
    PRESPsWriterEnabledState *state = rw->enabledWriter;
    // Nothing was built or it has been released already, which counts as success. A second call
    // therefore does no harm.
    if (state == nullptr) return 1;
    bool ok = true;
    // The protocol writers go first: they were given addresses inside the session arrays and must
    // be gone before the history and the arrays are.
    weDestroySessionWriters(service, rw, rw->handle.guid.objectId, ok, worker);
    /* The active queries walk the history: they go before it. */
    PRESPsWriter_removeAllActiveTopicQueries(rw, worker);
    // Deleted while the type plug-in's endpoint data and the session arrays still exist, as the
    // driver was created with both.
    if (rw->writerHistoryDriver != nullptr) {
        PRESWriterHistoryDriver_delete(rw->writerHistoryDriver, worker);
        rw->writerHistoryDriver = nullptr;
    }
    COMMENDFilterStatus_finalize(&rw->filterStatus);
    rw->filterIndexCapacity = 0;
    auto *group = static_cast<PRESPsServiceWriterGroupRW *>(groupRW);
    // A share is given back only if this writer took one, which its own pointer shows. Testing the
    // group's thread would not do, since another writer of the group may be the one holding it.
    if (group != nullptr && state->batchEventThread != nullptr) {
        PRESPsService_giveBackWriterGroupEventThreadShare(group, PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH);
    }
    if (group != nullptr && state->topicQueryEventThread != nullptr) {
        PRESPsService_giveBackWriterGroupEventThreadShare(group, PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY);
    }
    // Forgotten together, so that no share can be returned twice.
    state->batchEventThread = state->topicQueryEventThread = nullptr;
    PRESTypePlugin *plugin = rw->typePlugin;
    // Mirrors the attaching: no detach callback for a writer that was never attached, and none
    // when the plug-in does not offer one.
    if (state->attached && plugin != nullptr && plugin->onEndpointDetached != nullptr) {
        plugin->onEndpointDetached(rw->typePluginEndpointData);
    }
    if (state->attached) rw->typePluginEndpointData = nullptr;
    /* The writer's share only: states of match records not yet freed
     * keep the pool alive. */
    PRESInterceptorHandleStatePool_release(state->handleStatePool);
    state->handleStatePool = nullptr;
    weFreeEnabledState(rw);
    return ok ? 1 : 0;
}

// Enables one writer through cursors the caller has placed on the group's row and the writer's
// row. It returns 1 when the writer is enabled at the end, including one that already was, and 0
// on failure.
int32_t PRESPsService_enableLocalWriterWithCursor(struct PRESPsService *service,
                                                  const struct PRESPsGroupPresentation *presentation,
                                                  struct VRAKCursor *groupCursor, struct VRAKCursor *writerCursor,
                                                  struct VRAKWorker *worker) noexcept
{
    WriterEnablingState *e = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&e, WriterEnablingState)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WRITER_ENABLE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "Writer enabling");
        return 0;
    }
    // The later code counts on the zeros: rw and groupRW are null until their areas are entered,
    // and the encapsulation lists are finalized even when the first step fails.
    memset(e, 0, sizeof(*e));
    e->service = service;
    e->groupCursor = groupCursor;
    e->writerCursor = writerCursor;
    e->worker = worker;
    e->presentation = presentation;
    bool ok = weEnableSteps(*e);
    // A failure can also meet a writer that is already enabled, for instance when the group's area
    // cannot be entered. Such a writer is in use, so it must not be released.
    if (!ok && e->rw != nullptr && e->rw->handle.state != PRES_PS_ENTITY_STATE_ENABLED) {
        (void)PRESPsService_releaseEnabledWriter(service, e->rw, e->groupRW, worker);
    }
    // After the release, so the lists outlive whatever was built with pointers into them during a
    // failed enabling.
    PRESPsWriterEncapsulationLists_finalize(&e->lists);
    // This flag and the three values below are copied out because the areas are finished and the
    // enabling state is freed before they are used.
    const bool joinMinima = e->madeEnabled;
    PRESLivelinessQosPolicy liveliness = {};
    ORXNtpTime assertPeriod = {0, 0};
    bool livelinessProtected = false;
    if (joinMinima) {
        liveliness = e->rw->settings.livelinessQosPolicy;
        assertPeriod = e->rw->settings.livelinessAssertPeriod;
        livelinessProtected =
            PRESPsService_isLivelinessProtected(e->rw->settings.endpointSecurityAttributes.endpointMask) != 0;
    }
    // Only areas that were entered are finished, the group's first, which was entered last.
    if (e->groupRW != nullptr) VRAKCursor_finishReadWriteArea(groupCursor);
    if (e->rw != nullptr) VRAKCursor_finishReadWriteArea(writerCursor);
    ORXOsapiHeap_freeStructure(e);
    // Comes after both areas are finished. Its outcome does not change the result: the writer is
    // enabled either way.
    if (joinMinima) weJoinLivelinessMinima(service, liveliness, assertPeriod, livelinessProtected, worker);
    return ok ? 1 : 0;
}
