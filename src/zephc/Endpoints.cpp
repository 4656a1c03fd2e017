/* Writers and readers: their core properties from the QoS the API takes,
 * creation and destruction through the service, writing, disposing and
 * taking, matched statuses and the data-available listener.
 *
 * The data-available listener runs on a receive thread of the participant
 * with that thread's core worker; while it runs, calls the callback makes
 * on this participant use that worker (Runtime::CallbackWorker), so a take
 * inside it enters the areas the receive thread may already hold with the
 * same worker. */
#include <string.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/PresLog.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "zephc/MonitoringUpdates.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

constexpr uint32_t KIND_WRITER_KEYED = 0x02u;
constexpr uint32_t KIND_WRITER_UNKEYED = 0x03u;
constexpr uint32_t KIND_READER_KEYED = 0x07u;
constexpr uint32_t KIND_READER_UNKEYED = 0x04u;

/* Polls the matched count to the deadline. */
template <typename Count>
bool waitForCount(int32_t count, std::chrono::milliseconds limit, Count current)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (current() >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/* The calling thread's worker, as Participant::worker gives it, without
 * the call: writes and takes ask for it every time. */
VRAKWorker *workerOf(Participant &p) { return EndpointRecords::runtimeOf(p).workerOfThisThread(); }

/* The fields read here are all in a brief info (PRES_READ_INFO_BRIEF),
 * what take asks for. */
SampleInfo sampleInfoOf(const PRESSampleInfo &info)
{
    SampleInfo out;
    out.validData = info.validData != 0;
    out.instanceState = static_cast<InstanceState>(info.instanceState);
    memcpy(out.instanceKeyHash, info.instanceHandle.keyHash, sizeof(out.instanceKeyHash));
    out.publicationSn = ((uint64_t)(uint32_t)info.publicationSn.high << 32) | info.publicationSn.low;
    out.sourceTimestampNs = info.sourceTimestamp.sec < 0
                                ? -1
                                : info.sourceTimestamp.sec * 1000000000LL + (int64_t)info.sourceTimestamp.nanosec;
    return out;
}

/* The protection access control gives an endpoint of kind on topic in a
 * secure participant (none without security): the service registers a
 * protected endpoint with the crypto plug-in, protects its traffic and
 * announces the masks. False when access control fails. */
bool protectionOf(Runtime &rt, const Topic &topic, uint32_t kind, PRESPsEndpointSecurityAttributes *out,
                  VRAKWorker *worker)
{
    if (!rt.securityWanted()) return true;
    return PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo(rt.participant, &out->endpointMask,
                                                                    &out->pluginEndpointMask, nullptr,
                                                                    topic.name().c_str(), nullptr, kind, worker) != 0;
}

/* Whether qos's representation list can be an endpoint's; logged when
 * not. */
bool representationAccepted(Participant &p, const EndpointQos &qos, bool writer)
{
    const char *refusal = detail::dataRepresentationRefusal(qos.dataRepresentation);
    if (refusal == nullptr) return true;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, writer ? PRES_SUBMODULE_MASK_PS_WRITER : PRES_SUBMODULE_MASK_PS_READER,
                           p.worker(), writer ? "zephc::createWriter" : "zephc::createReader",
                           ORX_LOG_INCONSISTENT_QOS_TEMPLATE, "dataRepresentation: %s\n", refusal);
    return false;
}

/* The property of an isolated reader, "dds.data_reader.is_isolated" =
 * "true" (the first property of a name counts, as the core reads them). */
bool isolatedReader(const EndpointQos &qos)
{
    for (const Property &property : qos.properties) {
        if (property.name == "dds.data_reader.is_isolated") return property.value == "true";
    }
    return false;
}

/* The QoS an isolated reader's subscriber is made with: a partition of its
 * own, which no other endpoint names. */
EndpointQos isolatedGroupQos(const EndpointQos &qos)
{
    static std::atomic<uint64_t> counter{0};
    EndpointQos out = qos;
    out.partition = {"$zephc.isolated." + std::to_string(counter.fetch_add(1) + 1)};
    return out;
}

} // namespace

