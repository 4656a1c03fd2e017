/* A historical write: one sample of a topic query's answer, added to the
 * writer history's historical-data session and handed to the writer
 * services of its session.
 *
 * PRESPsWriter_writeHistoricalWithCursor runs inside the writer row's
 * area, which the caller holds for modification (writerRW on
 * writerCursor). It adds historicalSample (the stored sample the answer
 * repeats, PRESWriterHistoryDriverHistoricalSample) with topicQueryGuid
 * (host order; the history writes it to the wire in network order) and
 * lastSample (1: the last sample of this answer) replacing the record's
 * own values, runs the auto throttle, and on success stores now in
 * lastWriteTime, refreshes the participant's liveliness (not for a builtin
 * writer) and hands the produced sample to the writer services with no
 * filter status. topicQueryIdentity (optional, 48 bytes as
 * PRESWriteParams.topicQueryInfo) goes with that hand-off only; without
 * it the writer services see the topic query's GUID followed by zeros.
 * *sessionIndexOut (optional) is the produced sample's session index (-1
 * when no session took it) and *firstUnackedSnOut (optional) the first
 * unacknowledged sequence number the reliable service reported (0, 0:
 * none); the caller reports it to the service core.
 *
 * The write never blocks: a history without room fails at once with
 * PRES_RETURN_TIMEOUT ("collator full", logged at LOCAL level). Other
 * failures: PRES_RETURN_SEQUENCE_OUT_OF_ORDER,
 * PRES_RETURN_TIMESTAMP_OUT_OF_ORDER, PRES_RETURN_OUT_OF_RESOURCES,
 * PRES_RETURN_NO_INSTANCE, PRES_RETURN_ERROR (a refused hand-off, a writer
 * not alive). An already expired sample is a success with nothing sent.
 * Result 1 or 0; failReason (optional) is PRES_RETURN_ERROR on entry and
 * PRES_RETURN_OK on success.
 */
#ifndef pres_psService_PsWriterHistorical_h
#define pres_psService_PsWriterHistorical_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriverHistoricalSample;
struct VRAKCursor;
struct VRAKWorker;

ORXDllExport int32_t PRESPsWriter_writeHistoricalWithCursor(
    struct PRESPsWriter *writer, PRESReturnCode_t *failReason, int32_t *sessionIndexOut,
    struct VRAKSequenceNumber *firstUnackedSnOut, struct PRESPsServiceWriterRW *writerRW,
    struct VRAKCursor *writerCursor, const uint8_t *topicQueryIdentity, const struct MIGRtpsGuid *topicQueryGuid,
    int32_t lastSample, const struct PRESWriterHistoryDriverHistoricalSample *historicalSample,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterHistorical_h */
