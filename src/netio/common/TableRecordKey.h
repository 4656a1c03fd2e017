/* The key of the sender's destination table and the receiver's entry-port
 * table: a locator info, the weak reference of the send or receive resource
 * behind the row (the null reference in a destination's or entry port's
 * head row) and the plug-in that serves it (or null).
 *
 * Rows of one locator info sort together, the head row first (the null
 * reference sorts before any other). A key never owns a host name: the
 * locator's hostname is null in every key stored in a table.
 */
#ifndef netio_common_TableRecordKey_h
#define netio_common_TableRecordKey_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "log/Export.h"
#include "vrak/table/WeakReference.h"

struct ZEPH_Transport_Plugin;

ORX_EXTERN_C_BEGIN

struct ORXNetioCommonTableRecordKey {
    struct ORXNetioLocatorInfo locatorInfo;
    struct VRAKWeakReference resourceWR;
    struct ZEPH_Transport_Plugin *plugin;
};

/* Fills key with locatorInfo (host name dropped), resourceWR (null: the
 * null reference) and a null plug-in. */
ORXDllExport void ORXNetioCommonTableRecordKey_make(struct ORXNetioCommonTableRecordKey *key,
                                                    const struct ORXNetioLocatorInfo *locatorInfo,
                                                    const struct VRAKWeakReference *resourceWR) ORX_NOEXCEPT;
/* 1 when the reference is the null reference (null manager or empty slot). */
ORXDllExport int32_t ORXNetioCommonTableRecordKey_isNullReference(const struct VRAKWeakReference *reference)
    ORX_NOEXCEPT;
/* 1 when row is a resource row of the run headed by head: a non-null
 * resource reference and the same locator info (address included). Rows of
 * another locator end the run even when their own head row is gone. */
ORXDllExport int32_t ORXNetioCommonTableRecordKey_isResourceRowOf(
    const struct ORXNetioCommonTableRecordKey *head, const struct ORXNetioCommonTableRecordKey *row) ORX_NOEXCEPT;
/* -1/0/1: the locator info without the address, then the address (equal
 * when the plug-in of the left key, else of the right, says the two are
 * equivalent), then resourceWR. */
ORXDllExport int ORXNetioCommonTableRecordKey_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void ORXNetioCommonTableRecordKey_print(const void *key, const char *label, int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_common_TableRecordKey_h */
