/* The TypeObjects of received announcements, held once per distinct
 * serialized form by the pool set of one builtin publication or
 * subscription endpoint.
 *
 * Every endpoint of a remote application announces its type's TypeObject,
 * and a stored announcement keeps it deserialized for as long as the
 * endpoint is known: fifty remote endpoints of one type would hold fifty
 * equal copies. The announced parameter value decides equality: a
 * TypeObject is read from those bytes, the parameter id (plain or
 * compressed) and the byte order alone, so these make the key. The first
 * copy read for a key is kept and counted; every later announcement with
 * the same key shares it without reading (or decompressing) the bytes
 * again, and the last one given back frees it. The same bytes under the
 * plain and the compressed id are two keys: they read as different
 * TypeObjects.
 *
 * Lookups hash the key (a hash drawn with a secret of the table, so that a
 * peer cannot aim its announcements at one chain) into buckets that grow
 * with the entries; a parameter keeps the entry it holds a use of, so
 * giving a use back searches nothing.
 *
 * Why not the participant's TypeObject table (PRESParticipant_
 * assertTypeObject): it files a TypeObject under the MD5 of its
 * re-serialized form, so it needs the announcement deserialized first (the
 * work this table saves), and it keeps a copy of its own made by the
 * participant's factory, taken under the table's lock, for remote endpoint
 * rows only. An announcement's TypeObject belongs to a builtin reader's
 * sample: it is made by the sample pool's factory, must outlive the sample
 * in the reader's history whether or not a remote endpoint row is ever
 * asserted for it (ignored, filtered or not yet matched announcements), and
 * is read on the receive path under the endpoint's own contract. The two
 * tables count different owners; the row's table still makes its one copy
 * per type from the shared one here.
 *
 * Calling order: DISCSharedTypeObjects_makeKey for the parameter value,
 * DISCSharedTypeObjects_find; on a miss read the TypeObject and hand it to
 * DISCSharedTypeObjects_add. Every TypeObject a parameter holds is given
 * back with its entry (null: not shared) through
 * DISCSharedTypeObjects_release; DISCSharedTypeObjects_finalize with the
 * pool set. No function takes a lock: the table belongs to its pool set,
 * whose calling contract it shares (DISCBuiltinTopicEndpointDataPool). */
#ifndef disc_builtin_SharedTypeObjects_h
#define disc_builtin_SharedTypeObjects_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObject;
struct ORXCdrTypeObjectFactory;
struct DISCSharedTypeObject;

/* Zero-filled: an empty table. */
struct DISCSharedTypeObjects {
    struct DISCSharedTypeObject **buckets; /* bucketCount chains; NULL until the first entry */
    uint32_t bucketCount;                  /* 0 or a power of two */
    int32_t entryCount;                    /* distinct keys held */
    int32_t seeded;                        /* 1 once seed was drawn */
    uint8_t seed[16];                      /* the hash's secret */
};

/* One lookup's key: what the reading depended on besides the bytes (byte
 * order, alignment phase, compression: the caller's choice of bits), the
 * bytes and their hash. Valid while the bytes are. */
struct DISCSharedTypeObjectKey {
    const void *bytes;
    uint32_t length;
    uint32_t context;
    uint64_t hash;
};

/* The key of the length bytes at bytes read in context. */
ORXDllExport struct DISCSharedTypeObjectKey DISCSharedTypeObjects_makeKey(struct DISCSharedTypeObjects *self,
                                                                          uint32_t context, const void *bytes,
                                                                          uint32_t length) ORX_NOEXCEPT;

/* The entry held for key, now with one more use, or NULL (none, no bytes,
 * or its uses are at their maximum). */
ORXDllExport struct DISCSharedTypeObject *
DISCSharedTypeObjects_find(struct DISCSharedTypeObjects *self, const struct DISCSharedTypeObjectKey *key) ORX_NOEXCEPT;

/* Holds fresh (read from key's bytes, not held yet) under key with one use
 * and returns its entry. NULL when no entry can be made (no bytes, the
 * heap refused it): fresh stays the caller's, unshared, so that the
 * announcement loses nothing; releasing it with a NULL entry deletes it. */
ORXDllExport struct DISCSharedTypeObject *DISCSharedTypeObjects_add(struct DISCSharedTypeObjects *self,
                                                                    const struct DISCSharedTypeObjectKey *key,
                                                                    struct ORXCdrTypeObject *fresh) ORX_NOEXCEPT;

/* The TypeObject entry holds (NULL entry: NULL). */
ORXDllExport struct ORXCdrTypeObject *
DISCSharedTypeObject_getTypeObject(const struct DISCSharedTypeObject *entry) ORX_NOEXCEPT;

/* Uses entry counts (NULL entry: 0). */
ORXDllExport int32_t DISCSharedTypeObject_getUseCount(const struct DISCSharedTypeObject *entry) ORX_NOEXCEPT;

/* Gives back one use of typeObject held through entry: the entry and its
 * TypeObject are freed with the last use. A NULL entry, or one that does
 * not hold typeObject, means typeObject is not shared: it is deleted at
 * once (NULL typeObject: nothing). */
ORXDllExport void DISCSharedTypeObjects_release(struct DISCSharedTypeObjects *self,
                                                struct ORXCdrTypeObjectFactory *factory,
                                                struct DISCSharedTypeObject *entry,
                                                struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;

/* Frees every entry and its TypeObject, whatever their uses, and the
 * buckets, and empties the table; called once nothing refers to them any
 * more. */
ORXDllExport void DISCSharedTypeObjects_finalize(struct DISCSharedTypeObjects *self,
                                                 struct ORXCdrTypeObjectFactory *factory) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_SharedTypeObjects_h */
