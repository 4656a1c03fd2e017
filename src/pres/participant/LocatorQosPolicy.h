/* Small value types of the presentation layer that describe locator lists
 * and entity names, with their copy, compare and text operations. Pure
 * values: any thread; hasOnlyNonLocalUdpLocators reads the configurator.
 *
 * Locators carry an owned host name (ORXNetioLocator), so copies go through
 * ORXNetioLocator_copy and a list's owner finalizes its locators.
 */
#ifndef pres_participant_LocatorQosPolicy_h
#define pres_participant_LocatorQosPolicy_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/common/PoolSequence.h"
#include "vrak/utils/BitVector.h"

/* Room of a unicast locator list, a multicast locator list and a locator
 * sequence. */
#define PRES_LOCATOR_LIST_MAX 16
#define PRES_MULTICAST_LOCATOR_LIST_MAX 4
#define PRES_LOCATOR_SEQ_MAX 4

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct VRAKPluggableMemoryAllocator;
struct VRAKWorker;

struct PRESLocatorQosPolicy {
    int32_t count;
    struct ORXNetioLocator locators[PRES_LOCATOR_LIST_MAX];
};

struct PRESMulticastLocatorQosPolicy {
    int32_t count;
    struct ORXNetioLocator locators[PRES_MULTICAST_LOCATOR_LIST_MAX];
};

struct PRESLocatorSeq {
    uint32_t value;
    int32_t count;
    struct ORXNetioLocator locators[PRES_LOCATOR_SEQ_MAX];
};

/* A locator list whose storage comes from a pluggable allocator. */
struct PRESDynamicLocatorDerivableQosPolicy {
    void *reserved;             /* not touched by these operations */
    struct VRAKVector locators; /* of ORXNetioLocator */
};

/* Storage for maximumCount locators from the allocator (none for 0); 0
 * when the allocator refuses. */
ORXDllExport int32_t PRESDynamicLocatorDerivableQosPolicy_initialize(
    struct PRESDynamicLocatorDerivableQosPolicy *policy, struct VRAKPluggableMemoryAllocator *allocator,
    int32_t maximumCount) ORX_NOEXCEPT;
/* Gives the storage back to its allocator; the storage pointer is null
 * after. */
ORXDllExport void
PRESDynamicLocatorDerivableQosPolicy_finalize(struct PRESDynamicLocatorDerivableQosPolicy *policy) ORX_NOEXCEPT;

/* Copies src's count and that many locators into dst. The count is checked
 * against dst's room (16 for a list, 4 for a multicast list or a sequence):
 * a negative count or one beyond the room fails (0, dst unchanged) instead
 * of writing past dst - the lists carry peers' locators. 0 also when a host
 * name cannot be copied (dst's count is then 0). Locators of dst beyond the
 * new count are finalized. */
ORXDllExport int32_t PRESLocatorQosPolicy_copy(struct PRESLocatorQosPolicy *dst,
                                               const struct PRESLocatorQosPolicy *src) ORX_NOEXCEPT;
ORXDllExport int32_t PRESMulticastLocatorQosPolicy_copy(struct PRESMulticastLocatorQosPolicy *dst,
                                                        const struct PRESMulticastLocatorQosPolicy *src) ORX_NOEXCEPT;
/* As the list copy, and the leading 32-bit value too. */
ORXDllExport int32_t PRESLocatorSeq_copy(struct PRESLocatorSeq *dst, const struct PRESLocatorSeq *src) ORX_NOEXCEPT;
/* ORXNetioLocator_arrayCompare over the two counts and arrays; counts
 * outside 0..16 are cut to that range first. */
ORXDllExport int PRESLocatorQosPolicy_compare(const struct PRESLocatorQosPolicy *a,
                                              const struct PRESLocatorQosPolicy *b) ORX_NOEXCEPT;
/* The locators' texts separated by one space, into buffer of capacity
 * bytes; null when a conversion does not fit or the count is out of range.
 * An empty list gives the empty text. */
ORXDllExport char *PRESLocatorQosPolicy_toString(const struct PRESLocatorQosPolicy *policy, char *buffer,
                                                 int32_t capacity) ORX_NOEXCEPT;
/* 1 when the list holds at least one UDP locator (UDPv4 1, UDPv4 WAN
 * 0x1000001 or the configurator's UDPv6 class) and none of its UDP
 * locators is local for its installed plug-in; 0 otherwise (also for an
 * empty list or one of shared-memory locators only). */
ORXDllExport int32_t PRESLocatorQosPolicy_hasOnlyNonLocalUdpLocators(const struct PRESLocatorQosPolicy *policy,
                                                                     struct ORXNetioConfigurator *configurator,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the configurator has the shared-memory transport of its class
 * installed: the participant's writers and readers then prefer a peer's
 * shared-memory locator to its UDP locators of this host (the same-host
 * preference flags of their protocol properties). 0 otherwise. */
ORXDllExport int32_t PRESLocatorQosPolicy_prefersSharedMemory(struct ORXNetioConfigurator *configurator,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Names with strncmp over at most 256 characters, a null name before any
 * other and two nulls equal; then the role names the same way. */
ORXDllExport int PRESEntityNameQosPolicy_compare(const struct PRESEntityNameQosPolicy *a,
                                                 const struct PRESEntityNameQosPolicy *b) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_LocatorQosPolicy_h */
