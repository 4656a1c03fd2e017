/* Building, ordering and printing the key of the sender's destination rows
 * and the receiver's entry-port rows (TableRecordKey.h). A key is a value
 * copied into the table's row: it holds no host name and owns nothing, so
 * these functions take no lock and allocate nothing. */
#include "netio/common/TableRecordKey.h"

#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "transport/common/Transport.h"
#include "vrak/string/String.h"

// Builds, compares and prints the keys that order the destination and entry-port rows. A key
// starts without a plug-in, and the comparison uses whichever of the two keys has one to decide
// whether differing addresses count as the same. The null reference made here for a missing
// resource is what isNullReference recognises and what marks a head row.
void ORXNetioCommonTableRecordKey_make(struct ORXNetioCommonTableRecordKey *key,
                                       const struct ORXNetioLocatorInfo *locatorInfo,
                                       const struct VRAKWeakReference *resourceWR) noexcept
{
    memset(key, 0, sizeof(*key));
    memcpy(&key->locatorInfo, locatorInfo, sizeof(key->locatorInfo));
    // The memcpy above also copied the pointer to the source's string; keeping it would leave the
    // key pointing at memory it does not own.
    key->locatorInfo.locator.hostname = nullptr;
    if (resourceWR != nullptr) {
        key->resourceWR = *resourceWR;
    } else {
        key->resourceWR.manager = nullptr;
        key->resourceWR.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
        key->resourceWR.generation = 0;
    }
    key->plugin = nullptr;
}

int32_t ORXNetioCommonTableRecordKey_isNullReference(const struct VRAKWeakReference *reference) noexcept
{
    return reference->manager == nullptr || reference->slot == VRAK_WEAK_REFERENCE_SLOT_NONE ? 1 : 0;
}

int32_t ORXNetioCommonTableRecordKey_isResourceRowOf(const struct ORXNetioCommonTableRecordKey *head,
                                                     const struct ORXNetioCommonTableRecordKey *row) noexcept
{
    // A null row, as at the end of a table, also ends the run. The address is compared byte by
    // byte here, without asking a plug-in.
    return row != nullptr && !ORXNetioCommonTableRecordKey_isNullReference(&row->resourceWR) &&
                   ORXNetioLocatorInfo_compare(&head->locatorInfo, &row->locatorInfo, 1) == 0
               ? 1
               : 0;
}

int ORXNetioCommonTableRecordKey_compare(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const ORXNetioCommonTableRecordKey *>(left);
    const auto *b = static_cast<const ORXNetioCommonTableRecordKey *>(right);
    // The 0 leaves the address out, so that a difference there can still be overruled by the
    // plug-in below.
    int r = ORXNetioLocatorInfo_compare(&a->locatorInfo, &b->locatorInfo, 0);
    if (r != 0) {
        return r;
    }
    static const struct ORXNetioLocatorCompareOptions ADDRESS_ONLY = {0, 0, 1, 0};
    r = ORXNetioLocator_compareWithCompareOptions(&a->locatorInfo.locator, &b->locatorInfo.locator, &ADDRESS_ONLY);
    if (r != 0) {
        ZEPH_Transport_Plugin *plugin = a->plugin != nullptr ? a->plugin : b->plugin;
        ZEPH_Transport_Address x, y;
        memcpy(x.network_ordered_value, a->locatorInfo.locator.address, sizeof(x.network_ordered_value));
        memcpy(y.network_ordered_value, b->locatorInfo.locator.address, sizeof(y.network_ordered_value));
        // Without a plug-in, or without its equivalence function, the byte order of the addresses
        // stands. If the plug-in calls them equivalent, the resource reference decides.
        if (plugin == nullptr || plugin->are_addresses_equivalent == nullptr ||
            !plugin->are_addresses_equivalent(plugin, &x, &y)) {
            return r;
        }
    }
    return VRAKWeakReference_compare(&a->resourceWR, &b->resourceWR);
}

void ORXNetioCommonTableRecordKey_print(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *k = static_cast<const ORXNetioCommonTableRecordKey *>(key);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s:\n", label);
    } else {
        ORXLog_plainText("\n");
    }
    // Stops at INT32_MAX, since adding one there would overflow a signed integer.
    const int32_t inner = indent < INT32_MAX ? indent + 1 : indent;
    ORXNetioLocatorInfo_print(&k->locatorInfo, "locatorInfo", inner);
    VRAKString_printIndent(inner);
    ORXLog_plainText("%s: ", "resourceWR");
    ORXLog_plainText("(%p,%X,%X)\n", (void *)k->resourceWR.manager, k->resourceWR.slot, k->resourceWR.generation);
}