/* ---- Creation and destruction -------------------------------------------------------- */

bool EndpointRecords::create(Participant &p, Writer &w)
{
    Runtime &rt = runtimeOf(p);
    if (!representationAccepted(p, w.qos_, true)) return false;
    if (const char *refusal = detail::batchRefusal(w.qos_.batch)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_WRITER, p.worker(), "zephc::createWriter",
                               ORX_LOG_INCONSISTENT_QOS_TEMPLATE, "batch: %s\n", refusal);
        return false;
    }
    /* The core copies the list at creation. */
    detail::PropertyListStorage properties;
    if (const char *refusal = detail::fillPropertyList(w.qos_.properties, &properties)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_WRITER, p.worker(), "zephc::createWriter",
                               ORX_LOG_INCONSISTENT_QOS_TEMPLATE, "properties: %s\n", refusal);
        return false;
    }
    const TypeRecord *type = typeOf(p, *w.topic_);
    void *group = groupFor(p, true, w.qos_, &w.group_, &w.groupArea_);
    if (type == nullptr || group == nullptr) return false;
    PRESPsWriterProperty property = detail::writerProperty(w.qos_);
    property.parameter.common.propertyQosPolicy = properties.policy;
    /* The participant's own readers of the topic match it as they match a
     * peer's writer (see Zephc.h). */
    property.assertAsRemoteEndpoint = rt.options.matchOwnEndpoints ? 1 : 0;
    const uint32_t kind = w.topic_->keyed_ ? KIND_WRITER_KEYED : KIND_WRITER_UNKEYED;
    PRESPsWriter *core = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *topic = static_cast<PRESTopic *>(w.topic_->core_);
    if (protectionOf(rt, *w.topic_, kind, &property.endpointSecurityAttributes, p.worker())) {
        core = static_cast<PRESPsWriter *>(PRESPsService_createLocalEndpointFromProperty(
            rt.service, &reason, nullptr, group, &topic->localTopicWR, const_cast<PRESTypePlugin *>(&type->plugin),
            kind, &property, nullptr, 0, 0, p.worker()));
    }
    /* Set before the enabling: from then on a receive thread may call the
     * data-available callback, which reaches the core endpoint through
     * the record. */
    w.core_ = core;
    if (core != nullptr) w.guid_ = fromCore(core->guid);
    if (core != nullptr && PRESPsService_enableLocalEndpoint(rt.service, &reason, core, p.worker()) != 1) {
        PRESPsService_destroyLocalEndpoint(rt.service, nullptr, nullptr, core, p.worker());
        core = nullptr;
        w.core_ = nullptr;
    }
    if (core != nullptr && !createCompanion(p, true, group, w.qos_, &w.companion_)) {
        PRESPsService_destroyLocalEndpoint(rt.service, nullptr, nullptr, core, p.worker());
        core = nullptr;
        w.core_ = nullptr;
    }
    if (core == nullptr) {
        releaseGroup(p, &w.group_, &w.groupArea_);
        return false;
    }
    if (w.companion_ != nullptr) w.companionGuid_ = fromCore(static_cast<PRESPsWriter *>(w.companion_)->guid);
    return true;
}

