/* Sends to a sample's explicit destinations (ExplicitDestinationSend.h). */
#include "commend/facade/ExplicitDestinationSend.h"

#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterSampleSend.h"
#include "log/common/LogTemplates.h"
#include "mig/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/sender/Sender.h"
#include "vrak/inlineList/InlineList.h"

namespace {

#define EXPLICIT_SEND_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                            \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_FACADE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

/* The destinations of one message: the sender's references taken for it. */
struct ExplicitSendBatch {
    VRAKWeakReference destinations[COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE];
    int32_t count = 0;
};

void explicitSendRelease(ORXNetioSender *sender, ExplicitSendBatch *batch, VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < batch->count; ++i)
        ORXNetioSender_removeDestination(sender, nullptr, &batch->destinations[i], worker);
    batch->count = 0;
}

/* Adds the locator to the batch; a locator that no installed transport
 * takes (another process's intra-process locator, shared memory of
 * another host, a kind not installed) is passed over, said at the remote
 * level: the sample still goes to the others. */
void explicitSendAdd(ORXNetioSender *sender, ExplicitSendBatch *batch, const ORXNetioLocator &locator,
                     const COMMENDLocalWriterRO *ro, int32_t transportPriority, const char *method,
                     VRAKWorker *worker) noexcept
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    info.locator = locator;
    info.locator.hostname = nullptr; /* destinations are keyed by address */
    info.transport_priority = transportPriority;
    if (ro != nullptr) info.aliasList = ro->aliasList;
    VRAKWeakReference wr;
    memset(&wr, 0, sizeof(wr));
    if (!ORXNetioSender_addDestination(sender, nullptr, nullptr, nullptr, 0, &wr, nullptr, &info, 1, worker)) {
        EXPLICIT_SEND_LOG(ORX_LOG_BIT_REMOTE, worker, method, ORX_LOG_ADD_FAILURE_s, "explicit destination");
        return;
    }
    batch->destinations[batch->count++] = wr;
}

/* One message with the sample to the batch's destinations. */
bool explicitSendMessage(COMMENDFacade *facade, int64_t *bytes, const ExplicitSendBatch &batch, int32_t endianness,
                         const struct COMMENDFacadeExplicitSample *explicitSample, const char *method,
                         VRAKWorker *worker) noexcept
{
    MIGGenerator *generator = facade->generator;
    if (!MIGGenerator_beginMessage(generator, endianness, nullptr, batch.destinations, batch.count,
                                   explicitSample->transportPriority, explicitSample->securityProperty, worker)) {
        EXPLICIT_SEND_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "beginMessage");
        return false;
    }
    static const MIGRtpsGuid unknownReader = {0, 0, 0, 0};
    int64_t fragments = 0;
    if (!COMMENDFacade_addSampleSubmessages(
            generator, bytes, &fragments,
            COMMENDSampleSubmessages_in({.readerGuid = &unknownReader,
                                         .writerObjectId = explicitSample->writerObjectId,
                                         .remoteSecurity = nullptr,
                                         .sample = explicitSample->sample,
                                         .encapsulationIndex = 0,
                                         .fragmented = 0,
                                         .fragmentSetting = 0,
                                         .batchMode = explicitSample->batchMode,
                                         .sessionMode = explicitSample->sessionMode}),
            method, worker)) {
        MIGGenerator_finishMessage(generator, worker);
        return false;
    }
    if (!MIGGenerator_finishMessage(generator, worker)) {
        EXPLICIT_SEND_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "finishMessage");
        return false;
    }
    return true;
}

} // namespace

int32_t COMMENDGeneratorSample_hasExplicitDestinations(const MIGGeneratorSample *sample) ORX_NOEXCEPT
{
    return sample != nullptr && sample->destinations != nullptr && VRAKInlineList_getSize(sample->destinations) > 0 ? 1
                                                                                                                    : 0;
}

int32_t COMMENDFacade_sendSampleToExplicitDestinations(COMMENDFacade *facade, int64_t *bytesOut,
                                                       const COMMENDLocalWriterRO *writerRO,
                                                       const struct COMMENDFacadeExplicitSample *explicitSample,
                                                       const char *method, VRAKWorker *worker) ORX_NOEXCEPT
{
    if (facade == nullptr || facade->sender == nullptr || facade->generator == nullptr ||
        !COMMENDGeneratorSample_hasExplicitDestinations(explicitSample->sample)) {
        EXPLICIT_SEND_LOG(ORX_LOG_BIT_FATAL, worker, method, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t endianness = writerRO != nullptr ? writerRO->endianness : -1;
    int64_t bytes = 0;
    ExplicitSendBatch batch;
    bool ok = true;
    for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(explicitSample->sample->destinations);
         ok && n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        const auto *node = reinterpret_cast<const ORXNetioLocatorInlineNode *>(n);
        explicitSendAdd(facade->sender, &batch, node->locator, writerRO, explicitSample->transportPriority, method,
                        worker);
        const bool full = batch.count == COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE;
        const bool last = VRAKInlineListNode_getNext(n) == nullptr;
        if (ok && batch.count > 0 && (full || last)) {
            ok = explicitSendMessage(facade, &bytes, batch, endianness, explicitSample, method, worker);
            explicitSendRelease(facade->sender, &batch, worker);
        }
    }
    explicitSendRelease(facade->sender, &batch, worker);
    if (bytesOut != nullptr) *bytesOut += bytes;
    return ok ? 1 : 0;
}
