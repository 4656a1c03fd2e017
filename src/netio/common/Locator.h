/* Locators: every network address the system sends to or receives on, as a
 * transport class id, a 16-byte address, a port, an optional host name and
 * up to four encapsulation ids; with the compare options, the text form,
 * the locator info (a locator with a transport priority and an alias list)
 * and the address filter of a route.
 *
 * Plain data and pure functions: nothing here locks. A locator owns its
 * host name (a heap string); copy and finalize manage it, so locators are
 * copied only through ORXNetioLocator_copy.
 */
#ifndef netio_common_Locator_h
#define netio_common_Locator_h

#include <stddef.h>
#include <stdint.h>

#include "netio/common/AliasList.h"
#include "log/Export.h"
#include "vrak/table/WeakReference.h"

#define ORX_NETIO_LOCATOR_KIND_INVALID (-1)
#define ORX_NETIO_LOCATOR_ADDRESS_LENGTH 16
#define ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX 4
/* Longest host name a copy keeps. */
#define ORX_NETIO_LOCATOR_HOSTNAME_LENGTH_MAX 256
/* A buffer that holds the text of any locator. */
#define ORX_NETIO_LOCATOR_STRING_SIZE 210

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator {
    int32_t kind;                                      /* transport class id; -1 invalid */
    uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH]; /* network order */
    char *hostname;                                    /* owned heap string, or null */
    uint32_t port;
    uint32_t encapsulationCount; /* <= 4 */
    uint16_t encapsulations[ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX];
    int32_t disabled; /* 1: removed or disabled in a destination list */
};

/* Which parts two locators are compared on; the kind always is. */
struct ORXNetioLocatorCompareOptions {
    int32_t compareEncapsulations;
    int32_t compareHostname;
    int32_t compareAddress;
    int32_t comparePort;
};

/* Address and port. */
extern ORXDllVariable const struct ORXNetioLocatorCompareOptions ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT;

struct ORXNetioLocatorInfo {
    struct ORXNetioLocator locator;
    int32_t transport_priority;
    struct ORXNetioAliasList aliasList; /* empty: any plug-in */
};

struct ZEPH_Transport_Plugin;

/* An address passes when (address[i] & mask[i]) == filter.address[i] for
 * every byte. */
struct ORXNetioAddressFilter {
    uint8_t address[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
    uint8_t mask[ORX_NETIO_LOCATOR_ADDRESS_LENGTH];
};

/* ---- Locators ---------------------------------------------------------------- */
/* Zero every field, kind -1. */
ORXDllExport void ORXNetioLocator_initialize(struct ORXNetioLocator *locator) ORX_NOEXCEPT;
/* Frees the host name; null after. */
ORXDllExport void ORXNetioLocator_finalize(struct ORXNetioLocator *locator) ORX_NOEXCEPT;
/* Frees dst's host name, copies every field, duplicates src's host name (at
 * most 256 characters). 0 with dst's host name null when that copy fails.
 * dst and src may be the same locator. */
ORXDllExport int32_t ORXNetioLocator_copy(struct ORXNetioLocator *dst, const struct ORXNetioLocator *src) ORX_NOEXCEPT;
/* -1/0/1, in the order: host name (when compared; null first), kind
 * (signed), address (four little-endian 32-bit words, word 0 first), port,
 * encapsulations (count, then each id). */
ORXDllExport int
ORXNetioLocator_compareWithCompareOptions(const struct ORXNetioLocator *a, const struct ORXNetioLocator *b,
                                          const struct ORXNetioLocatorCompareOptions *options) ORX_NOEXCEPT;
ORXDllExport int ORXNetioLocator_compare(const struct ORXNetioLocator *a, const struct ORXNetioLocator *b) ORX_NOEXCEPT;
ORXDllExport int ORXNetioLocator_compareWithEncapsulationODT(const void *a, const void *b) ORX_NOEXCEPT;
/* countA - countB when they differ, else the first element difference. */
ORXDllExport int ORXNetioLocator_arrayCompare(int32_t countA, const struct ORXNetioLocator *arrayA, int32_t countB,
                                              const struct ORXNetioLocator *arrayB) ORX_NOEXCEPT;
/* Appends the ids not yet present; *overflowOut = 1 when one was dropped
 * because four are present. A negative count adds nothing. */
ORXDllExport void ORXNetioLocator_addEncapsulations(struct ORXNetioLocator *locator, int32_t count, const uint16_t *ids,
                                                    int32_t *overflowOut) ORX_NOEXCEPT;
/* The name of a known kind ("udpv4", ...), or null. */
ORXDllExport const char *ORXNetioLocator_getKindName(int32_t kind) ORX_NOEXCEPT;
/* "<kind name>://<address>:<port>"; a kind outside the table uses kindName
 * when non-empty, else its number. 0 when it does not fit (the port too). */
ORXDllExport int32_t ORXNetioLocator_toString(const struct ORXNetioLocator *locator, const char *kindName, char *buffer,
                                              size_t size) ORX_NOEXCEPT;
ORXDllExport void ORXNetioLocator_print(const struct ORXNetioLocator *locator, const char *label,
                                        int32_t indent) ORX_NOEXCEPT;
ORXDllExport void ORXNetioLocator_printODT(const void *locator, const char *label, int32_t indent) ORX_NOEXCEPT;

/* ---- Locator info ------------------------------------------------------------ */
/* Locators on kind, address (when compareAddress) and port; then the
 * transport priority (signed); then the raw alias-list arrays. */
ORXDllExport int ORXNetioLocatorInfo_compare(const struct ORXNetioLocatorInfo *a, const struct ORXNetioLocatorInfo *b,
                                             int32_t compareAddress) ORX_NOEXCEPT;
ORXDllExport void ORXNetioLocatorInfo_print(const struct ORXNetioLocatorInfo *info, const char *label,
                                            int32_t indent) ORX_NOEXCEPT;

/* ---- Address filters ------------------------------------------------------- */
/* The filter of every address whose network part (128 - |bitCount| bits:
 * leading for bitCount >= 0, trailing below 0) equals that of network.
 * bitCount outside -128..128 is taken as the nearest limit. Always 1. */
ORXDllExport int32_t ORXNetioAddressFilter_from(struct ORXNetioAddressFilter *filter, const uint8_t *network,
                                                int32_t bitCount) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioAddressFilter_passes(const struct ORXNetioAddressFilter *filter,
                                                  const uint8_t *address) ORX_NOEXCEPT;
ORXDllExport void ORXNetioAddressFilter_print(const struct ORXNetioAddressFilter *filter, const char *label,
                                              int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_common_Locator_h */
