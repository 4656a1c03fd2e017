/* ROS 2 topic names: the DDS topic names under which a ROS topic or service
 * may exist ("rt/", "rq/" and "rr/" prefixes, "Request" and "Reply"
 * suffixes), and the plain name behind one of them.
 *
 * Both operations work on caller buffers only and keep no state; the
 * candidate index is kept by the caller between calls.
 */
#ifndef pres_topicType_RosTopicName_h
#define pres_topicType_RosTopicName_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

struct VRAKWorker;

/* The candidate index after the last candidate: nothing is left. */
#define PRES_ROS_TOPIC_NAME_INDEX_END 5
/* flags & PRES_ROS_TOPIC_NAME_FLAGS_MANGLE == PRES_ROS_TOPIC_NAME_FLAGS_MANGLE
 * asks for the mangled candidates; anything else for the demangled name. */
#define PRES_ROS_TOPIC_NAME_FLAGS_MANGLE 3u

ORX_EXTERN_C_BEGIN

/* One candidate name of topicName into buffer (size bytes, NUL included).
 * Mangling (flags & 3 == 3): the candidates "rt/%", "rq/%Request",
 * "rr/%Request", "rq/%Reply", "rr/%Reply" for *index 0 to 4, one per call;
 * each success adds 1 to *index. Demangling (any other flags): the name
 * without its ROS prefix, and *index becomes 5. Returns 0 when *index is 5
 * (nothing left, buffer untouched) or the candidate does not fit (logged;
 * *index unchanged). An index outside 0..5 is refused as well. */
ORXDllExport int32_t PRESParticipant_getValidRosTopicName(char *buffer, int32_t *index, size_t size, uint32_t flags,
                                                          const char *topicName,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies topicName with its NUL into buffer (size bytes, NUL included) and
 * removes at most one of the prefixes "rt/", "rr/", "rq/" (tried in that
 * order); suffixes are kept. *removed is 1 when a prefix was removed, else
 * 0. Returns 0 (logged, buffer untouched) when the name does not fit. */
ORXDllExport int32_t PRESParticipant_convertRosTopicToQuorvanTopic(char *buffer, int32_t *removed, size_t size,
                                                                   const char *topicName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_topicType_RosTopicName_h */
