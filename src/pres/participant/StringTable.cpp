/* The participant's "string" table; see StringTable.h. */
#include "pres/participant/StringTable.h"

#include <limits.h>
#include <string.h>

#include "pres/participant/CountedRecord_impl.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char TABLE[] = "string";

void setReason(PRESReturnCode_t *failReason, PRESReturnCode_t value) noexcept
{
    if (failReason != nullptr) *failReason = value;
}

/* Length of the first string of the sequence when it ends within the
 * buffer's maximum; -1 when it does not. */
int32_t firstStringLength(const PRESSequenceString *sequence) noexcept
{
    const void *end = memchr(sequence->buffer, '\0', sequence->maximum);
    return end == nullptr ? -1 : (int32_t)((const char *)end - sequence->buffer);
}

/* Adds one reference to the record the cursor stands on. */
int32_t addToFoundRecord(VRAKCursor *cursor, VRAKWeakReference *reference, const char *method) noexcept
{
    int32_t *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (count == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                    "string rw");
        return 0;
    }
    int32_t result = 1;
    if (!VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "string wr");
        result = 0;
    } else {
        *count = saturatingAdd(*count, 1);
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return result;
}

/* The table's key of a text of length characters (at most
 * PRES_PARTICIPANT_STRING_LENGTH_MAX): the text, zeros to the key's size.
 * The table reads the whole key, also past the end of a shorter text. */
struct StringKey {
    char bytes[PRES_PARTICIPANT_STRING_KEY_SIZE];
    StringKey(const char *text, size_t length) noexcept
    {
        memcpy(bytes, text, length);
        memset(bytes + length, 0, sizeof(bytes) - length);
    }
};

/* Inserts the key's record with count 1. */
int32_t insertRecord(PRESParticipant *participant, VRAKCursor *cursor, PRESReturnCode_t *failReason,
                     VRAKWeakReference *reference, const StringKey &key, const char *method) noexcept
{
    int32_t alreadyExists = 0;
    int32_t *count = static_cast<int32_t *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &alreadyExists, reference, key.bytes, nullptr, participant->topicExclusiveArea));
    if (count == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                    "new string rw");
        setReason(failReason, PRES_RETURN_OUT_OF_RESOURCES);
        return 0;
    }
    *count = saturatingAdd(*count, 1);
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* Starts the cursor and goes to the record of the reference; null (logged)
 * when either fails. */
VRAKCursor *gotoReference(PRESParticipant *participant, const VRAKWeakReference *reference, int32_t lockTable,
                          const char *method, VRAKWorker *worker) noexcept
{
    return gotoCountedRecord(participant->stringCursor, TABLE, reference, lockTable, method, worker);
}

} // namespace

int32_t PRESParticipant_lookupStringWeakReference(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                  struct VRAKWeakReference *reference, const char *text,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lookupStringWeakReference";
    setReason(failReason, PRES_RETURN_ERROR);
    if (text == nullptr) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        return 0;
    }
    const size_t length = strnlen(text, PRES_PARTICIPANT_STRING_KEY_SIZE);
    if (length > PRES_PARTICIPANT_STRING_LENGTH_MAX) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    const StringKey key(text, length);
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->stringCursor, TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, key.bytes)) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
    } else if (!VRAKCursor_lookupWeakReference(cursor, nullptr, reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, TABLE);
    } else {
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_addStringWeakReference(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                               struct VRAKWeakReference *reference, const char *text,
                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_addStringWeakReference";
    setReason(failReason, PRES_RETURN_ERROR);
    const size_t length = text == nullptr ? 0 : strnlen(text, PRES_PARTICIPANT_STRING_KEY_SIZE);
    if (text == nullptr || length > PRES_PARTICIPANT_STRING_LENGTH_MAX) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                    "string: %s longer than %d characters", text == nullptr ? "null text" : "text",
                                    PRES_PARTICIPANT_STRING_LENGTH_MAX);
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        return 0;
    }
    const StringKey key(text, length);
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->stringCursor, TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    const int32_t result = VRAKCursor_gotoKeyEqual(cursor, nullptr, key.bytes)
                               ? addToFoundRecord(cursor, reference, METHOD)
                               : insertRecord(participant, cursor, failReason, reference, key, METHOD);
    VRAKCursor_finish(cursor);
    if (result) setReason(failReason, PRES_RETURN_OK);
    return result;
}

int32_t PRESParticipant_lookupStringWeakReferences(const struct PRESSequenceString *sequence,
                                                   struct VRAKWeakReference *references, int32_t *count,
                                                   struct PRESParticipant *participant,
                                                   struct VRAKWorker *worker) noexcept
{
    *count = 0;
    if (sequence->length == 0 || sequence->buffer == nullptr) return 1;
    if (firstStringLength(sequence) < 0 ||
        !PRESParticipant_lookupStringWeakReference(participant, nullptr, &references[0], sequence->buffer, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_lookupStringWeakReferences",
                                    ORX_LOG_FAILED_TO_FIND_TEMPLATE, "string wr: %.255s",
                                    firstStringLength(sequence) < 0 ? "(unterminated)" : sequence->buffer);
        return 0;
    }
    *count = 1;
    return 1;
}