bool EndpointRecords::create(Participant &p, Reader &r)
{
    Runtime &rt = runtimeOf(p);
    if (!representationAccepted(p, r.qos_, false)) return false;
    detail::PropertyListStorage properties;
    if (const char *refusal = detail::fillPropertyList(r.qos_.properties, &properties)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_READER, p.worker(), "zephc::createReader",
                               ORX_LOG_INCONSISTENT_QOS_TEMPLATE, "properties: %s\n", refusal);
        return false;
    }
    const bool isolated = isolatedReader(r.qos_);
    const TypeRecord *type = typeOf(p, *r.topic_);
    void *group = groupFor(p, false, isolated ? isolatedGroupQos(r.qos_) : r.qos_, &r.group_, &r.groupArea_);
    if (type == nullptr || group == nullptr) return false;
    PRESPsReaderListener *listener = nullptr;
    int32_t mask = 0;
    if (r.onData_ || r.onMatched_) {
        r.listener_ = new ReaderListenerRecord{};
        r.listener_->reader = &r;
        listener = &r.listener_->core;
    }
    if (r.onData_) {
        r.listener_->core.onDataAvailable = EndpointRecords::onDataAvailable;
        mask |= PRES_PS_STATUS_DATA_AVAILABLE;
    }
    if (r.onMatched_) {
        r.listener_->core.onSubscriptionMatch = EndpointRecords::onSubscriptionMatch;
        mask |= PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    }
    PRESPsReaderProperty property = detail::readerProperty(r.qos_);
    property.parameter.common.propertyQosPolicy = properties.policy;
    /* as the writer's; an isolated reader is not entered in its own service */
    property.assertAsRemoteEndpoint = rt.options.matchOwnEndpoints && !isolated ? 1 : 0;
    const uint32_t kind = r.topic_->keyed_ ? KIND_READER_KEYED : KIND_READER_UNKEYED;
    PRESPsReader *core = nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *topic = static_cast<PRESTopic *>(r.topic_->core_);
    if (protectionOf(rt, *r.topic_, kind, &property.endpointSecurityAttributes, p.worker())) {
        core = static_cast<PRESPsReader *>(PRESPsService_createLocalEndpointFromProperty(
            rt.service, &reason, nullptr, group, &topic->localTopicWR, const_cast<PRESTypePlugin *>(&type->plugin),
            kind, &property, listener, 0, mask, p.worker()));
    }
    /* Set before the enabling: from then on a receive thread may call the
     * data-available callback, which reaches the core endpoint through
     * the record. */
    r.core_ = core;
    if (core != nullptr) r.guid_ = fromCore(core->guid);
    if (core != nullptr && r.filtered_ != nullptr && !tieFilter(p, r)) {
        untieFilter(p, r);
        PRESPsService_destroyLocalEndpoint(rt.service, nullptr, nullptr, core, p.worker());
        core = nullptr;
        r.core_ = nullptr;
    }
    if (core != nullptr && PRESPsService_enableLocalEndpoint(rt.service, &reason, core, p.worker()) != 1) {
        untieFilter(p, r);
        PRESPsService_destroyLocalEndpoint(rt.service, nullptr, nullptr, core, p.worker());
        core = nullptr;
        r.core_ = nullptr;
    }
    if (core != nullptr && !createCompanion(p, false, group, r.qos_, &r.companion_)) {
        untieFilter(p, r);
        PRESPsService_destroyLocalEndpoint(rt.service, nullptr, nullptr, core, p.worker());
        core = nullptr;
        r.core_ = nullptr;
    }
    if (core == nullptr) {
        releaseGroup(p, &r.group_, &r.groupArea_);
        return false;
    }
    if (r.companion_ != nullptr) r.companionGuid_ = fromCore(static_cast<PRESPsReader *>(r.companion_)->guid);
    return true;
}

void EndpointRecords::destroy(Participant &p, Writer &w)
{
    /* What the writer batched goes out before it does (without waiting
     * for room in a full history). */
    if (w.qos_.batch.enabled) {
        (void)PRESPsWriter_flushBatchInternal(static_cast<PRESPsWriter *>(w.core_), nullptr, 0, p.worker());
    }
    destroyCompanion(p, &w.companion_);
    PRESPsService_destroyLocalEndpoint(runtimeOf(p).service, nullptr, nullptr, w.core_, p.worker());
    w.core_ = nullptr;
    releaseGroup(p, &w.group_, &w.groupArea_);
}

void EndpointRecords::destroy(Participant &p, Reader &r)
{
    destroyCompanion(p, &r.companion_);
    untieFilter(p, r);
    PRESPsService_destroyLocalEndpoint(runtimeOf(p).service, nullptr, nullptr, r.core_, p.worker());
    r.core_ = nullptr;
    releaseGroup(p, &r.group_, &r.groupArea_);
}

/* ---- Writer --------------------------------------------------------------------------- */

