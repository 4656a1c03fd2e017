/* Reading the collator's instances in turn for the reader layer. Every call
 * runs with the reader's exclusive area held. */
#ifndef pres_collator_CollatorRead_h
#define pres_collator_CollatorRead_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

/* The handle of the instance after `given` in the instance list's order (by
 * bucket, then key-hash length, then bytes) that is registered and holds
 * samples; the nil handle after the last one. A nil or unknown `given`
 * starts at the first instance not below it. The kind is the one the
 * collator hands out for its instances. */
ORXDllExport void PRESCstReaderCollator_getNextInstanceHandle(struct PRESCstReaderCollator *collator,
                                                              struct PRESInstanceHandle *next,
                                                              const struct PRESInstanceHandle *given) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorRead_h */