int32_t PRESParticipant_addStringWeakReferences(const struct PRESSequenceString *sequence,
                                                struct VRAKWeakReference *references, int32_t *count,
                                                struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    *count = 0;
    if (sequence->buffer == nullptr) return 1;
    if (firstStringLength(sequence) < 0 ||
        !PRESParticipant_addStringWeakReference(participant, nullptr, &references[0], sequence->buffer, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_addStringWeakReferences",
                                    ORX_LOG_FAILED_TO_ADD_TEMPLATE, "string wr: %.255s",
                                    firstStringLength(sequence) < 0 ? "(unterminated)" : sequence->buffer);
        return 0;
    }
    *count = 1;
    return 1;
}

int32_t PRESParticipant_changeCountInStringWeakReference(struct PRESParticipant *participant,
                                                         const struct VRAKWeakReference *reference, int32_t delta,
                                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_changeCountInStringWeakReference";
    VRAKCursor *cursor = gotoReference(participant, reference, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    int32_t *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (count == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, TABLE);
    } else {
        *count = saturatingAdd(*count, delta);
        VRAKCursor_finishReadWriteArea(cursor);
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_removeStringWeakReference(struct PRESParticipant *participant,
                                                  const struct VRAKWeakReference *reference,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeStringWeakReference";
    VRAKCursor *cursor = gotoReference(participant, reference, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    return releaseCountedRecord(cursor, TABLE, METHOD);
}

int32_t PRESParticipant_removeUnusedStringWeakReference(struct PRESParticipant *participant,
                                                        const struct VRAKWeakReference *reference,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeUnusedStringWeakReference";
    VRAKCursor *cursor = gotoReference(participant, reference, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    int32_t count = 0;
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &count, (int32_t)sizeof(count), 0, 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_COPY_FAILURE_s, TABLE);
        result = 0;
    } else if (count <= 0 && !VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s, TABLE);
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_removeStringWeakReferences(struct PRESParticipant *participant,
                                                   const struct VRAKWeakReference *references, int32_t number,
                                                   struct VRAKWorker *worker) noexcept
{
    for (int32_t i = 0; i < number; ++i) {
        if (!PRESParticipant_removeStringWeakReference(participant, &references[i], worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_removeStringWeakReferences",
                                        ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "string");
            return 0;
        }
    }
    return 1;
}

const char *PRESParticipant_getStringFromStringWeakReference(struct PRESParticipant *participant,
                                                             const struct VRAKWeakReference *reference,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getStringFromStringWeakReference";
    VRAKCursor *cursor = gotoReference(participant, reference, 0, METHOD, worker);
    if (cursor == nullptr) return nullptr;
    const char *text = static_cast<const char *>(VRAKCursor_getKeyFnc(cursor));
    if (text == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, TABLE);
    }
    VRAKCursor_finish(cursor);
    return text;
}

int32_t PRESParticipant_copyStringFromStringWeakReference(struct PRESParticipant *participant, char *buffer,
                                                          int32_t size, const struct VRAKWeakReference *reference,
                                                          struct VRAKWorker *worker) noexcept
{
    const char *text = PRESParticipant_getStringFromStringWeakReference(participant, reference, worker);
    if (text == nullptr || buffer == nullptr || size <= 0) return 0;
    const size_t needed = strlen(text) + 1;
    if (needed > (size_t)size) return 0;
    memcpy(buffer, text, needed);
    return 1;
}

int32_t PRESParticipant_copyStringSequenceFromStringWeakReferences(struct PRESParticipant *participant,
                                                                   struct PRESSequenceString *sequence,
                                                                   const struct VRAKWeakReference *references,
                                                                   int32_t number, struct VRAKWorker *worker) noexcept
{
    uint32_t used = 0;
    for (int32_t i = 0; i < number; ++i) {
        const uint32_t room = sequence->maximum - used;
        if (sequence->buffer == nullptr || room == 0 || room > INT32_MAX ||
            !PRESParticipant_copyStringFromStringWeakReference(participant, sequence->buffer + used, (int32_t)room,
                                                               &references[i], worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_copyStringSequenceFromStringWeakReferences",
                                        ORX_LOG_FAILED_TO_COPY_TEMPLATE, "string");
            return 0;
        }
        used += (uint32_t)strlen(sequence->buffer + used) + 1;
    }
    sequence->length = used;
    return 1;
}

int32_t PRESParticipant_fnMatchAnyString(const char *pattern, const char *name,
                                         const struct PRESSequenceString *aliases) noexcept
{
    if (pattern == nullptr) return 0;
    if (name != nullptr && VRAKString_fnmatch(pattern, name, 0) == VRAK_STRING_FNM_MATCH) return 1;
    if (aliases == nullptr || aliases->buffer == nullptr) return 0;
    for (uint32_t offset = 0; offset < aliases->length && offset < aliases->maximum;) {
        const char *alias = aliases->buffer + offset;
        const void *end = memchr(alias, '\0', aliases->maximum - offset);
        if (end == nullptr) return 0;
        if (VRAKString_fnmatch(pattern, alias, 0) == VRAK_STRING_FNM_MATCH) return 1;
        offset += (uint32_t)((const char *)end - alias) + 1;
    }
    return 0;
}
