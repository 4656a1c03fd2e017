/* The participant's partition table; see PartitionTable.h. */
#include "pres/participant/PartitionTable.h"

#include <initializer_list>
#include <limits.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/CountedRecord_impl.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/database/Database.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

const char TABLE[] = "pres partition";
const char SYNC_PREFIX[] = "ORXPSSync";
// Keys of up to this many bytes are built on the stack in insertPartition; only a larger
// configured key size costs a heap buffer per insertion.
const size_t STACK_KEY_MAX = 512;

// A null or initializer reference stands for "no partition" throughout, which is a valid state and
// not an error. Callers test it here before going to a record.
bool namesPartition(const VRAKWeakReference *reference) noexcept
{
    return reference != nullptr && reference->manager != nullptr && reference->slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

// The same number sizes the table's key at creation and bounds each string later, so the property
// must not change while the table exists. It counts the NUL: a value of 256 admits strings of up
// to 255 characters.
int32_t keySize(const PRESParticipant *participant) noexcept
{
    return participant->property.maxPartitionCumulativeCharacters;
}

/* The descriptor holds a string that fits in the key: NUL-terminated at
 * its length within its capacity, length plus NUL not beyond the key. */
bool fitsInKey(const PRESParticipant *participant, const PRESPartitionDescriptor *partition) noexcept
{
    // The length is checked against the capacity first, so that reading characters[length] stays
    // inside the buffer. A NUL within the text is refused because keys compare only up to their
    // first NUL: "A\0B" with length 3 would otherwise be taken for "A".
    return partition != nullptr && partition->characters != nullptr && partition->length < partition->capacity &&
           partition->characters[partition->length] == '\0' &&
           memchr(partition->characters, '\0', partition->length) == nullptr &&
           (int64_t)partition->length + 1 <= (int64_t)keySize(participant);
}

// On null there is no cursor to finish; with a cursor returned, the caller has to finish it or
// hand it on.
VRAKCursor *gotoReference(VRAKCursorPerWorker *perWorker, const VRAKWeakReference *reference, int32_t lockTable,
                          const char *method, VRAKWorker *worker) noexcept
{
    return gotoCountedRecord(perWorker, TABLE, reference, lockTable, method, worker);
}

// The cursor must already stand on the partition's record; it stays started, and finishing it
// remains the caller's task.
int32_t countOneMore(VRAKCursor *cursor, const char *method) noexcept
{
    int32_t *count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (count == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, TABLE);
        return 0;
    }
    *count = saturatingAdd(*count, 1);
    // Closes the area opened by the modify call above. The failure path returns earlier because it
    // has no open area to close.
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* Inserts the string with count 1, from a zeroed key-sized copy. */
int32_t insertPartition(PRESParticipant *participant, VRAKCursor *cursor, VRAKWeakReference *reference,
                        const PRESPartitionDescriptor *partition, const char *method) noexcept
{
    const size_t size = (size_t)keySize(participant);
    char stackKey[STACK_KEY_MAX];
    char *key = stackKey;
    // The allocation is attempted only when the key does not fit on the stack; otherwise key keeps
    // pointing at stackKey, which is also how the release below tells the two apart.
    if (size > STACK_KEY_MAX && !ORXOsapiHeap_allocateBufferNotAligned(&key, size)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "partition key");
        return 0;
    }
    // The caller's buffer may be shorter than the key, so the full-size key is built here rather
    // than read from it. With a key size of 256 and "A,B", bytes 0 to 2 hold the text and 3 to 255
    // are zero. fitsInKey, checked by addPartition, guarantees that at least one zero follows the
    // text.
    memset(key, 0, size);
    memcpy(key, partition->characters, partition->length);
    // addPartition accepts a null reference from its caller, so this one takes the result when
    // nobody wants it.
    VRAKWeakReference local = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t existed = 0;
    // The value put in existed is not examined: a record that is already there is counted up by
    // one just like a new one.
    int32_t *count = static_cast<int32_t *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, reference != nullptr ? reference : &local,
                                                key, nullptr, participant->remoteRecordExclusiveArea));
    // Released before the result is tested, so that the failure return does not leak a heap key.
    if (key != stackKey) ORXOsapiHeap_freeBufferNotAligned(key);
    if (count == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, TABLE);
        return 0;
    }
    *count = saturatingAdd(*count, 1);
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* The string of one side of a match: the record's, "" without partition;
 * false (no match) when the record cannot be read. */
