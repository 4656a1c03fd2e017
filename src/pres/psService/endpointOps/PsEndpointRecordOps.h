/* Operations over whole local endpoint and group records: the read-write
 * compares and prints of the tables, the per-topic endpoint rows, the
 * writer's topic-query resources and its effective filter limit.
 *
 * Any thread; callers hold the record's area. The per-topic operations lock
 * their table themselves.
 */
#ifndef pres_psService_PsEndpointRecordOps_h
#define pres_psService_PsEndpointRecordOps_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

/* Bytes of one active topic query a writer serves (its pool's buffers). */
#define PRES_PS_WRITER_ACTIVE_TOPIC_QUERY_SIZE 320 /* at least sizeof(struct PRESPsWriterActiveTopicQuery) */
/* Endpoint kinds of the per-topic operations. */
#define PRES_PS_TOPIC_ENDPOINT_KIND_WRITER 2

ORX_EXTERN_C_BEGIN

struct ZEPH_WriterHistory_Plugin;
struct VRAKFastBufferPoolGrowthProperty;

/* Every byte before the entity name, then the names (name, then role
 * name; a missing string first). Negative, 0 or positive. */
ORXDllExport int32_t PRESPsServiceWriterRW_compare(const struct PRESPsServiceWriterRW *left,
                                                   const struct PRESPsServiceWriterRW *right) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderRW_compare(const struct PRESPsServiceReaderRW *left,
                                                   const struct PRESPsServiceReaderRW *right) ORX_NOEXCEPT;
/* Byte comparison of the whole record. */
ORXDllExport int32_t PRESPsServiceWriterGroupRW_compare(const struct PRESPsServiceWriterGroupRW *left,
                                                        const struct PRESPsServiceWriterGroupRW *right) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderGroupRW_compare(const struct PRESPsServiceReaderGroupRW *left,
                                                        const struct PRESPsServiceReaderGroupRW *right) ORX_NOEXCEPT;

/* Prints through the PRES log: the label as "<label>: " when given, then
 * "NULL" for a null record; the RO prints print nothing more, the RW prints
 * the GUID's object id (reader: and the property change epoch), the group
 * prints the group's object id and endpoint count. */
/* The send window a reliable writer starts with. L is the history sample
 * limit, replaced by maxSendWindow when it is -1 or maxSendWindow is not
 * above it; w is the smaller of minSendWindow and L (signed, so -1 stays
 * -1). The result is w, or L when w is -1 (-1 or 0: no window). */
ORXDllExport int32_t PRESPsServiceWriterRW_initialSendWindowSize(int32_t historySampleLimit, int32_t minSendWindow,
                                                                 int32_t maxSendWindow) ORX_NOEXCEPT;

ORXDllExport void PRESPsServiceWriterRO_print(const struct PRESPsServiceWriterRO *ro, const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceReaderRO_print(const struct PRESPsServiceEndpointRO *ro, const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceWriterRW_print(const struct PRESPsServiceWriterRW *rw, const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceReaderRW_print(const struct PRESPsServiceReaderRW *rw, const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceWriterGroupRW_print(const struct PRESPsServiceWriterGroupRW *rw,
                                                   const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceReaderGroupRW_print(const struct PRESPsServiceReaderGroupRW *rw,
                                                   const char *label) ORX_NOEXCEPT;
/* key: the two weak references of a "topicWriter" / "topicReader" key. */
ORXDllExport void PRESPsServiceTopicEndpointKey_print(const struct VRAKWeakReference key[2],
                                                      const char *label) ORX_NOEXCEPT;

/* One "topicWriter" (kind PRES_PS_TOPIC_ENDPOINT_KIND_WRITER) or
 * "topicReader" row per name: key (names[i], endpoint). Under the table's
 * area. A row that exists already fails (precondition, logged); rows added
 * before a failure stay (the remove below takes them away). */
ORXDllExport int32_t PRESService_addTopicEndpointRecords(struct PRESPsService *service, int32_t kind,
                                                         const struct VRAKWeakReference *endpoint,
                                                         const struct VRAKWeakReference *names, int32_t count,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the rows of those names; missing rows and rows already being
 * removed are skipped. 0 (logged) when a removal fails. */
ORXDllExport int32_t PRESService_removeTopicEndpointRecords(struct PRESPsService *service, int32_t kind,
                                                            const struct VRAKWeakReference *endpoint,
                                                            const struct VRAKWeakReference *names, int32_t count,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The history plug-in of the writer's driver (the given one when the
 * writer has none) decides: the durable history -1 when it filters at all,
 * else 0; other histories their maximum, -1 when negative. */
ORXDllExport int32_t PRESPsServiceWriterRW_getEffectiveMaxRemoteReaderFilters(
    const struct PRESPsServiceWriterRW *writerRW, const struct ZEPH_WriterHistory_Plugin *plugin) ORX_NOEXCEPT;

/* The topic-query resources of a writer whose property enables topic-query
 * dispatch (without it: nothing is made, success). The active-query pool
 * grows as the writer resource limits say, up to maxTopicQueries (the
 * participant's maximum, -1: unlimited); the matched-query GUID pool and
 * its skiplist as allocation says; the accepted-request status pool from 2
 * buffers without limit. Each returns 0 (logged, nothing of its own left)
 * on failure; PRESPsServiceWriterRW_finalizeTopicQueryResources frees
 * whatever exists and may be called at any point. */
ORXDllExport int32_t PRESPsServiceWriterRW_initializeActiveTopicQueryPool(struct PRESPsServiceWriterRW *writerRW,
                                                                          int32_t maxTopicQueries) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(
    struct PRESPsServiceWriterRW *writerRW, const struct VRAKFastBufferPoolGrowthProperty *allocation) ORX_NOEXCEPT;
ORXDllExport int32_t
PRESPsServiceWriterRW_initializeServiceRequestAcceptedStatusPool(struct PRESPsServiceWriterRW *writerRW) ORX_NOEXCEPT;
ORXDllExport void
PRESPsServiceWriterRW_finalizeTopicQueryResources(struct PRESPsServiceWriterRW *writerRW) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointRecordOps_h */
