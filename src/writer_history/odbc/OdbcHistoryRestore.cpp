/* Restore of a stored history at creation. Reading the stored instances and
 * samples back into memory is not built yet: a restore leaves the stored
 * rows as they are and brings no instance or sample into memory. */
#include "writer_history/odbc/OdbcPlugin_impl.h"

int32_t WriterHistoryOdbcRestore_restoreInstances(struct WriterHistoryOdbc *) noexcept { return 1; }

int32_t WriterHistoryOdbcRestore_restoreSamples(struct WriterHistoryOdbc *, struct VRAKWorker *) noexcept { return 1; }