bool sideString(PRESParticipant *participant, VRAKCursor *cursor, const VRAKWeakReference *reference, const char **text,
                const char *method) noexcept
{
    // A side without a partition gives an empty string and leaves the cursor where it is, so the
    // policy comparison can treat both sides alike.
    if (!namesPartition(reference)) {
        *text = "";
        return true;
    }
    // The text handed out is the record's key itself, not a copy, so the caller must keep the
    // cursor on this record until it has finished with the text.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, TABLE);
        return false;
    }
    *text = static_cast<const char *>(VRAKCursor_getKeyFnc(cursor));
    if (*text == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, TABLE);
        return false;
    }
    (void)participant;
    return true;
}

/* The next non-empty name of a comma-separated list of length bytes. */
bool nextName(const char *list, size_t length, size_t *offset, const char **name, size_t *nameLength) noexcept
{
    // The offset moves past the name and its comma on each round, and empty names are skipped. For
    // "A,,BC" (length 5) the first call gives "A" and leaves offset 2; the second steps over the
    // empty name to 3, gives "BC" and leaves offset 6, which ends the next call.
    while (*offset < length) {
        const char *start = list + *offset;
        // The search is bounded by length, so the list needs no NUL and the name returned has none
        // either: callers must use nameLength.
        const void *comma = memchr(start, ',', length - *offset);
        const size_t n = comma == nullptr ? length - *offset : (size_t)((const char *)comma - start);
        *offset += n + 1;
        if (n > 0) {
            *name = start;
            *nameLength = n;
            return true;
        }
    }
    return false;
}

bool isSyncName(const char *name, size_t length) noexcept
{
    // The length test comes first so that a short name is not read past its end. The prefix is 9
    // characters and case matters: "ORXPSSync" and "ORXPSSync1" qualify, "ORXPSSyn" does not.
    return length >= sizeof(SYNC_PREFIX) - 1 && memcmp(name, SYNC_PREFIX, sizeof(SYNC_PREFIX) - 1) == 0;
}

// Works out how many bytes may be read, without requiring a well-formed descriptor as fitsInKey
// does: the smaller of length and capacity, cut at the first NUL. Length 10 with capacity 8 and no
// NUL gives 8; a null descriptor or null text gives 0, an empty list.
size_t listLength(const PRESPartitionDescriptor *d) noexcept
{
    if (d == nullptr || d->characters == nullptr) return 0;
    const size_t bounded = d->length < d->capacity ? d->length : d->capacity;
    const void *nul = memchr(d->characters, '\0', bounded);
    return nul == nullptr ? bounded : (size_t)((const char *)nul - d->characters);
}

// One name with the prefix is enough, wherever it stands in the list.
bool hasSyncName(const char *list, size_t length) noexcept
{
    size_t offset = 0, n = 0;
    const char *name = nullptr;
    while (nextName(list, length, &offset, &name, &n)) {
        if (isSyncName(name, n)) return true;
    }
    return false;
}

// Names must agree in length as well as in bytes, so "ORXPSSync1" is not found in a list that
// holds only "ORXPSSync10". No wildcards are interpreted here.
bool containsName(const char *list, size_t length, const char *wanted, size_t wantedLength) noexcept
{
    size_t offset = 0, n = 0;
    const char *name = nullptr;
    while (nextName(list, length, &offset, &name, &n)) {
        if (n == wantedLength && memcmp(name, wanted, n) == 0) return true;
    }
    return false;
}

} // namespace

