/* What the local-topic files share: weak-reference helpers, the record
 * opened by reference, the key of a name, the topic-data buffer and the
 * steps that Topic.cpp and TopicState.cpp both use. */
#ifndef pres_participant_Topic_impl_h
#define pres_participant_Topic_impl_h

#include "pres/participant/Participant_impl.h"
#include "pres/participant/Topic.h"
#include "vrak/table/Cursor.h"

namespace zeph::pres::detail {

inline VRAKWeakReference nilReference() noexcept
{
    VRAKWeakReference r = VRAK_WEAK_REFERENCE_INITIALIZER;
    return r;
}

inline bool isNil(const VRAKWeakReference &r) noexcept
{
    return r.manager == nullptr || r.slot == VRAK_WEAK_REFERENCE_SLOT_NONE;
}

/* Same record of the same table (slot, epoch and manager). */
inline bool sameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return VRAKWeakReference_isSameInline(&a, &b) != 0;
}

/* Bytes a record's topic-data buffer holds. */
int32_t maxTopicData(const PRESParticipant *participant) noexcept;
/* The user-object space of a record's area. */
void *topicUserObject(const PRESParticipant *participant, PRESLocalTopicRW *rw) noexcept;
/* Copies source into the record's sequence, taking a pool buffer when it
 * has none; false when source is longer than a buffer or no buffer can be
 * had (the record's sequence then unchanged). */
bool storeTopicData(PRESParticipant *participant, PRESSequenceOctet *record, const PRESSequenceOctet *source) noexcept;
/* Returns the record's buffer to the pool and empties the sequence. */
void releaseTopicData(PRESParticipant *participant, PRESSequenceOctet *record) noexcept;

/* The key of a topic name (and of typeName when duplicates are allowed):
 * false (logged) when the duplicates property is not a boolean; with
 * addType false a type name not in the string table makes *found false. */
bool buildKey(PRESLocalTopicKey *key, PRESParticipant *participant, const VRAKWeakReference &topicNameWR,
              const char *typeName, const char *method, VRAKWorker *worker, bool mustFindType,
              bool *allowDuplicates = nullptr) noexcept;

int32_t destroyOneTopic(PRESParticipant *participant, PRESReturnCode_t *reason, int32_t *destroyed, VRAKCursor *cursor,
                        PRESLocalTopicRW *rw, int32_t force, VRAKWorker *worker) noexcept;
PRESTopic *findTopicWithName(PRESParticipant *participant, const VRAKWeakReference &nameWR, const char *typeName,
                             const ORXNtpTime *timeout, VRAKWorker *worker) noexcept;

/* A topic record opened for modification by its reference, with the
 * worker's localTopic cursor started (no table lock); rw null (logged) on
 * failure. Finishes area and cursor when it goes. */
struct TopicRecord {
    VRAKCursor *cursor = nullptr;
    PRESLocalTopicRW *rw = nullptr;
    TopicRecord(PRESParticipant *participant, const VRAKWeakReference *localTopicWR, const char *method,
                VRAKWorker *worker, int32_t goneLevel = ORX_LOG_BIT_ERROR) noexcept;
    ~TopicRecord();
    TopicRecord(const TopicRecord &) = delete;
    TopicRecord &operator=(const TopicRecord &) = delete;
    bool gone = false; /* the reference's record is gone */
};

/* Counts the local topic again in its registration, undoing a
 * PRESParticipant_changeLocalTopicCountInLocalType of a destroy that did
 * not complete. 1 ok, 0 (logged) on failure. */
int32_t restoreLocalTopicCountInLocalType(PRESParticipant *participant, const VRAKWeakReference *localTypeWR,
                                          VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_participant_Topic_impl_h */
