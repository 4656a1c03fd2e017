/* The skip list of the interpreter: an ordered list of elements it does not
 * own, over a VRAKSkiplist with a default node allocator of its own. Used by
 * one thread at a time; callers serialise access.
 */
#ifndef xcdr_infrastructure_SkipList_h
#define xcdr_infrastructure_SkipList_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

struct ORXXCdrSkipList {
    /* The default node allocator of the skiplist below (kept in the record). */
    struct VRAKSkiplistDescription allocator;
    struct VRAKSkiplist *skiplist;
};

/* ORXXCdrSkipList_new, which orders the list by the interpreter's program
 * comparison, is declared with the programs (xcdr/interpreter/ProgramSkipList.h). */
ORXDllExport void ORXXCdrSkipList_delete(struct ORXXCdrSkipList *list) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrSkipList_assertElement(struct ORXXCdrSkipList *list, void *element) ORX_NOEXCEPT;
/* The element equal to key or else the first ordering after it, or null;
 * *exact (when given) tells whether the result equals key. */
ORXDllExport void *ORXXCdrSkipList_findElement(struct ORXXCdrSkipList *list, uint8_t *exact,
                                               const void *key) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_infrastructure_SkipList_h */
