/* What the three files of the anonymous writer service share: the facade
 * members and read-only-area members the service reads (one place each),
 * the writer-record access every path begins with, and the destination
 * reference helpers. */
#ifndef commend_anonw_AnonWriterService_impl_h
#define commend_anonw_AnonWriterService_impl_h

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/FacadeOperations.h"
#include "netio/sender/Sender.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

#define ANONW_SUB COMMEND_SUBMODULE_MASK_ANONW
#define ANONW_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                    \
    COMMENDLog_workerMsg((LEVEL), ANONW_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define ANONW_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                      \
    COMMENDLog_workerParamMsg((LEVEL), ANONW_SUB, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

extern const struct ORXLogMessage COMMEND_LOG_ANONW_ADD_TO_MIG_FAILURE_s[1];
extern const struct ORXLogMessage COMMEND_LOG_ANONW_FRAGMENTATION_CHECK_FAILURE_xxxx[1];
extern const struct ORXLogMessage COMMEND_LOG_ANONW_NON_ADDRESSABLE_LOCATOR_sxxxx[1];
extern const struct ORXLogMessage COMMEND_LOG_ANONW_NO_ADDRESSABLE_LOCATORS_sxxxx[1];
extern const struct ORXLogMessage COMMEND_LOG_ANONW_DIRECTED_DESTINATIONS_CLAMPED_dd[1];

/* The anonymous writer a remote-reader call works on: its service and
 * areas (the read-write one open). The caller's, read only for the call. */
struct COMMENDAnonWriterServiceOpenedWriter {
    COMMENDAnonWriterService *service;
    const COMMENDAnonWriterRO *writerRO;
    COMMENDAnonWriterRW *writerRW;
};
/* The address of a record built in the argument list, which lives to the end
 * of the full expression that makes the call. */
inline const COMMENDAnonWriterServiceOpenedWriter *
COMMENDAnonWriterServiceOpenedWriter_in(const COMMENDAnonWriterServiceOpenedWriter &opened) noexcept
{
    return &opened;
}

namespace zeph::commend::detail {

/* ---- The facade members the service reads ---- */
inline ORXNetioSender *sender(const COMMENDFacade *f) { return f->sender; }
inline MIGGenerator *generator(const COMMENDFacade *f) { return f->generator; }
inline ORXClock *clock(const COMMENDFacade *f) { return f->participantClock; }
inline ORXEventGenerator *eventGenerator(const COMMENDFacade *f) { return f->eventGenerator; }
inline ORXNetioConfigurator *configurator(const COMMENDFacade *f) { return f->configurator; }
/* Drops one reference of a destination (and of its group membership). */
inline void removeDestination(COMMENDFacade *f, ORXNetioSenderDestinationGroup *group,
                              const VRAKWeakReference *destination, VRAKWorker *worker)
{
    COMMENDFacade_removeDestination(f, group, destination, worker);
}

/* ---- The read-only-area members the service reads ---- */
inline bool keyed(const COMMENDAnonWriterRO *ro) { return ro->local.keyed != 0; }
inline bool fragmentationEnabled(const COMMENDAnonWriterRO *ro) { return ro->local.fragmentationEnabled != 0; }
inline const ORXNetioAliasList *aliasList(const COMMENDAnonWriterRO *ro) { return &ro->local.aliasList; }
inline int32_t endianness(const COMMENDAnonWriterRO *ro) { return ro->local.endianness; }
inline bool publishesAsynchronously(const COMMENDAnonWriterRO *ro) { return ro->local.tokenBucket != nullptr; }

/* The writer record a send path works on: opened through the per-worker
 * cursor without the table lock. */
struct WriterRecord {
    VRAKCursor *cursor = nullptr;
    uint32_t objectId = 0;
    const COMMENDAnonWriterRO *ro = nullptr;
    COMMENDAnonWriterRW *rw = nullptr;
};

/* Opens the record of writerWR; logs each failure unless quietStale and the
 * reference is stale (a handler of a writer that is gone). */
bool openWriter(COMMENDAnonWriterService *service, WriterRecord *record, const VRAKWeakReference *writerWR,
                bool quietStale, const char *method, VRAKWorker *worker);
void closeWriter(WriterRecord *record);

/* The calling worker's cursor of a table, started (and with lock, the
 * table locked); null after logging the failure. */
VRAKCursor *startCursor(VRAKCursorPerWorker *cursors, const char *table, bool lock, const char *method,
                        VRAKWorker *worker);

/* The locator info of one destination of the writer. */
void locatorInfo(ORXNetioLocatorInfo *info, const ORXNetioLocator *locator, const COMMENDAnonWriterRO *ro,
                 const COMMENDAnonWriterRW *rw);

/* Drops every reference a remote reader's skiplist holds and gives its
 * nodes back; the skiplist is finalized. */
void releaseRemoteReader(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *writerRW, VRAKSkiplist *skiplist,
                         const char *method, VRAKWorker *worker);

/* Releases and removes the remote-reader record the locked cursor is on. */
bool removeRemoteReaderRecord(COMMENDAnonWriterService *service, COMMENDAnonWriterRW *writerRW, VRAKCursor *readers,
                              const char *method, VRAKWorker *worker);

/* now + period, saturating at the infinite time. */
ORXNtpTime deadline(const ORXNtpTime &now, const ORXNtpTime &period);
bool isZero(const ORXNtpTime &t);
bool isInfinitePeriod(const ORXNtpTime &t);

} // namespace zeph::commend::detail

#endif /* commend_anonw_AnonWriterService_impl_h */
