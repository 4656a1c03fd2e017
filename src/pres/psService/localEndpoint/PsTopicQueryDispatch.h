/* The dispatch of a remote reader's topic queries to a local writer when
 * the reader becomes active again (the reliable writer heard from it after
 * it had gone quiet).
 *
 * The writer activity listener posts the event (record
 * PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD) to fire at once, with the
 * match's key and the remote reader's dispatch stamp (its
 * PRESPsServiceRemoteReaderRW dispatchStamp) as cookie; the posting key is
 * the match key alone, so a second post for the same match before the
 * event fired re-times it (the newer stamp wins).
 *
 * The event never re-arms. For a match that is still ALIVE and a writer
 * that is enabled it hands the remote reader's GUID and the stamp, with
 * the writer row open (writer cursor and read-write area) and kind 1, to
 * the service's dispatchMatchingTopicQueries operation. That operation is
 * filled by the topic-query code; while it is null the event ends after
 * the lookups, dispatching nothing.
 *
 * Lock order: the writer row, then the match row (as every writer-side
 * path of the service); the match row is left before the dispatch runs. */
#ifndef pres_psService_PsTopicQueryDispatch_h
#define pres_psService_PsTopicQueryDispatch_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct VRAKWorker;

/* The listener record of the event among the service's records. */
#define PRES_PS_SERVICE_DISPATCH_TOPIC_QUERIES_RECORD 31

/* The event's cookie: the match key, then the dispatch stamp. Only the
 * first PRES_PS_TOPIC_QUERY_DISPATCH_POST_KEY_LENGTH bytes identify it. */
struct PRESPsServiceTopicQueryDispatchCookie {
    struct PRESPsServiceMatchingKey matchKey;
    int32_t reserved; /* 0 */
    int64_t dispatchStamp;
};
#define PRES_PS_TOPIC_QUERY_DISPATCH_POST_KEY_LENGTH 24

/* Posts the event for the match; 0 (logged "!add event") when it could
 * not be posted. */
ORXDllExport int32_t PRESPsService_postActiveRemoteReaderDispatchTopicQueries(
    struct PRESPsService *service, const struct PRESPsServiceMatchingKey *matchKey, int64_t dispatchStamp,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onActiveRemoteReaderDispatchTopicQueriesListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTopicQueryDispatch_h */
