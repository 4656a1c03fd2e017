/* The key-revision slots of the service: every local writer's history
 * re-protects its stored samples, or stores its key-revision tokens. See
 * PsBuiltinChannelDispatch.h.
 *
 * Called by the participant's key-revision logic. The walk holds the
 * calling worker's writer-table cursor (no table lock) and one writer
 * row's area at a time, released before the next row.
 */
#include "pres/psService/records/PsBuiltinChannelDispatch.h"

#include "pres/psService/records/PsService_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverKeyRevision.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

/* What one row's writer does; 1 ok (or nothing to do), 0 failed. */
struct WriterStep {
    // The public slot's name, under which the walk logs its own cursor failures.
    const char *method;
    // Called with the row's area open; it must not finish that area, as the walk does so whatever
    // the result. key may be null.
    int32_t (*apply)(const PRESPsServiceWriterRW *rw, uint32_t keyRevision, const PRESPsServiceWriterKey *key,
                     VRAKWorker *worker);
};

/* Destroyed writers (states 2 and 3) keep their stored samples as they are. */
bool alive(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->entity != nullptr && rw->entity->state != 2 && rw->entity->state != PRES_PS_ENTITY_STATE_DESTROYED;
}

int32_t retransformRow(const PRESPsServiceWriterRW *rw, uint32_t keyRevision, const PRESPsServiceWriterKey *key,
                       VRAKWorker *worker) noexcept
{
    // A row without a history driver has no samples to protect and counts as done, so it does not
    // stop the walk.
    if (!alive(rw) || rw->writerHistoryDriver == nullptr) return 1;
    if (PRESWriterHistoryDriver_retransformInstancesAndSamples(rw->writerHistoryDriver, keyRevision, worker)) return 1;
    // The key only serves the message: with one, the writer's object id is logged, without one, a
    // general text. The result is 0 either way.
    if (key != nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsService_retransformSamples",
                                   ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "Instances and samples of writer 0x%x.",
                                   key->objectId);
    } else {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESPsService_retransformSamples",
                                   ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s", "Instances and samples.");
    }
    return 0;
}

// Takes the revision and key only to fit WriterStep and ignores both. The entity's state is not
// asked here; just a row without a driver is passed over.
int32_t storeTokensRow(const PRESPsServiceWriterRW *rw, uint32_t, const PRESPsServiceWriterKey *,
                       VRAKWorker *worker) noexcept
{
    if (rw->writerHistoryDriver == nullptr) return 1;
    if (PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(rw->writerHistoryDriver, worker)) return 1;
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_storeKeyRevisionCryptoTokens",
                          ORX_LOG_ANY_FAILURE_s, "store key revision crypto tokens");
    return 0;
}

const WriterStep RETRANSFORM = {"PRESPsService_retransformSamples", retransformRow};
const WriterStep STORE_TOKENS = {"PRESPsService_storeKeyRevisionCryptoTokens", storeTokensRow};

// Runs one step over the writer table and stops at the first failure. With three writers and a
// failure at the second, the first keeps its new state, the third is not visited, and the result
// is 0. An empty table gives 1.
int32_t walkWriters(PRESPsService *service, const WriterStep &step, uint32_t keyRevision, VRAKWorker *worker) noexcept
{
    if (service == nullptr) return 0;
    VRAKCursor *cursor = startServiceCursor(service, PRES_PS_SERVICE_TABLE_WRITER, 0, false, step.method, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    // Places the cursor ahead of the first row, so that the first gotoNext lands on it.
    VRAKCursor_gotoTopFnc(cursor);
    while (ok && VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(cursor));
        const auto *rw = static_cast<const PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // No area was opened here, so the loop is left without finishing one; the cursor itself is
        // still finished below.
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, step.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_WRITER_TABLE);
            ok = 0;
            break;
        }
        ok = step.apply(rw, keyRevision, key, worker);
        // Finished before the result is looked at, so a failed step leaves no row open when the
        // loop ends.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

int32_t PRESPsService_retransformSamples(struct PRESPsService *service, uint32_t keyRevision,
                                         struct VRAKWorker *worker) noexcept
{
    return walkWriters(service, RETRANSFORM, keyRevision, worker);
}

int32_t PRESPsService_storeKeyRevisionCryptoTokens(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    // The 0 stands in a parameter that storeTokensRow does not read.
    return walkWriters(service, STORE_TOKENS, 0, worker);
}
