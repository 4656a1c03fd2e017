/* Samples the writer hands out from its history and coherent sets in the
 * writer-history driver: lending a requested sample to the reliable
 * protocol (refreshing its filter status for the requesting reader on the
 * way) and taking the loan back, instance-state responses, and the
 * beginning and end of coherent changes.
 *
 * The process-wide sync-filter hook is treated as absent: nothing in this
 * system installs it, so the plug-in's findSample never receives a
 * sync-filter value. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverHistorical_h
#define pres_writerHistoryDriver_WriterHistoryDriverHistorical_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFilterStatus;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;
struct ZEPH_WriterHistory_InstanceStateDataResponse;

/* A reliable writer's request for a sample, passed through to the
 * plug-in's findSample in this order: outputs of the session's first and
 * last sequence numbers and where sending may go on from, the durability
 * request, then the session, the requested sequence number, the cookie,
 * the reader and the time. */
struct PRESWriterHistoryDriverDataRequest {
    struct VRAKSequenceNumber *firstSn;
    struct VRAKSequenceNumber *firstWriterSn;
    struct VRAKSequenceNumber *lastSn;
    struct VRAKSequenceNumber *sendFromSn;
    void *durabilityRequest;
    int32_t session;
    const struct VRAKSequenceNumber *sn;
    const struct VRAKBuffer *cookie;
    const struct MIGRtpsGuid *readerGuid;
    const struct ORXNtpTime *now;
};

/* Lends the requested sample: 1 with *sample and *found 1, or with no
 * sample and *found 0 when the history no longer holds it; 0 on failure.
 * The sample's filter status for the reader of filterIndex is refreshed
 * into sendStatus. */
ORXDllExport int32_t PRESWriterHistoryDriver_requestData(struct PRESWriterHistoryDriver *driver,
                                                         struct ZEPH_WriterHistory_Sample **sample, int32_t *found,
                                                         const struct PRESWriterHistoryDriverDataRequest *request,
                                                         int32_t filterIndex, struct COMMENDFilterStatus *sendStatus,
                                                         const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes a loan back; wakes blocked writers when that freed space. */
ORXDllExport void PRESWriterHistoryDriver_finish(struct PRESWriterHistoryDriver *driver,
                                                 struct ZEPH_WriterHistory_Sample *sample, const struct ORXNtpTime *now,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The PRES return code of a driver failure reason: the out-of-resources
 * reasons (2, 3, 4, 10, 13, 15) give PRES_RETURN_OUT_OF_RESOURCES, 7
 * PRES_RETURN_TIMESTAMP_OUT_OF_ORDER, 0 PRES_RETURN_OK, every other
 * PRES_RETURN_ERROR. */
ORXDllExport PRESReturnCode_t PRESWriterHistoryDriver_failReasonToReturnCode(uint32_t reason) ORX_NOEXCEPT;

/* Makes the response to an instance-state request (the history's record
 * for the requested sequence number, with the writer and reader GUIDs in
 * network byte order and value). *code is a PRES return code: PRES_RETURN_OK,
 * or on failure the code of the driver's failure reason (never the reason
 * itself), with *response null and nothing left taken. */
ORXDllExport int32_t PRESWriterHistoryDriver_createInstanceStateResponseSample(
    struct PRESWriterHistoryDriver *driver, PRESReturnCode_t *code,
    struct ZEPH_WriterHistory_InstanceStateDataResponse **response, const struct VRAKSequenceNumber *requestSn,
    const struct MIGRtpsGuid *readerGuid, int32_t value, const struct MIGRtpsGuid *writerGuid, int32_t session,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Coherent sets: begin hands the set's first sequence number to the
 * history; end adds the end-of-set sample (without batching) and advances
 * the writer's virtual sequence number. */
ORXDllExport void PRESWriterHistoryDriver_beginCoherentChanges(struct PRESWriterHistoryDriver *driver,
                                                               const struct VRAKSequenceNumber *coherentSetSn,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_endCoherentChanges(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason, struct ZEPH_WriterHistory_Sample **sampleOut,
    int32_t *countOut, int32_t *sessionArray, struct VRAKSequenceNumber *firstSnOut,
    struct VRAKSequenceNumber *secondSnOut, const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESWriterHistoryDriver_endInstanceIteration(struct PRESWriterHistoryDriver *driver,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverHistorical_h */
