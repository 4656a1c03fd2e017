/* The participant's "string" table: every name that the participant's
 * tables use (topic, type, filter class, flow-controller and alias names) is
 * kept once, as a reference-counted record reached by a VRAKWeakReference.
 *
 * Record: key = the text with its NUL in 256 bytes (at most 255
 * characters), ordered like strcmp on unsigned characters; read-write area =
 * the reference count (signed 32-bit). A record is created with count 1 by
 * the first add of its text and removed when a drop brings the count to 0
 * or below.
 *
 * A text of more than 255 characters is refused by the add (false,
 * PRES_RETURN_BAD_PARAMETER, logged) rather than cut to 255 characters, so
 * two long names that share their first 255 characters never become one
 * record; looking such a text up finds nothing (PRES_RETURN_NOT_FOUND).
 *
 * Fail-reason out-parameters may be null; they are set to PRES_RETURN_ERROR
 * on entry. Adds and drops lock the table (the participant exclusive area)
 * and change a record under the topic exclusive area; lookups, text reads
 * and count changes take no table lock. Any thread with its own worker.
 */
#ifndef pres_participant_StringTable_h
#define pres_participant_StringTable_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/common/StringSequence.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWeakReference;
struct VRAKWorker;

/* 1 with the reference of the text's record (its count unchanged; the fail
 * reason stays PRES_RETURN_ERROR). 0 with PRES_RETURN_NOT_FOUND, no
 * message, when the text is not in the table (a text longer than 255
 * characters never is); PRES_RETURN_BAD_PARAMETER for a null text. */
ORXDllExport int32_t PRESParticipant_lookupStringWeakReference(struct PRESParticipant *participant,
                                                               PRESReturnCode_t *failReason,
                                                               struct VRAKWeakReference *reference, const char *text,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 with the reference of the text's record after creating it (count 1) or
 * adding 1 to its count (it stays at 0x7FFFFFFF); fail reason
 * PRES_RETURN_OK. 0 with PRES_RETURN_BAD_PARAMETER for a null text or one
 * longer than 255 characters, PRES_RETURN_OUT_OF_RESOURCES when the record
 * cannot be made; the table is then unchanged. */
ORXDllExport int32_t PRESParticipant_addStringWeakReference(struct PRESParticipant *participant,
                                                            PRESReturnCode_t *failReason,
                                                            struct VRAKWeakReference *reference, const char *text,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first string of the sequence only (the callers' sequences hold one):
 * the lookup stores nothing for a sequence of length 0 or without buffer
 * (1, count 0); the add stores nothing for a sequence without buffer. The
 * first string must end within the buffer's maximum, else 0 (logged). count
 * receives the number of references stored (0 or 1). 0 when the string is
 * not in the table (lookup) or cannot be added. */
ORXDllExport int32_t PRESParticipant_lookupStringWeakReferences(const struct PRESSequenceString *sequence,
                                                                struct VRAKWeakReference *references, int32_t *count,
                                                                struct PRESParticipant *participant,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_addStringWeakReferences(const struct PRESSequenceString *sequence,
                                                             struct VRAKWeakReference *references, int32_t *count,
                                                             struct PRESParticipant *participant,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds delta to the count, saturating at the 32-bit limits; never removes
 * the record (the count may go to 0 or below and the record stays). */
ORXDllExport int32_t PRESParticipant_changeCountInStringWeakReference(struct PRESParticipant *participant,
                                                                      const struct VRAKWeakReference *reference,
                                                                      int32_t delta,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops one reference (the count stays at -0x80000000); removes the record
 * when its count is then 0 or below. 0 (logged) for a stale reference. */
ORXDllExport int32_t PRESParticipant_removeStringWeakReference(struct PRESParticipant *participant,
                                                               const struct VRAKWeakReference *reference,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the record of reference when its count is 0 or below (left so by
 * PRESParticipant_changeCountInStringWeakReference); 1 when it is removed or
 * still used, 0 (logged) for a stale reference or a failed removal. */
ORXDllExport int32_t PRESParticipant_removeUnusedStringWeakReference(struct PRESParticipant *participant,
                                                                     const struct VRAKWeakReference *reference,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops one reference of each of the number references in order; stops at
 * the first failure (logged), the earlier drops done, the later untouched. */
ORXDllExport int32_t PRESParticipant_removeStringWeakReferences(struct PRESParticipant *participant,
                                                                const struct VRAKWeakReference *references,
                                                                int32_t number, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The text inside the record, valid while the record exists (hold a
 * reference while using it), or null (logged) for a stale reference. */
ORXDllExport const char *PRESParticipant_getStringFromStringWeakReference(struct PRESParticipant *participant,
                                                                          const struct VRAKWeakReference *reference,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the text with its NUL into buffer when it fits in size bytes; 0
 * without a message when it does not (buffer untouched). */
ORXDllExport int32_t PRESParticipant_copyStringFromStringWeakReference(struct PRESParticipant *participant,
                                                                       char *buffer, int32_t size,
                                                                       const struct VRAKWeakReference *reference,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the texts of the number references one after the other, each with
 * its NUL, into the sequence's buffer; the sequence's length becomes the
 * bytes used, the last NUL included, as for every PRESSequenceString (a text
 * "a" then "bc" gives length 5). A text
 * that does not fit in the room left fails (logged) - also when the buffer
 * filled up exactly before the last reference: no text is dropped in
 * silence. The sequence's length is set only on success. */
ORXDllExport int32_t PRESParticipant_copyStringSequenceFromStringWeakReferences(
    struct PRESParticipant *participant, struct PRESSequenceString *sequence,
    const struct VRAKWeakReference *references, int32_t number, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the glob pattern (VRAKString_fnmatch, flags 0) matches the name or
 * one of the strings of the packed alias sequence, walked from the start
 * of the buffer while a string starts within the sequence's length and ends
 * within its maximum. Null aliases or an alias sequence without buffer
 * match nothing; a null pattern matches nothing. Pure: any thread. */
ORXDllExport int32_t PRESParticipant_fnMatchAnyString(const char *pattern, const char *name,
                                                      const struct PRESSequenceString *aliases) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_StringTable_h */
