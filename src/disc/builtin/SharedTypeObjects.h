/* The TypeObjects of received announcements, held once per distinct
 * serialized form by the pool set of one builtin publication or
 * subscription endpoint.
 *
 * Every endpoint of a remote application announces its type's TypeObject,
 * and a stored announcement keeps it deserialized for as long as the
 * endpoint is known: fifty remote endpoints of one type would hold fifty
 * equal copies. The announcements' bytes decide equality (a TypeObject is
 * read from its bytes, their byte order and alignment alone), so the first copy read from a byte string is
 * kept and counted; every later announcement with the same bytes shares it,
 * and the last one given back frees it.
 *
 * Calling order: a TypeObject read from an announcement goes through
 * DISCSharedTypeObjects_share, and every TypeObject a parameter holds is
 * given back through DISCSharedTypeObjects_release (which also deletes one
 * that is not shared); DISCSharedTypeObjects_finalize with the pool set.
 * No function takes a lock: the table belongs to its pool set, whose
 * calling contract it shares (DISCBuiltinTopicEndpointDataPool). */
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
    struct DISCSharedTypeObject *first; /* the entries, newest first */
    int32_t entryCount;                 /* distinct byte strings held */
};

/* The TypeObject to keep for an announcement whose TypeObject parameter
 * was the length bytes at bytes, read in the given context (whatever else
 * the reading depended on: byte order and alignment phase), as fresh
 * (made by factory):
 * an equal one already held, with one more use (fresh is deleted), or
 * fresh itself, now held with one use. When no entry can be made (the
 * heap refused it) fresh is returned unshared, so that the announcement
 * loses nothing; releasing it deletes it. Null fresh: null. */
ORXDllExport struct ORXCdrTypeObject *DISCSharedTypeObjects_share(struct DISCSharedTypeObjects *self,
                                                                  struct ORXCdrTypeObjectFactory *factory,
                                                                  uint32_t context, const void *bytes, uint32_t length,
                                                                  struct ORXCdrTypeObject *fresh) ORX_NOEXCEPT;

/* Gives back one use of typeObject (null: nothing): a shared one is freed
 * with its last use, one the table does not hold is deleted at once. */
ORXDllExport void DISCSharedTypeObjects_release(struct DISCSharedTypeObjects *self,
                                                struct ORXCdrTypeObjectFactory *factory,
                                                struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;

/* Uses of typeObject the table counts (0: not held). */
ORXDllExport int32_t DISCSharedTypeObjects_getUseCount(const struct DISCSharedTypeObjects *self,
                                                       const struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;

/* Frees every entry and its TypeObject, whatever their uses, and empties
 * the table; called once nothing refers to them any more. */
ORXDllExport void DISCSharedTypeObjects_finalize(struct DISCSharedTypeObjects *self,
                                                 struct ORXCdrTypeObjectFactory *factory) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_SharedTypeObjects_h */