namespace {

/* One write, with the write parameters given (null: none). */
bool writeSample(void *core, bool batch, const void *sample, const PRESWriteParams *params, VRAKWorker *worker)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer = static_cast<PRESPsWriter *>(core);
    if (batch) {
        return PRESPsWriter_writeBatchInternal(writer, &reason, PRES_WHD_BATCH_KIND_WRITE, nullptr, nullptr,
                                               const_cast<void *>(sample), nullptr, params, worker) == 1;
    }
    return PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, const_cast<void *>(sample), params,
                                      worker) == 1;
}

} // namespace

bool Writer::write(const void *sample)
{
    return writeSample(core_, qos_.batch.enabled, sample, nullptr, workerOf(*participant_));
}

bool Writer::write(const void *sample, int64_t sourceTimestampNs)
{
    if (sourceTimestampNs < 0) return false;
    ORXNtpTime stamp;
    stamp.sec = sourceTimestampNs / 1000000000LL;
    /* Rounded up: ceil(ns * 2^32 / 10^9), below 2^32 for ns below 10^9. */
    const uint64_t ns = (uint64_t)(sourceTimestampNs % 1000000000LL);
    stamp.frac = (uint32_t)(((ns << 32) + 999999999u) / 1000000000u);
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    params.sourceTimestamp = &stamp;
    params.identity.sn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    params.relatedSampleIdentity.sn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    return writeSample(core_, qos_.batch.enabled, sample, &params, workerOf(*participant_));
}

bool Writer::dispose(const void *sample)
{
    if (!topic_->keyed()) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *core = static_cast<PRESPsWriter *>(core_);
    if (qos_.batch.enabled) {
        return PRESPsWriter_writeBatchInternal(core, &reason, PRES_WHD_BATCH_KIND_DISPOSE, nullptr, nullptr,
                                               const_cast<void *>(sample), nullptr, nullptr,
                                               workerOf(*participant_)) == 1;
    }
    return PRESPsWriter_disposeInternal(core, &reason, nullptr, nullptr, const_cast<void *>(sample), nullptr,
                                        workerOf(*participant_)) == 1;
}

bool Writer::unregister(const void *sample)
{
    if (!topic_->keyed() || !flush()) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsWriter_unregisterInstanceInternal(static_cast<PRESPsWriter *>(core_), &reason, nullptr,
                                                   const_cast<void *>(sample), nullptr, nullptr,
                                                   workerOf(*participant_)) == 1;
}

bool Writer::flush()
{
    if (!qos_.batch.enabled) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *core = static_cast<PRESPsWriter *>(core_);
    return PRESPsWriter_flushBatchInternal(core, &reason, 1, workerOf(*participant_)) == 1;
}

MatchedStatus Writer::publicationMatched()
{
    PRESPublicationMatchStatus status{};
    if (PRESPsWriter_getPublicationMatchStatus(static_cast<PRESPsWriter *>(core_), &status, 0,
                                               workerOf(*participant_)) != 1) {
        return {-1, -1};
    }
    return {status.current_count, status.total_count};
}

IncompatibleQosStatus Writer::offeredIncompatibleQos()
{
    PRESOfferedIncompatibleQosStatus status{};
    if (PRESPsWriter_getOfferedIncompatibleQosStatus(static_cast<PRESPsWriter *>(core_), &status, 0,
                                                     workerOf(*participant_)) != 1) {
        return {-1, -1};
    }
    return {status.total_count, status.last_policy_id};
}

bool Writer::waitForMatch(int32_t count, std::chrono::milliseconds limit)
{
    return waitForCount(count, limit, [&] { return publicationMatched().current; });
}

bool Writer::setPartition(const std::vector<std::string> &names)
{
    if (!EndpointRecords::setPartition(*participant_, true, group_, &qos_, names)) return false;
    detail::postMonitoredPartition(group_, names);
    return true;
}

/* ---- Reader --------------------------------------------------------------------------- */

void EndpointRecords::onDataAvailable(PRESPsReaderListener *listener, PRESPsReader *, VRAKWorker *worker) noexcept
{
    Reader *reader = reinterpret_cast<ReaderListenerRecord *>(listener)->reader;
    Runtime::CallbackWorker use(&runtimeOf(*reader->participant_), worker);
    try {
        reader->onData_(*reader);
    } catch (...) {
        /* Nothing crosses into the core's receive thread. */
    }
}

