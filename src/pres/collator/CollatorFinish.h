/* Finishing the loans of read and take (CollatorRead.h): the sample infos
 * go back to their pool, taken samples are given back once no loan holds
 * them, and read samples whose lifespan ran out while on loan are removed.
 * Every call runs with the reader's exclusive area held. */
#ifndef pres_collator_CollatorFinish_h
#define pres_collator_CollatorFinish_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

/* Gives back the loans of this collator's infos in infoArray (their slots
 * are emptied; infos of another collator or queue, and empty slots, are left
 * alone). Finishing changes no sample or instance state: read and take did.
 * A taken sample (or one of an entry removed while on loan) goes back with
 * its last loan, and its entry once it holds neither samples nor loans; a
 * read sample whose entry expired is removed. The collator keeps no durable
 * reader state and does not yet acknowledge automatically at application
 * level, so finishing persists and acknowledges nothing.
 * *readConditionStateMask (may be null) receives the collator's mask;
 * queryFilterChanges (may be null) is handed to the removals. */
ORXDllExport void PRESCstReaderCollator_finish(struct PRESCstReaderCollator *collator, void **infoArray,
                                               int32_t infoCount, uint32_t *readConditionStateMask,
                                               uint32_t *queryFilterChanges, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorFinish_h */
