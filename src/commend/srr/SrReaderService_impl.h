/* What the source files of the reliable reader service share. */
#ifndef commend_srr_SrReaderService_impl_h
#define commend_srr_SrReaderService_impl_h

#include "commend/CommendLog.h"
#include "commend/srr/SrReaderService.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

#define SRR_LOG(LEVEL, METHOD, TMPL, ...) \
    COMMENDLog_msg((LEVEL), COMMEND_SUBMODULE_MASK_SRR, (METHOD), (TMPL), ##__VA_ARGS__)
#define SRR_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...) \
    COMMENDLog_paramMsg((LEVEL), COMMEND_SUBMODULE_MASK_SRR, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace commend_srr {

extern const char *const READER_TABLE;
extern const char *const REMOTE_WRITER_TABLE;

/* Starts the worker's cursor of cursorPerWorker and, when lock is set,
 * enters its table's area; logs "!start" / "!lock" with tableName. Null on
 * failure (nothing held). */
VRAKCursor *startCursor(VRAKCursorPerWorker *cursorPerWorker, bool lock, const char *tableName, const char *method,
                        VRAKWorker *worker) noexcept;

/* The key of a remote writer record. */
COMMENDSrReaderServiceRemoteWriterKey remoteWriterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept;

/* Level of a failure to open a record's area: LOCAL when the record went
 * away while we waited for it, else ERROR. */
inline uint32_t modifyFailureLevel(int32_t reason) noexcept
{
    return reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR;
}

/* Gives back everything a remote writer holds apart from its table record
 * and interpreter registration: the fragment table, batch and nack lists,
 * listeners, destinations, session entry ports and bitmap words. */
void releaseRemoteWriterResources(COMMENDSrReaderService *service, const COMMENDSrReaderServiceReaderRW *readerRW,
                                  const COMMENDSrReaderServiceRemoteWriterRO *writerRO,
                                  COMMENDSrReaderServiceRemoteWriterRW *writerRW, VRAKWorker *worker) noexcept;

/* Returns every batch info of the writer's list to the reader's pool and
 * deletes the list. */
void releaseBatchInfoList(const COMMENDSrReaderServiceReaderRW *readerRW,
                          COMMENDSrReaderServiceRemoteWriterRW *writerRW) noexcept;

/* The interpreter key {writer GUID, reader id}. */
MIGInterpreterListenerKey interpreterKey(uint32_t readerId, const MIGRtpsGuid *guid) noexcept;

} // namespace commend_srr

#endif /* commend_srr_SrReaderService_impl_h */
