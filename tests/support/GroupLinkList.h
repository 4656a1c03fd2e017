/* A virtual writer list of the kind that keeps group-linked remote
 * writers (made for GROUP access scope), as a reader's collator or a
 * subscriber holds one, and the test of one remote writer session in it. */
#ifndef tests_support_GroupLinkList_h
#define tests_support_GroupLinkList_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace testsupport {

/* At most listMax remote writers (-1: no limit); null on failure. The
 * caller deletes it with PRESReaderQueueVirtualWriterList_delete. */
inline PRESReaderQueueVirtualWriterList *newGroupLinkList(int32_t listMax = -1)
{
    PRESReaderQueueVirtualWriterListProperty property = {};
    property.remoteWriterGrowth = {2, -1, 1};
    property.virtualWriterGrowth = {2, -1, 1};
    property.physicalSamplesPerVirtualSample = 2;
    property.intervalGrowth = {8, -1, 1};
    property.virtualReaderGrowth = {1, -1, 1};
    property.remoteWriterListGrowth = {1, listMax, 1};
    property.virtualSampleGrowth = {4, -1, 1};
    property.accessScope = 2; /* GROUP */
    return PRESReaderQueueVirtualWriterList_new(&property, nullptr, nullptr);
}

/* The remote writer's session (object id + 256 x session) is in list. */
inline bool listsSession(PRESReaderQueueVirtualWriterList *list, MIGRtpsGuid guid, int32_t session)
{
    guid.objectId += 256u * (uint32_t)session;
    return PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, &guid) != 0;
}

} // namespace testsupport

#endif /* tests_support_GroupLinkList_h */
