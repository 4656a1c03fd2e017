/* What the writer operations of zephc/DdsWriterListener.h take of the
 * service request channel's writer (zephc/DdsServiceRequest.h): whether a
 * writer handle is the channel's, and a write on the channel. */
#ifndef zephc_DdsServiceRequest_impl_h
#define zephc_DdsServiceRequest_impl_h

#include "zephc/Dds.h"

namespace zeph::zephc::detail {

/* True for a handle from DDS_DomainParticipant_get_builtin_datawriterI
 * whose participant still runs the channel. */
bool isServiceRequestWriter(DDS_DataWriter *writer);
/* Writes a DDS_ServiceRequest on the channel to target (null or nil: every
 * matched reader) with the parameters' related source GUID. */
DDS_ReturnCode_t writeServiceRequest(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target, const void *sample,
                                     const DDS_WriteParams_t *params);

} // namespace zeph::zephc::detail

#endif /* zephc_DdsServiceRequest_impl_h */
