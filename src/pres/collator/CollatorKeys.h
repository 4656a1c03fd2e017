/* Keys of the collator's instances for the reader layer, and whether any
 * sample is still on loan. Every call runs with the reader's exclusive area
 * held. */
#ifndef pres_collator_CollatorKeys_h
#define pres_collator_CollatorKeys_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

/* Failure codes of getKey and getKeyX. */
#define PRES_CST_READER_COLLATOR_GET_KEY_FAILED 1
/* The handle names no registered instance of this collator: the reader tries
 * the collators of its topic queries next. */
#define PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE 2

/* 1 while samples read or taken from the collator are not finished. */
ORXDllExport int32_t PRESCstReaderCollator_hasOutstandingLoans(const struct PRESCstReaderCollator *collator)
    ORX_NOEXCEPT;

/* Deserializes the stored key of the instance into keyHolder (a key sample
 * of the type), for types with a general key. The stored key is read as
 * CDR little-endian when the reader accepts XCDR, else as XCDR2
 * little-endian. 1 on success; 0 with *failureCode (may be null)
 * PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE for an unknown or
 * unregistered instance, PRES_CST_READER_COLLATOR_GET_KEY_FAILED otherwise
 * (wrong key kind, no stored key, deserialization failed). */
ORXDllExport int32_t PRESCstReaderCollator_getKey(struct PRESCstReaderCollator *collator, int32_t *failureCode,
                                                  void *keyHolder,
                                                  const struct PRESInstanceHandle *handle) ORX_NOEXCEPT;

/* The same for types whose key is the key hash itself: keyHolder receives
 * four uint32_t, each made of four consecutive key-hash bytes, most
 * significant first. */
ORXDllExport int32_t PRESCstReaderCollator_getKeyX(struct PRESCstReaderCollator *collator, int32_t *failureCode,
                                                   void *keyHolder,
                                                   const struct PRESInstanceHandle *handle) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorKeys_h */