void EndpointRecords::onSubscriptionMatch(PRESPsReaderListener *listener, PRESPsReader *,
                                          const PRESSubscriptionMatchStatus *status, VRAKWorker *worker) noexcept
{
    Reader *reader = reinterpret_cast<ReaderListenerRecord *>(listener)->reader;
    if (!reader->onMatched_ || status == nullptr) return;
    SubscriptionMatchedStatus out;
    out.totalCount = status->total_count;
    out.totalCountChange = status->total_count_change;
    out.currentCount = status->current_count;
    out.currentCountChange = status->current_count_change;
    memcpy(out.lastPublicationHandle, status->last_publication_handle.keyHash, sizeof(out.lastPublicationHandle));
    Runtime::CallbackWorker use(&runtimeOf(*reader->participant_), worker);
    try {
        reader->onMatched_(*reader, out);
    } catch (...) {
        /* Nothing crosses into the core's thread. */
    }
}

namespace {

/* One take's visits: an exception from the visitor skips the visits after
 * it and is thrown again once the loans are back. */
struct TakeVisits {
    const Reader::Visit &visit;
    std::exception_ptr failure;
};

/* A taken sample to the caller's visitor, its data only when valid. */
void visitTaken(void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *) noexcept
{
    auto &visits = *static_cast<TakeVisits *>(context);
    if (visits.failure) return;
    try {
        visits.visit(sampleInfoOf(*info), info->validData != 0 ? sample : nullptr);
    } catch (...) {
        visits.failure = std::current_exception();
    }
}

} // namespace

int32_t Reader::take(const Visit &visit, int32_t max)
{
    VRAKWorker *worker = workerOf(*participant_);
    auto *reader = static_cast<PRESPsReader *>(core_);
    int32_t visited = 0;
    TakeVisits visits{visit, nullptr};
    while (max < 0 || visited < max) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        const int32_t batch =
            max < 0 ? detail::READER_TAKE_BATCH : std::min<int32_t>(detail::READER_TAKE_BATCH, max - visited);
        const int32_t taken =
            PRESPsReader_takeAndVisit(reader, &reason, batch, PRES_READ_INFO_BRIEF, visitTaken, &visits, worker);
        if (visits.failure) std::rethrow_exception(visits.failure);
        if (taken < 0) return -1;
        visited += taken;
        /* A short batch emptied the reader (it hands out up to its
         * per-read limit, the batch, at once): no further call only to
         * find nothing. What comes in meanwhile raises data available
         * again. */
        if (taken < batch) break;
    }
    return visited;
}

MatchedStatus Reader::subscriptionMatched()
{
    PRESSubscriptionMatchStatus status{};
    if (PRESPsReader_getSubscriptionMatchStatus(static_cast<PRESPsReader *>(core_), &status, 0,
                                                workerOf(*participant_)) != 1) {
        return {-1, -1};
    }
    return {status.current_count, status.total_count};
}

IncompatibleQosStatus Reader::requestedIncompatibleQos()
{
    PRESRequestedIncompatibleQosStatus status{};
    if (PRESPsReader_getRequestedIncompatibleQosStatus(static_cast<PRESPsReader *>(core_), &status, 0,
                                                       workerOf(*participant_)) != 1) {
        return {-1, -1};
    }
    return {status.total_count, status.last_policy_id};
}

bool Reader::waitForMatch(int32_t count, std::chrono::milliseconds limit)
{
    return waitForCount(count, limit, [&] { return subscriptionMatched().current; });
}

bool Reader::setPartition(const std::vector<std::string> &names)
{
    /* An isolated reader's partition is its own: a move would match it. */
    if (isolatedReader(qos_)) return false;
    if (!EndpointRecords::setPartition(*participant_, false, group_, &qos_, names)) return false;
    detail::postMonitoredPartition(group_, names);
    return true;
}

} // namespace zephc
