/* A publisher's two event threads, shared by its writers: the batch-flush
 * thread and the topic-query publication thread.
 *
 * A writer's enabling takes a share of the thread it needs; the first
 * share sets the thread up, later ones count themselves in. A writer's
 * destruction gives its share back; the thread keeps running, with no
 * share, until its publisher is destroyed, which stops and frees it
 * (PRESPsService_releaseWriterGroupEventThread).
 *
 *     enable writer:   PRESPsService_takeWriterGroupEventThreadShare(s, groupRW, &request, &et, w);
 *     destroy writer:  PRESPsService_giveBackWriterGroupEventThreadShare(groupRW, which);
 *     destroy group:   PRESPsService_destroyGroupWithCursor -> releaseWriterGroupEventThread
 *
 * Both run with the publisher's row area held (the writer's row shares
 * it); the share count is plain, changed only under that area.
 */
#ifndef pres_psService_PsWriterGroupEventThread_h
#define pres_psService_PsWriterGroupEventThread_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXEventActiveGeneratorProperty;
struct PRESEventThread;
struct PRESPsService;
struct PRESPsServiceWriterGroupRW;
struct VRAKWorker;

/* Which of a publisher's event threads. */
#define PRES_PS_WRITER_GROUP_EVENT_THREAD_BATCH 0
#define PRES_PS_WRITER_GROUP_EVENT_THREAD_TOPIC_QUERY 1

/* What the first share sets a thread up with; later shares ignore all but
 * which. */
struct PRESPsWriterGroupEventThreadRequest {
    int32_t which;                                          /* PRES_PS_WRITER_GROUP_EVENT_THREAD_* */
    const struct ORXEventActiveGeneratorProperty *property; /* null: the generator's defaults */
    ORXEventListenerOnEventFunction onEvent;                /* the thread's event operation */
    const struct MIGRtpsGuid *writerGuid;                   /* names the generator (16 bytes), may be null */
    int32_t cookieLength; /* bytes of the cookie posted with each event; 0: a GUID's 16 */
};

/* The participant-named thread name of a publisher's event thread: "qCo",
 * the first five characters of the facade's thread-name text, "####", then
 * "ABF" (batch) or "TQP" (topic query). Linux keeps 15 characters of a
 * thread name; this name never has more (3 + 5 + 4 + 3), so the kernel
 * never cuts the suffix that tells the two threads apart: a longer text is
 * shortened to its first five characters, a shorter one gives a shorter
 * name. buffer holds ORX_OSAPI_THREAD_NAME_LENGTH_MAX bytes. */
ORXDllExport int32_t PRESPsService_writerGroupEventThreadName(char *buffer, const struct PRESPsService *service,
                                                              int32_t which) ORX_NOEXCEPT;

/* Takes one share of the publisher's event thread request->which and
 * hands it back in *eventThread. The first share allocates and starts the
 * thread (on the facade's active-object count with an active facade, else
 * with a stop semaphore); a thread already set up gains a share. On
 * failure (logged "Event generator") nothing is left behind: the slot is
 * as before and *eventThread null. 1 on success. */
ORXDllExport int32_t PRESPsService_takeWriterGroupEventThreadShare(
    struct PRESPsService *service, struct PRESPsServiceWriterGroupRW *groupRW,
    const struct PRESPsWriterGroupEventThreadRequest *request, struct PRESEventThread **eventThread,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives one share of the thread which back (never below 0). The thread
 * stays with the publisher until the publisher is destroyed. */
ORXDllExport void PRESPsService_giveBackWriterGroupEventThreadShare(struct PRESPsServiceWriterGroupRW *groupRW,
                                                                    int32_t which) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterGroupEventThread_h */
