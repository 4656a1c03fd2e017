/* Timed resends of a writer's announcement to new peers (the participant
 * announcement writer and discovery use them).
 *
 * PRESPsWriter_resend asks for resendCount resends, each after a random
 * delay between minDelay and maxDelay (the first one at once unless
 * delayFirst is set). It does nothing (result 1) with a zero maxDelay or a
 * zero count. Otherwise it enters the writer row's area, stores now in
 * lastWriteTime and refreshes the participant's liveliness (not for a
 * builtin writer), then:
 *   - without locators (both arrays null or empty): the writer's pending
 *     general resend event is kept when its window lies inside the new one
 *     and resends are still due (only announcementResendCount is raised to
 *     resendCount); else the count is raised and the event is posted again
 *     (re-timed when it is pending) with the new window;
 *   - with locators: nothing is done while announcementResendCount is above
 *     0. Otherwise the multicast locators the service's multicast resend
 *     list does not hold yet (same transport kind, address and port) and
 *     all unicast locators are appended to the service's resend lists, and
 *     one event is posted for the added multicast locators (with its own
 *     count) and one for the added unicast locators. When an event cannot
 *     be posted or a locator cannot be added, the locators this call added
 *     are removed again and the call fails: the lists never hold locators
 *     that no event refers to.
 * The events go to the service's event generator with the service's
 * writer-resend listener; their cookie is PRESPsServiceWriterResendCookie.
 * The service's resend lists are changed under the service's exclusive
 * area (entered inside the writer row's area).
 *
 * PRESPsWriter_getParticipantAnnouncementResendCount returns the writer's
 * announcementResendCount, or -1 (logged) when its row cannot be had.
 *
 * Results 1 or 0; failReason (optional) is PRES_RETURN_ERROR on entry and
 * PRES_RETURN_OK on success.
 */
#ifndef pres_psService_PsWriterResend_h
#define pres_psService_PsWriterResend_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocatorInlineNode;
struct VRAKWorker;

/* A counted array of locators (null or a length of 0: none). */
struct PRESPsWriterResendLocators {
    int32_t length;
    const struct ORXNetioLocator *locators;
};

/* The kinds of resend event. */
#define PRES_PS_WRITER_RESEND_GENERAL 0   /* no locators: announcementResendCount counts */
#define PRES_PS_WRITER_RESEND_MULTICAST 1 /* the cookie's locators and count */
#define PRES_PS_WRITER_RESEND_UNICAST 2   /* the cookie's locators and count */

/* The storage of a resend event: the writer row, the event kind, the
 * resends still due (events with locators), the first of the locators the
 * request added to the service's resend list of that kind and their
 * number (a run of the list; null and 0 for a general event). A general
 * event is matched by the writer row and kind (a new request re-times
 * it); the others by the whole cookie. The event is
 * PRESPsService_onWriterResendEvent (PsWriterResendSend.h). */
struct PRESPsServiceWriterResendCookie {
    struct VRAKWeakReference writerRef;
    int32_t kind;
    int32_t resendCount;
    struct ORXNetioLocatorInlineNode *firstLocator;
    int32_t locatorCount;
};

/* The service's resend lists (PRESPsServiceCore.resendLocatorLists). */
#define PRES_PS_SERVICE_RESEND_LIST_MULTICAST 0
#define PRES_PS_SERVICE_RESEND_LIST_UNICAST 1

ORXDllExport int32_t PRESPsWriter_resend(struct PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                         const struct ORXNtpTime *minDelay, const struct ORXNtpTime *maxDelay,
                                         int32_t resendCount,
                                         const struct PRESPsWriterResendLocators *multicastLocators,
                                         const struct PRESPsWriterResendLocators *unicastLocators, int32_t delayFirst,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsWriter_getParticipantAnnouncementResendCount(struct PRESPsWriter *writer,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterResend_h */
