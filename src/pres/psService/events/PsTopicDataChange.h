/* Announcing the local endpoints of a topic again when its topic data
 * changes. */
#ifndef pres_psService_PsTopicDataChange_h
#define pres_psService_PsTopicDataChange_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct PRESSequenceOctet;
struct VRAKWorker;

/* The topic of topicWR (its local topic record) took new topic data: every
 * enabled writer and reader of that topic, in every group of the service,
 * goes to the endpoint configuration listener's
 * onAfterLocalEndpointPropertyChanged with its complete property rebuilt
 * from its records, its group's data and partition, and topicData (the
 * property refers to topicData and to the records' values; the listener
 * copies what it keeps). Endpoints of other topics and endpoints not
 * enabled are left alone; no match changes (the topic data takes no part
 * in matching). Called by the participant inside its table area. An
 * endpoint whose property cannot be rebuilt is logged and skipped. 1 when
 * both tables were walked, 0 (logged) when a cursor cannot be started.
 * Nothing is announced without a listener. Whether or not there is one,
 * each of those endpoints that is asserted as a remote endpoint of its own
 * service (PsLocalSelfAssertion.h) is asserted again with the new topic
 * data, on an event posted here: the assertion cannot run inside the
 * participant's area. */
ORXDllExport int32_t PRESPsService_notifyOfTopicDataChange(struct PRESPsService *service,
                                                           const struct VRAKWeakReference *topicWR,
                                                           const struct PRESSequenceOctet *topicData,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTopicDataChange_h */
