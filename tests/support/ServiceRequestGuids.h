/* GUIDs of the tests of the service request channel: a DDS GUID from four
 * words (each big-endian, as the wire gives them), and the GUID of a
 * participant's service request reader from its prefix. */
#ifndef tests_support_ServiceRequestGuids_h
#define tests_support_ServiceRequestGuids_h

#include <stdint.h>

#include "zephc/Dds.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/Zephc.h"

namespace servicerequestguids {

inline DDS_GUID_t guidOfWords(const uint32_t words[4])
{
    DDS_GUID_t g{};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) g.value[w * 4 + b] = (uint8_t)(words[w] >> (24 - 8 * b));
    }
    return g;
}

inline DDS_GUID_t serviceReaderGuidOf(const zephc::GuidPrefix &prefix)
{
    const uint32_t words[4] = {prefix.hostId, prefix.appId, prefix.instanceId, DDS_SERVICE_REQUEST_READER_ENTITY_ID};
    return guidOfWords(words);
}

} // namespace servicerequestguids

#endif /* tests_support_ServiceRequestGuids_h */
