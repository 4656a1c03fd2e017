/* Stand-ins for the instance-list, sample-info-list and restore operations
 * that history creation and teardown call, until those parts are built:
 * the sample-info list is empty, no instance is on a list, and a restore
 * restores no instance and no sample (the stored rows stay as they are).
 * To be deleted when the real operations arrive. */
#include "writer_history/odbc/OdbcPlugin_impl.h"

int32_t WriterHistoryOdbc_initializeSampleInfoList(struct WriterHistoryOdbc *, int32_t) noexcept { return 1; }

void WriterHistoryOdbc_finalizeSampleInfoList(struct WriterHistoryOdbc *, struct VRAKWorker *) noexcept {}

void WriterHistoryOdbcPlugin_removeInstanceFromLists(struct WriterHistoryOdbc *,
                                                     struct WriterHistoryOdbcInstance *) noexcept
{}

int32_t WriterHistoryOdbcRestore_restoreInstances(struct WriterHistoryOdbc *) noexcept { return 1; }

int32_t WriterHistoryOdbcRestore_restoreSamples(struct WriterHistoryOdbc *, struct VRAKWorker *) noexcept { return 1; }
