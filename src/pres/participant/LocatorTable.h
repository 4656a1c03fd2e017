/* The participant's "locatorRemoteParticipant" table: one record per
 * (remote participant, local locator) pair, which the locator ping uses to
 * know which of the participant's own locators a remote participant has
 * confirmed or still needs pinged.
 *
 * Key: the remote GUID prefix, then the local locator; ordered by the
 * prefix bytes, then the locator's class id, address and port, so all
 * records of one remote participant are adjacent. The locator stored in a
 * record never keeps a host name (its pointer is not copied into the
 * table): keys and record copies hold class id, address, port and
 * encapsulations only.
 *
 * Every operation locks the table; the walk keeps it locked from
 * getIterator until the caller finishes the iterator's cursor.
 */
#ifndef pres_participant_LocatorTable_h
#define pres_participant_LocatorTable_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"

#define PRES_LOCATOR_PING_STATE_ASSERTED 1
#define PRES_LOCATOR_PING_STATE_DONE 2

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKCursor;
struct VRAKWorker;

struct PRESLocatorParticipantKey {
    struct MIGRtpsGuidPrefix prefix;
    struct ORXNetioLocator locator;
};

struct PRESLocatorParticipantRO {
    struct ORXNtpTime time;
    int32_t secure;
};

struct PRESLocatorParticipantRW {
    struct ORXNtpTime timestamp; /* last assertion */
    int32_t state;               /* 1 after every assertion; the ping code sets 2 */
    int32_t announced;           /* 0 when (re)asserted into state 1 */
    /* 1 once a ping of the remote participant stamped the pair (an
     * assertion with createForNewParticipant 0); never cleared. */
    int32_t heard;
    void *link[3]; /* the ping code's list link */
    struct ORXNetioLocator locator;
};

struct PRESLocatorPingIterator {
    struct VRAKCursor *cursor;
    const struct PRESLocatorParticipantKey *key;
    const struct PRESLocatorParticipantRO *readOnly;
    struct PRESLocatorParticipantRW *readWrite; /* open while the record is current */
};

/* Asserts the pair. Without any record of the remote participant and with
 * createForNewParticipant 0: 1, nothing changed. A new pair of a known
 * remote participant takes that participant's read-only time and secure
 * flag; otherwise readOnlyTime (infinite when null) and secure. An existing
 * pair gets timestamp now and, unless in state 1, state 1 with announced 0.
 * createForNewParticipant 0 is how a received ping stamps the pair: the pair
 * is then marked heard, and a pair heard for the first time gets announced
 * 0 too, so the next check reports to its participant. */
ORXDllExport int32_t PRESLocatorParticipantTable_assertLocator(struct PRESParticipant *participant,
                                                               const struct MIGRtpsGuidPrefix *guidPrefix,
                                                               const struct ORXNetioLocator *localLocator,
                                                               const struct ORXNtpTime *readOnlyTime, int32_t secure,
                                                               int32_t createForNewParticipant,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Asserts each locator in order (creating the participant's records); the
 * seventh argument is not read. Stops at the first failure (logged). */
ORXDllExport int32_t PRESLocatorParticipantTable_assertLocatorList(struct PRESParticipant *participant,
                                                                   const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                   const struct ORXNetioLocator *localLocators,
                                                                   int32_t count, const struct ORXNtpTime *readOnlyTime,
                                                                   int32_t secure, int32_t ignored,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets announced 0 on every pair of the remote participant, so the next
 * check reports to it again (a report that could not go out). 1, or 0
 * (logged). */
ORXDllExport int32_t PRESLocatorParticipantTable_markParticipantUnannounced(struct PRESParticipant *participant,
                                                                            const struct MIGRtpsGuidPrefix *guidPrefix,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes every pair of the remote participant. */
ORXDllExport int32_t PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *guidPrefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Starts the worker's cursor, locks the table and positions before the
 * first record. The caller finishes iterator->cursor when done. */
ORXDllExport int32_t PRESLocatorParticipantTable_getIterator(struct PRESParticipant *participant,
                                                             struct PRESLocatorPingIterator *iterator,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Closes the previous record's read-write area, then moves to the next
 * record in key order; 0 at the end. */
ORXDllExport int32_t PRESLocatorParticipantTable_getNextLocatorPing(struct PRESLocatorPingIterator *iterator)
    ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport int PRESLocatorParticipantKey_compare(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESLocatorParticipantKey_print(const void *key, const char *description,
                                                  int32_t indent) ORX_NOEXCEPT;
ORXDllExport int PRESLocatorParticipantRO_compare(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESLocatorParticipantRO_print(const void *area, const char *description,
                                                 int32_t indent) ORX_NOEXCEPT;
ORXDllExport int PRESLocatorParticipantRW_compare(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESLocatorParticipantRW_print(const void *area, const char *description,
                                                 int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_LocatorTable_h */
