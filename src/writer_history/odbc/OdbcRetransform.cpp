/* Retransformation of a durable history's stored data at a key revision:
 * the owner re-encodes each encapsulation's key data of an instance or
 * payload of a sample in place, and the history writes the results to the
 * instance or sample row.
 *
 * A failed retransformation puts the history in error and leaves the rows
 * already written as they are. It leaves the crypto-token loans alone: a
 * loan belongs to whoever took it, who may still be reading the tokens
 * while the driver retransforms, and gives it back itself.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

// The plain and the WithParams entry points share one body, so both log under this name; the log
// line alone does not tell which of them was called.
constexpr const char *kRetransformInstance = "WriterHistoryOdbcPlugin_retransformInstanceWithParams";
constexpr const char *kRetransformSample = "WriterHistoryOdbcPlugin_retransformSampleWithParams";

/* What the owner is asked with: the durable form when withParams. */
struct RetransformCall {
    // Selects the listener callback: true takes the durable one, which gets the two fields below;
    // false takes the plain one, which gets the encapsulation id instead.
    bool withParams;
    int32_t restored;
    // The caller's token pointer held as an integer. It is only handed on to the callback and
    // never dereferenced here.
    uint64_t restoredTokens;
};

/* The owner re-encodes buffer (of encapsulation id). 1, or 0 (logged). */
bool retransformBuffer(struct WriterHistoryOdbc *h, struct VRAKBuffer *buffer, uint16_t id, const RetransformCall &call,
                       const char *method, bool instance, struct VRAKWorker *worker) noexcept
{
    if (call.withParams) {
        // The cast goes through a generic function pointer to the type called here. The installed
        // function must really have that signature, because calling through a mismatched type is
        // undefined behaviour.
        auto callback = reinterpret_cast<ZEPH_WriterHistory_RetransformDurableSerializedDataFunction>(
            reinterpret_cast<void (*)(void)>(h->listener.retransformSerializedDataWithParams));
        // Without a callback the buffer stays as it is and counts as done, so the caller goes on
        // and still executes its row update with the unchanged bytes.
        if (callback == nullptr) return true;
        // The callback reports success as 0, the reverse of this function's own result.
        if (callback(&h->listener, buffer, call.restoredTokens, call.restored, worker) == 0) return true;
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "retransform serialized data from durable writer history");
        return false;
    }
    auto callback = reinterpret_cast<ZEPH_WriterHistory_RetransformSerializedDataFunction>(
        reinterpret_cast<void (*)(void)>(h->listener.retransformSerializedData));
    if (callback == nullptr) return true;
    if (callback(&h->listener, buffer, id, worker) == 0) return true;
    // The flag only picks the log text: a failed instance key also reports the buffer length. The
    // outcome is the same for both.
    if (instance) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                                      "Serialized data of length = %d.", (int)buffer->length);
    } else {
        logOdbcFailure(ORX_LOG_BIT_FATAL, method, "retransform serialized data");
    }
    return false;
}

// Shared exit for failures after the preamble: it marks the history and hands back the error code,
// so a caller can return it directly. A failing preamble returns the error without passing through
// here.
int32_t refuseForGood(struct WriterHistoryOdbc *h) noexcept
{
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

// Re-encodes the key buffers in memory first and writes the row once at the end. With two
// encapsulations and a failure on the second, keyData[0] has already been through the callback,
// but no update is executed.
int32_t retransformInstance(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcInstance *instance,
                            const RetransformCall &call, struct VRAKWorker *worker) noexcept
{
    // Runs before the argument checks, so a history the preamble refuses yields an error even for
    // a null instance.
    if (WriterHistoryOdbc_preamble(h, kRetransformInstance) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Nothing to re-encode is a success: no callback is asked and no statement executed. The null
    // test has to come first, as the next one reads through the pointer.
    if (instance == nullptr || instance->keyData == nullptr || !h->settings.keyed) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // keyData and encapsulationIds are parallel arrays, so keyData needs at least
    // encapsulationCount entries.
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        if (!retransformBuffer(h, &instance->keyData[i], h->settings.encapsulationIds[i], call, kRetransformInstance,
                               true, worker)) {
            return refuseForGood(h);
        }
    }
    // Must follow the whole loop, so that the copy takes the re-encoded bytes of every
    // encapsulation.
    if (!WriterHistoryOdbcPlugin_copyKeyToODBCInstance(h, instance)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRetransformInstance, "copy to ODBC instance for key update");
        return refuseForGood(h);
    }
    DLDRIVERSqlHandle stmt = h->statements.updateInstanceKeyStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRetransformInstance, "update instance key")) {
        return refuseForGood(h);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// The payload counterpart of retransformInstance, with the same order of preamble, buffers, copy
// and execute. It has no keyed test, since samples carry payload with or without a key.
int32_t retransformSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                          const RetransformCall &call, struct VRAKWorker *worker) noexcept
{
    if (WriterHistoryOdbc_preamble(h, kRetransformSample) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // A sample without serialized data succeeds without touching its row.
    if (sample == nullptr || sample->serializedData == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        if (!retransformBuffer(h, &sample->serializedData[i].buffer, h->settings.encapsulationIds[i], call,
                               kRetransformSample, false, worker)) {
            return refuseForGood(h);
        }
    }
    if (!WriterHistoryOdbcPlugin_copyToODBCSampleForUpdatePayload(h, sample)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kRetransformSample, "copy to ODBC sample for payload update");
        return refuseForGood(h);
    }
    // Set before the execute below, because ODBC reads bound parameter buffers at the time a
    // statement runs.
    h->rows.parameters.sn = WriterHistoryOdbc_snToBigint(&sample->sn);
    DLDRIVERSqlHandle stmt = h->statements.updateSamplePayloadStmt;
    if (!odbcOk(h, stmt, WriterHistoryOdbcPlugin_execute(h, stmt), kRetransformSample, "update sample payload")) {
        return refuseForGood(h);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_retransformInstance(struct ZEPH_WriterHistory_Plugin *,
                                                    struct WriterHistoryOdbcInstance *instance,
                                                    struct WriterHistoryOdbc *h, struct VRAKWorker *worker) noexcept
{
    // With withParams false the two zeros are never read.
    return retransformInstance(h, instance, {false, 0, 0}, worker);
}

int32_t WriterHistoryOdbcPlugin_retransformInstanceWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                              struct WriterHistoryOdbcInstance *instance,
                                                              int32_t restored, void *restoredTokens,
                                                              struct WriterHistoryOdbc *h,
                                                              struct VRAKWorker *worker) noexcept
{
    return retransformInstance(h, instance, {true, restored, (uint64_t)(uintptr_t)restoredTokens}, worker);
}

int32_t WriterHistoryOdbcPlugin_retransformSample(struct ZEPH_WriterHistory_Plugin *,
                                                  struct WriterHistoryOdbcSample *sample, struct WriterHistoryOdbc *h,
                                                  struct VRAKWorker *worker) noexcept
{
    return retransformSample(h, sample, {false, 0, 0}, worker);
}

int32_t WriterHistoryOdbcPlugin_retransformSampleWithParams(struct ZEPH_WriterHistory_Plugin *,
                                                            struct WriterHistoryOdbcSample *sample, int32_t restored,
                                                            void *restoredTokens, struct WriterHistoryOdbc *h,
                                                            struct VRAKWorker *worker) noexcept
{
    return retransformSample(h, sample, {true, restored, (uint64_t)(uintptr_t)restoredTokens}, worker);
}
