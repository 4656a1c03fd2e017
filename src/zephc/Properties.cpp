/* Property lists: the API's name/value properties as the core's lists
 * (PRESSequenceProperty), which the core copies into storage of its own
 * when it creates the participant or the writer.
 *
 * A PropertyListStorage owns one buffer with the items at its start and
 * their strings after them (PRESSequenceProperty_initializeFromBuffer), so
 * the list's item count and string bytes are exactly what a copy of it
 * needs. The participant's storage is the runtime's and lives as long as
 * it; a writer's lives through its creation. */
#include <string.h>

#include "zephc/ZephcSupport.h"

namespace zeph::zephc::detail {

const char *fillPropertyList(const std::vector<::zephc::Property> &properties, PropertyListStorage *out)
{
    out->policy = PRESPropertyQosPolicy{};
    out->buffer.clear();
    if (properties.empty()) return nullptr;
    uint64_t bytes = 0;
    for (const ::zephc::Property &p : properties) {
        if (p.name.empty()) return "a property without a name";
        bytes += strlen(p.name.c_str()) + 1 + strlen(p.value.c_str()) + 1;
    }
    const uint64_t total = properties.size() * sizeof(PRESProperty) + bytes;
    if (total > UINT32_MAX) return "properties beyond 4 GiB";
    /* Words, so that the items at the start are aligned. */
    out->buffer.assign((size_t)((total + sizeof(uint64_t) - 1) / sizeof(uint64_t)), 0);
    (void)PRESSequenceProperty_initializeFromBuffer(&out->policy.value, (uint32_t)properties.size(), (uint32_t)bytes,
                                                    out->buffer.data());
    for (const ::zephc::Property &p : properties) {
        /* Cannot fail: the buffer holds every item and string. */
        (void)PRESPropertyQosPolicy_addPropertyWithType(&out->policy, p.name.c_str(), p.value.c_str(),
                                                        p.propagate ? 1 : 0, PRES_PROPERTY_VALUE_TYPE_STRING);
    }
    return nullptr;
}

} // namespace zeph::zephc::detail