// Creates the table first and then its two cursors, which need the table's reference. The database
// passed in must be the participant's own, because undoing a partial set-up goes through
// participant->database.
int32_t PRESQosTable_createPartitionTableAndCursors(struct PRESParticipant *participant, struct VRAKDatabase *database,
                                                    struct VRAKExclusiveArea *exclusiveArea,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_createPartitionTableAndCursors";
    if (keySize(participant) <= 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_UNEXPECTED_VALUE_sd,
                               "maxPartitionCumulativeCharacters", keySize(participant));
        return 0;
    }
    VRAKOrderedDataType key, count;
    // The record is the whole comma-separated string as key, with a 4-byte reference count as its
    // only read-write data. Participants of the same string therefore share a record.
    VRAKOrderedDataType_define(&key, keySize(participant), 1, PRESQosTable_comparePartitionKey,
                               PRESQosTable_printPartitionKey);
    VRAKOrderedDataType_define(&count, 4, 4, VRAKOrderedDataType_compareInt, VRAKOrderedDataType_printInt);
    const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
    if (!VRAKDatabase_createTable(database, &participant->partitionTable, TABLE, &key, nullptr, &count, nullptr,
                                  exclusiveArea, nullptr, nullptr, nullptr, nullptr, &growth, nullptr, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s, TABLE);
        // The reset leaves a null manager, which the removal function reads as "no table".
        participant->partitionTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        return 0;
    }
    // Matching needs the keys of two records at the same time, and one cursor can stand on only
    // one of them; hence the second cursor.
    participant->partitionCursor = VRAKDatabase_createCursorPerWorker(database, &participant->partitionTable);
    participant->partitionSecondCursor = VRAKDatabase_createCursorPerWorker(database, &participant->partitionTable);
    // Removal skips a cursor that is null, so one call undoes the table and whichever cursor was
    // made.
    if (participant->partitionCursor == nullptr || participant->partitionSecondCursor == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        (void)PRESQosTable_removePartitionTableAndCursors(participant, worker);
        return 0;
    }
    return 1;
}

int32_t PRESQosTable_removePartitionTableAndCursors(struct PRESParticipant *participant,
                                                    struct VRAKWorker *worker) noexcept
{
    // The cursors go before the table they work on. Setting each to null lets the function be
    // called again, or after a partial creation.
    for (VRAKCursorPerWorker **cursor : {&participant->partitionCursor, &participant->partitionSecondCursor}) {
        if (*cursor != nullptr) VRAKDatabase_destroyCursorPerWorker(participant->database, *cursor, worker);
        *cursor = nullptr;
    }
    if (participant->partitionTable.manager == nullptr) return 1;
    const int32_t removed = VRAKDatabase_removeTable(participant->database, &participant->partitionTable, worker);
    if (!removed) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESQosTable_removePartitionTableAndCursors",
                               ORX_LOG_REMOVE_FAILURE_s, TABLE);
    }
    // Cleared even when the removal failed, so a failure is reported once and a later call returns
    // 1.
    participant->partitionTable = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    return removed;
}

// Orders by length first and by bytes second, so "B" sorts before "AA". Only the text up to the
// NUL counts; both keys must have one, and what follows it has no influence.
int32_t PRESQosTable_comparePartitionKey(const void *a, const void *b) noexcept
{
    const unsigned char *l = static_cast<const unsigned char *>(a);
    const unsigned char *r = static_cast<const unsigned char *>(b);
    const size_t ll = strlen(reinterpret_cast<const char *>(l));
    const size_t rl = strlen(reinterpret_cast<const char *>(r));
    if (ll > INT32_MAX || rl > INT32_MAX) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESQosTable_comparePartitionKey",
                                    ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                    "length of partition key ('%.100s') overflows an int32",
                                    reinterpret_cast<const char *>(ll > INT32_MAX ? l : r));
        return -1;
    }
    // Both lengths were shown above to fit in an int32, so the subtraction cannot overflow.
    if (ll != rl) return (int32_t)ll - (int32_t)rl;
    const int order = memcmp(l, r, ll);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void PRESQosTable_printPartitionKey(const void *key, const char *label, int32_t indent) noexcept
{
    PRESParticipant_printString(key, label, indent);
}

// Finds a string without taking a reference: the count stays as it was, so the result does not by
// itself keep the record. A string that cannot be a key is reported as not found, without a log
// entry.
int32_t PRESQosTable_lookupPartition(struct PRESParticipant *participant, struct VRAKWeakReference *reference,
                                     const struct PRESPartitionDescriptor *partition,
                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_lookupPartition";
    if (!fitsInKey(participant, partition)) return 0;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->partitionCursor, TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    // The caller's text can serve as the search key without a padded copy because the key
    // comparison stops at the NUL, whose presence fitsInKey has just checked.
    const int32_t found = VRAKCursor_gotoKeyEqual(cursor, nullptr, partition->characters) &&
                          VRAKCursor_lookupWeakReference(cursor, nullptr, reference);
    VRAKCursor_finish(cursor);
    return found;
}

