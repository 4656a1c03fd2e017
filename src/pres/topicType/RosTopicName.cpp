/* ROS 2 topic-name mangling and demangling; no state of its own. */
#include "pres/topicType/RosTopicName.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/utility/String.h"
#include "pres/PresLog.h"

namespace {

/* Indexed by the candidate index; "%" stands for the plain topic name. */
const char *const kManglingTemplates[PRES_ROS_TOPIC_NAME_INDEX_END] = {
    "rt/%", "rq/%Request", "rr/%Request", "rq/%Reply", "rr/%Reply",
};

/* Tried in this order; at most one is removed. */
const char *const kDemanglingPrefixes[] = {"rt/", "rr/", "rq/"};

const uint32_t kSub = PRES_SUBMODULE_MASK_PARTICIPANT;

// Builds one candidate by putting topicName in place of the "%" of the template at *index. The
// caller has already limited *index to 0 to 4, so the table access stays in range. With *index 1
// and topicName "add" the buffer gets "rq/addRequest" and *index becomes 2.
int32_t mangle(char *buffer, int32_t *index, size_t size, const char *topicName, struct VRAKWorker *worker) noexcept
{
    // The replacement takes the size by address, so it gets a local copy.
    size_t room = size;
    if (buffer != nullptr &&
        ORXOsapiUtility_strReplaceString(buffer, &room, kManglingTemplates[*index], "%", topicName)) {
        ++*index;
        return 1;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, kSub, worker, "PRESParticipant_convertQuorvanTopicToRosTopic",
                           ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "topic alias string with string replacement");
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, kSub, worker, "PRESParticipant_getValidRosTopicName",
                           ORX_LOG_FAILED_TO_GET_TEMPLATE, "ros mangled topic name");
    return 0;
}

} // namespace

extern "C" int32_t PRESParticipant_getValidRosTopicName(char *buffer, int32_t *index, size_t size, uint32_t flags,
                                                        const char *topicName, struct VRAKWorker *worker) noexcept
{
    // The end index is tested before the range check and is not logged: it is how a caller that
    // loops over the candidates learns that it is done.
    if (index == nullptr || *index == PRES_ROS_TOPIC_NAME_INDEX_END) {
        return 0;
    }
    if (*index < 0 || *index > PRES_ROS_TOPIC_NAME_INDEX_END || topicName == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, kSub, worker, "PRESParticipant_getValidRosTopicName",
                          ORX_LOG_BAD_PARAMETER_s, "index");
        return 0;
    }
    // Both bits must be set. Flags 1 or 2 alone lead to demangling, while 7 still mangles.
    if ((flags & PRES_ROS_TOPIC_NAME_FLAGS_MANGLE) == PRES_ROS_TOPIC_NAME_FLAGS_MANGLE) {
        return mangle(buffer, index, size, topicName, worker);
    }
    int32_t removed = 0;
    // There is just one demangled name, whatever *index was from 0 to 4. Moving *index to the end
    // makes the next call return 0.
    if (!PRESParticipant_convertRosTopicToQuorvanTopic(buffer, &removed, size, topicName)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, kSub, worker, "PRESParticipant_getValidRosTopicName",
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "ros demangled topic name");
        return 0;
    }
    *index = PRES_ROS_TOPIC_NAME_INDEX_END;
    return 1;
}

extern "C" int32_t PRESParticipant_convertRosTopicToQuorvanTopic(char *buffer, int32_t *removed, size_t size,
                                                                 const char *topicName) noexcept
{
    const size_t length = topicName != nullptr ? strlen(topicName) : 0;
    // The comparison keeps one byte for the NUL: with size 8, "rt/chat" (7 characters) fits and a
    // name of 8 characters is refused.
    if (buffer == nullptr || topicName == nullptr || length >= size) {
        PRESLog_paramMsg(ORX_LOG_BIT_ERROR, kSub, "PRESParticipant_convertRosTopicToQuorvanTopic",
                         ORX_LOG_FAILED_TO_COPY_TEMPLATE, "topic name to topic alias names");
        return 0;
    }
    // The whole name is copied before a prefix is looked for, so the buffer must have room for the
    // prefixed name even though the result may be shorter.
    memcpy(buffer, topicName, length + 1);
    int32_t stripped = 0;
    for (const char *prefix : kDemanglingPrefixes) {
        const size_t prefixLength = strlen(prefix);
        if (length >= prefixLength && memcmp(buffer, prefix, prefixLength) == 0) {
            /* The rest moves to the front; the freed tail is cleared. */
            memmove(buffer, buffer + prefixLength, length - prefixLength);
            // This also ends the shortened string. "rt/chat" becomes "chathat" after the move;
            // clearing bytes 4 to 6 leaves "chat".
            memset(buffer + length - prefixLength, 0, prefixLength);
            stripped = 1;
            break;
        }
    }
    if (removed != nullptr) {
        *removed = stripped;
    }
    return 1;
}
