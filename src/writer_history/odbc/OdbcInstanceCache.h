/* Instances of a durable history between the database and the instance
 * cache: finding an instance (cache first, then its row), putting a new or
 * fetched instance record into the cache, and iterating the disposed
 * instances (from the disposed-instance key cache while it holds them all,
 * else from the database).
 *
 * Under the writer's exclusive area. The row buffers are shared by all
 * statements of the history: each operation copies, executes, fetches and
 * closes its cursor without another statement in between.
 */
#ifndef writer_history_odbc_OdbcInstanceCache_h
#define writer_history_odbc_OdbcInstanceCache_h

#include <stdint.h>

#include "log/Export.h"
#include "writer_history/odbc/OdbcRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct WriterHistoryOdbc;

/* Puts an instance record into the instance cache: a new one takes the key
 * hash of source; one read from the database (isNew 0) takes the instance
 * row buffer (and, with countSamples, first counts its rows with the key
 * parameter already set). The owner's initializeInstance then fills its
 * fields. 0 and the record in *instance; otherwise null and 2 (database,
 * pool or cache failure, logged) or the owner's non-zero result. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_instanceCacheAdd(struct WriterHistoryOdbcInstance **instance,
                                                              struct WriterHistoryOdbc *history, int32_t isNew,
                                                              const void *ownerArgument,
                                                              const struct WriterHistoryOdbcInstance *source,
                                                              int32_t countSamples,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 0 when the instance of keyHash exists (cached, or with a row: loaded into
 * the cache when instance is given), 6 when it does not (*instance null),
 * 2 on a database or cache failure. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_instancePresent(struct WriterHistoryOdbcInstance **instance,
                                                             struct WriterHistoryOdbc *history,
                                                             const struct MIGRtpsKeyHash *keyHash,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A walk over the disposed instances; position -1 while it reads the
 * database, else the cache entries already returned. */
struct WriterHistoryOdbcDisposeInstanceIterator {
    struct WriterHistoryOdbc *history;
    int32_t position;
};

/* 1, or 0 when the database query fails. The caller ends a database walk
 * by closing the cursor of findDisposedInstancesStmt. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_beginDisposedInstanceIteration(
    struct WriterHistoryOdbc *history, struct WriterHistoryOdbcDisposeInstanceIterator *iterator,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 with *hasNext and, when 1, *keyHash; 0 on a failed fetch or a fetched
 * key hash that is no key hash (the cursor is then closed). */
ORXDllExport int32_t
WriterHistoryOdbcDisposeInstanceIterator_advance(struct WriterHistoryOdbcDisposeInstanceIterator *iterator,
                                                 struct MIGRtpsKeyHash *keyHash, int32_t *hasNext) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcInstanceCache_h */