int32_t PRESQosTable_addPartition(struct PRESParticipant *participant, int32_t unused,
                                  struct VRAKWeakReference *reference, const struct PRESPartitionDescriptor *partition,
                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_addPartition";
    (void)unused;
    if (!fitsInKey(participant, partition)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                    "partition: longer than %d characters with its NUL, or without NUL",
                                    keySize(participant));
        return 0;
    }
    // The table is locked because the search and the insertion must be one step; otherwise two
    // workers could both miss the same new string.
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->partitionCursor, TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    // An absent string is inserted; for a present one the reference is fetched before the count
    // goes up, so that a failed fetch leaves the count unchanged.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, partition->characters)) {
        result = insertPartition(participant, cursor, reference, partition, METHOD);
    } else if (reference != nullptr && !VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, TABLE);
    } else {
        result = countOneMore(cursor, METHOD);
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Adds a holder to a partition already known by reference. No string is searched and no record is
// inserted, so the table is not locked.
int32_t PRESQosTable_incrementPartitionReferenceCount(struct PRESParticipant *participant,
                                                      const struct VRAKWeakReference *reference,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_incrementPartitionReferenceCount";
    VRAKCursor *cursor = gotoReference(participant->partitionCursor, reference, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    const int32_t result = countOneMore(cursor, METHOD);
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESQosTable_removePartition(struct PRESParticipant *participant, const struct VRAKWeakReference *reference,
                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_removePartition";
    VRAKCursor *cursor = gotoReference(participant->partitionCursor, reference, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    // The cursor is handed on to releaseCountedRecord and, unlike in the other functions, not
    // finished here.
    return releaseCountedRecord(cursor, TABLE, METHOD);
}

int32_t PRESQosTable_copyPartitionString(struct PRESParticipant *participant, struct PRESPartitionDescriptor *partition,
                                         const struct VRAKWeakReference *reference, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_copyPartitionString";
    VRAKCursor *cursor = gotoReference(participant->partitionCursor, reference, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    // The key belongs to the record, so it is copied into the caller's buffer before the cursor is
    // finished. On failure the caller's descriptor is left as it was.
    const char *key = static_cast<const char *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, TABLE);
    } else {
        const size_t length = strlen(key);
        if (partition->characters != nullptr && length + 1 < partition->capacity) {
            memcpy(partition->characters, key, length + 1);
            // The stored length leaves out the NUL that was copied with the text, as fitsInKey
            // expects of a descriptor.
            partition->length = (uint32_t)length;
            result = 1;
        } else {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s,
                                   "partition sequence not large enough to be copied");
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESQosTable_isPartitionChanged(struct PRESParticipant *participant, const struct VRAKWeakReference *current,
                                        const struct PRESPartitionDescriptor *partition,
                                        struct VRAKWorker *worker) noexcept
{
    // An empty descriptor asks for no partition, which is a change only if one is set now.
    if (partition == nullptr || partition->length == 0) return namesPartition(current) ? 1 : 0;
    if (!namesPartition(current)) return 1;
    VRAKWeakReference found = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A string that is not in the table cannot be the current one, so a failed lookup counts as a
    // change. That includes a string that does not fit in the key, which copyPartitionFromProperty
    // then refuses.
    if (!PRESQosTable_lookupPartition(participant, &found, partition, worker)) return 1;
    // Equal strings share one record, so comparing the references replaces comparing the text. The
    // list is taken as a whole: "A,B" against "B,A" is a change.
    return found.manager == current->manager && found.slot == current->slot ? 0 : 1;
}

int32_t PRESQosTable_copyPartitionFromProperty(struct PRESParticipant *participant, struct VRAKWeakReference *reference,
                                               int32_t *changed, const struct PRESPartitionDescriptor *partition,
                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_copyPartitionFromProperty";
    const int32_t isChanged = PRESQosTable_isPartitionChanged(participant, reference, partition, worker);
    // Set before the update is attempted, so it tells what was asked for even when the call then
    // returns 0.
    if (changed != nullptr) *changed = isChanged;
    // Stopping here keeps the count right: applying the same partition again must not add another
    // reference for the same holder.
    if (!isChanged) return 1;
    // Stays in its initial state when the new partition is empty, so the assignment at the end
    // then clears the caller's reference.
    VRAKWeakReference added = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (partition != nullptr && partition->length != 0) {
        if (!fitsInKey(participant, partition)) return 0;
        // The new partition is added before the old one is released, so if adding fails the caller
        // still holds its old partition.
        if (!PRESQosTable_addPartition(participant, 0, &added, partition, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ADD_FAILURE_s, "partition");
            return 0;
        }
    }
    if (namesPartition(reference) && !PRESQosTable_removePartition(participant, reference, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_REMOVE_FAILURE_s, "partition");
        return 0;
    }
    *reference = added;
    return 1;
}

int32_t PRESQosTable_hasMatchingPartition(struct PRESParticipant *participant, const struct VRAKWeakReference *a,
                                          const struct VRAKWeakReference *b, int32_t unused, int32_t flagA,
                                          int32_t flagB, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESQosTable_hasMatchingPartition";
    (void)unused;
    if (!namesPartition(a) && !namesPartition(b)) return 1;
    const PRESParticipantProperty &p = participant->property;
    // With this property set, a side without partition matches whatever the other side names, and
    // neither the strings nor the synchronization names are looked at.
    if ((!namesPartition(a) || !namesPartition(b)) && p.defaultPartitionMatchAll) return 1;
    VRAKCursor *first = PRESParticipant_startCursor(participant->partitionCursor, TABLE, 0, METHOD, worker);
    if (first == nullptr) return 0;
    // Both cursors stay started until the comparison is over, because textA and textB point into
    // the records they stand on.
    VRAKCursor *second = PRESParticipant_startCursor(participant->partitionSecondCursor, TABLE, 0, METHOD, worker);
    int32_t result = 0;
    const char *textA = nullptr, *textB = nullptr;
    if (second != nullptr && sideString(participant, first, a, &textA, METHOD) &&
        sideString(participant, second, b, &textB, METHOD)) {
        // The sequences count the NUL and the descriptors below do not: "A,B" gives a sequence
        // length of 4 but a descriptor with capacity 4 and length 3.
        const uint32_t lengthA = (uint32_t)strlen(textA) + 1, lengthB = (uint32_t)strlen(textB) + 1;
        const PRESSequenceString seqA = {lengthA, lengthA, const_cast<char *>(textA)};
        const PRESSequenceString seqB = {lengthB, lengthB, const_cast<char *>(textB)};
        result = PRESPartitionQosPolicy_hasMatchingElement(&seqA, &seqB, ',', p.allowNoPartition,
                                                           p.defaultPartitionMatchAll);
        // This second test can only narrow the result: it runs after the policy has found a match,
        // and only when both flags are exactly 1.
        if (result && flagA == 1 && flagB == 1) {
            const PRESPartitionDescriptor da = {lengthA, lengthA - 1, const_cast<char *>(textA)};
            const PRESPartitionDescriptor db = {lengthB, lengthB - 1, const_cast<char *>(textB)};
            result = PRESQosTable_hasPersistenceSyncMatchingPartition(&da, &db);
        }
    }
    if (second != nullptr) VRAKCursor_finish(second);
    VRAKCursor_finish(first);
    return result;
}

int32_t PRESQosTable_hasPersistenceSyncMatchingPartition(const struct PRESPartitionDescriptor *a,
                                                         const struct PRESPartitionDescriptor *b) noexcept
{
    const size_t lengthA = listLength(a), lengthB = listLength(b);
    // An empty list may come from a null descriptor, so its pointer is replaced before anything
    // reads through it.
    const char *listA = lengthA == 0 ? "" : a->characters;
    const char *listB = lengthB == 0 ? "" : b->characters;
    const bool syncA = hasSyncName(listA, lengthA), syncB = hasSyncName(listB, lengthB);
    // Lists without synchronization names are not restricted here, and a list that has one never
    // matches a list that has none.
    if (!syncA && !syncB) return 1;
    if (syncA != syncB) return 0;
    size_t offset = 0, n = 0;
    const char *name = nullptr;
    // Once both sides have such names, only a shared one counts. "ORXPSSync1,X" against
    // "ORXPSSync2,X" gives 0 although both name X; against "X,ORXPSSync1" it gives 1.
    while (nextName(listA, lengthA, &offset, &name, &n)) {
        if (isSyncName(name, n) && containsName(listB, lengthB, name, n)) return 1;
    }
    return 0;
}
