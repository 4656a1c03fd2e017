/* The type plug-in records of the publication and subscription data: one
 * record per kind and per process, made on the first assert and kept until
 * its owner (simple endpoint discovery) frees it and empties the location.
 *
 * The record's slots: participant attach and detach with the default
 * participant data; endpoint attach and detach, get and return sample and
 * the maximum serialized size of EndpointDataPlugin.h; samples made and
 * deleted, and writer buffers got and returned, through the endpoint's
 * default endpoint data; key kind 1 (keyed by GUID); the key's maximum size
 * of the participant data (the GUID parameter and the sentinel). copy_sample
 * is not supported (0; the subscription's logs).
 *
 * The parameter-list slots (serialize, deserialize, serialize and
 * deserialize key, the two key hashes) hold the publication and
 * subscription parameter lists of EndpointParameterList.h; the size slot is
 * the bound their writers keep.
 */
#ifndef disc_builtin_EndpointTypePlugin_h
#define disc_builtin_EndpointTypePlugin_h

#include <stdint.h>

#include "log/Export.h"

#define DISC_BUILTIN_PUBLICATION_TYPE_NAME "DISCBuiltinTopicPublication"
#define DISC_BUILTIN_SUBSCRIPTION_TYPE_NAME "DISCBuiltinTopicSubscription"

ORX_EXTERN_C_BEGIN

struct PRESTypePlugin;

/* The location of the kind's record, the record made and filled when the
 * location is empty. Beside the maximum size the record has the smallest
 * (DISCBuiltinTopicEndpointDataPlugin_getSerializedSampleMinSize), so that
 * a writer of the kind takes its buffers in size buckets, each
 * announcement of its own size, instead of one of the bound each. With lock set the check and the making run under the
 * process-wide global lock, so participants starting together make one
 * record. Null when the record cannot be allocated (the next call tries
 * again). */
ORXDllExport struct PRESTypePlugin **DISCBuiltinTopicPublicationDataPlugin_assert(int32_t lock) ORX_NOEXCEPT;
ORXDllExport struct PRESTypePlugin **DISCBuiltinTopicSubscriptionDataPlugin_assert(int32_t lock) ORX_NOEXCEPT;

/* The copy_sample slots: not supported, 0. The subscription's logs a FATAL
 * precondition message. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPlugin_copy(void *endpointData, void *destination,
                                                                const void *source) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPlugin_copy(void *endpointData, void *destination,
                                                                 const void *source) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointTypePlugin_h */
