/* Lists of locators built from the service's locator pool (the two resend
 * locator lists of the service, and the lists of its callers).
 *
 * Threads: the operations take no lock: the caller holds whatever protects
 * the list; the locator pool has its own mutex.
 */
#ifndef pres_psService_PsServiceLocatorList_h
#define pres_psService_PsServiceLocatorList_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;

/* Appends a deep copy of each of the count locators to list, in order
 * (nodes of the service's locator pool, as ORXNetioLocatorInlineList
 * makes them); count
 * on success. When the pool gives no node the nodes this call added are
 * taken off again (logged) and the result is 0: the list is as it was.
 * A count of 0 or less gives 0 and changes nothing. */
ORXDllExport int32_t PRESPsService_addLocatorsToList(struct PRESPsService *service, struct VRAKInlineList *list,
                                                     const struct ORXNetioLocator *locators,
                                                     int32_t count) ORX_NOEXCEPT;

/* Takes up to count nodes off list, from node towards the head, frees
 * their locators' copies and gives them back to the pool (a null node:
 * nothing). */
ORXDllExport void PRESPsService_removeLocatorsFromList(struct PRESPsService *service, struct VRAKInlineList *list,
                                                       struct ORXNetioLocatorInlineNode *node,
                                                       int32_t count) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceLocatorList_h */
