/* The sender: turns "send this message to these peers" into calls of the
 * transport plug-ins' send slot.
 *
 * A protocol service registers each peer locator with
 * ORXNetioSender_addDestination: the configurator's destination routes say
 * which installed plug-ins serve the locator; per plug-in the sender shares
 * an existing plug-in send resource or creates one, and hands back the weak
 * reference of the destination. ORXNetioSender_send then calls the plug-in's
 * send slot once per send resource of every destination given (by an array
 * of references or a destination group).
 *
 * Two tables under the configurator's destinationEA:
 * - "NetioSender_Destination", keyed by ORXNetioCommonTableRecordKey: a
 *   destination is a head row (null resourceWR, refCount = references
 *   handed out) followed by one send row per send resource serving it.
 * - "NetioSender_SendResource", keyed by a 32-bit id: plug-in and handle,
 *   refCount = send rows using it.
 *
 *     struct ORXNetioSender *s = ORXNetioSender_new(clock, db, NULL, configurator, NULL, worker);
 *     struct VRAKWeakReference wr;
 *     ORXNetioSender_addDestination(s, NULL, NULL, NULL, 0, &wr, NULL, &info, 1, worker);
 *     ORXNetioSender_send(s, NULL, &wr, 1, buffers, n, 0, NULL, worker);
 *     ORXNetioSender_removeDestination(s, NULL, &wr, worker);
 *     ORXNetioSender_shutdown(s, worker);
 *     ... VRAKDatabase_cleanup until the listener fired ...
 *     ORXNetioSender_delete(s, worker);
 *
 * Sending takes no lock and allocates nothing; adding, removing and
 * shutdown enter destinationEA through the caller's worker. A thread keeps
 * the send rows of the destination set it last sent to and sends through
 * them again, without a walk of the tables, until the sender's
 * destinations change. Errors are
 * logged under module ORXNetio, submodule sender.
 */
#ifndef netio_sender_Sender_h
#define netio_sender_Sender_h

#include <stdint.h>

#include "netio/common/Locator.h"
#include "netio/common/TableRecordKey.h"
#include "netio_cap/formatter/FormatterTransformations.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

#define ORX_NETIO_SENDER_DESTINATION_TABLE_NAME "NetioSender_Destination"
#define ORX_NETIO_SENDER_SEND_RESOURCE_TABLE_NAME "NetioSender_SendResource"
#define ORX_NETIO_SENDER_SEND_TIMEOUT_PROPERTY "dds.participant.logging.time_based_logging.send.timeout"

struct ORXClock;
struct ORXNetioConfigurator;
struct VRAKBuffer;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKWorker;
struct ZEPH_Transport_Plugin;

ORX_EXTERN_C_BEGIN

/* What the message generator hands to send for network capture: the
 * capture manager (may be null), the message as sent, the decoded message
 * and the submessage list (both may be absent). */
struct ORXNetioSenderCaptureInfo {
    void *captureManager;
    struct ORXNetioCapGatherList message;
    struct ORXNetioCapGatherList decodedMessage;
    struct ORXNetioCapGatherList submessages;
};


struct ORXNetioSender;

/* Called once both tables are finalised after shutdown. */
typedef void (*ORXNetioSenderObjectListenerFnc)(void *owner, void *param, struct VRAKWorker *worker);
struct ORXNetioSenderObjectListener {
    ORXNetioSenderObjectListenerFnc callback;
    void *param;
};

struct ORXNetioSenderProperty {
    struct VRAKFastBufferPoolGrowthProperty destinationTableGrowth;   /* 32, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty sendResourceTableGrowth;  /* 64, -1, -1 */
    struct VRAKFastBufferPoolGrowthProperty smartReferencePoolGrowth; /* 256, -1, -1 */
    /* Slow-send threshold; seconds above 0xFFFFFFFE: no slow-send logging. */
    struct ORXNtpTime sendTimeout;
};

#define ORX_NETIO_SENDER_PROPERTY_DEFAULT                                                                              \
    {                                                                                                                  \
        {32, -1, -1}, {64, -1, -1}, {256, -1, -1}, { 0xFFFFFFFF, 0 }                                                   \
    }

/* Read-only area of a send-resource row. */
struct ORXNetioSenderSendResourceRO {
    struct ZEPH_Transport_Plugin *plugin;
    void *resource; /* the plug-in's ZEPH_Transport_SendResource */
};

struct ORXNetioSenderDestinationSmartReference {
    struct VRAKInlineListNode node; /* first */
    struct VRAKWeakReference destinationWR;
    int32_t refCount;
};

struct ORXNetioSenderDestinationGroup {
    struct ORXNetioSender *sender;
    struct VRAKInlineList list;
    int32_t reserved;
};

struct ORXNetioSender {
    struct ORXNetioConfigurator *configurator;
    struct ORXClock *clock;
    uint32_t nextSendResourceId;
    struct VRAKDatabase *database;
    const struct ORXNetioSenderObjectListener *objectListener;
    int32_t tableCount;
    struct VRAKCursorPerWorker *sendResourceCursors;
    struct VRAKCursorPerWorker *destinationCursors;
    struct VRAKFastBufferPool *smartReferencePool;
    struct ORXNetioSenderProperty property;
    struct VRAKWeakReference sendResourceTable;
    struct VRAKWeakReference destinationTable;
    /* A failed creation: freed once the tables it made are finalized. */
    int32_t abandoned;
    /* Identifies this sender among all made in the process (never reused),
     * and counts the changes of its destinations, send resources and groups
     * (when each change begins and when it ends): a thread keeps the
     * capability of the destination set it last queried and the send rows
     * of the set it last sent to, and walks the tables again only when
     * either differs. */
    uint64_t serial;
    uint32_t destinationEpoch;
};

/* Null property: the defaults; null listener allowed. Null on failure. */
ORXDllExport struct ORXNetioSender *ORXNetioSender_new(struct ORXClock *clock, struct VRAKDatabase *database,
                                                       const struct ORXNetioSenderObjectListener *objectListener,
                                                       struct ORXNetioConfigurator *configurator,
                                                       const struct ORXNetioSenderProperty *property,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds (or references) the destination of locatorInfo; its head row's weak
 * reference goes to destinationWROut (the null reference on failure). With
 * pluginCount, plugins and pluginCapacity >= 1 the plug-ins serving it are
 * appended; a plug-in that does not fit sets *excessOut = 1. addReference
 * non-zero: an existing destination gains a reference. With a group the
 * destination joins it (counted).
 * On failure nothing of this call stays behind: the head row, every send
 * row made and every send-resource reference taken are undone (a send
 * resource created by the call is destroyed). */
ORXDllExport int32_t ORXNetioSender_addDestination(struct ORXNetioSender *sender, int32_t *excessOut,
                                                   int32_t *pluginCount, struct ZEPH_Transport_Plugin **plugins,
                                                   int32_t pluginCapacity, struct VRAKWeakReference *destinationWROut,
                                                   struct ORXNetioSenderDestinationGroup *group,
                                                   const struct ORXNetioLocatorInfo *locatorInfo, int32_t addReference,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops one reference (and one group reference with a group); the last
 * removes the destination and unshares or destroys its send resources. */
ORXDllExport void ORXNetioSender_removeDestination(struct ORXNetioSender *sender,
                                                   struct ORXNetioSenderDestinationGroup *group,
                                                   const struct VRAKWeakReference *destinationWR,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sends buffers as one message to every send resource of the destination
 * set: the array when given, else the group. 1 when some send succeeded or
 * no send-resource reference failed; 0 when a cursor cannot be started or
 * nothing was sent and a send resource could not be reached. Failed plug-in
 * sends only lose that copy. captureInfo (may be null) is an
 * ORXNetioSenderCaptureInfo: when its manager captures outbound traffic,
 * every successful plug-in send is copied to network capture; a capture
 * failure is logged and never changes the result. */
ORXDllExport int32_t ORXNetioSender_send(struct ORXNetioSender *sender, struct ORXNetioSenderDestinationGroup *group,
                                         const struct VRAKWeakReference *destinations, int32_t destinationCount,
                                         const struct VRAKBuffer *buffers, int32_t bufferCount,
                                         int32_t transportPriority, const void *captureInfo,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The smallest message_size_max and gather_send_buffer_count_max of the
 * plug-ins serving the destination set; both start at 0x7FFFFFFF. Computed
 * when the set or the sender's destinations changed since the calling
 * thread last asked (a group, or up to four destinations): a writer that
 * sends to the same destinations again gets the result without a walk of
 * the tables. */
ORXDllExport int32_t ORXNetioSender_queryLeastCommonCapability(
    struct ORXNetioSender *sender, int32_t *messageSizeMaxOut, int32_t *gatherSendBufferCountMaxOut,
    struct ORXNetioSenderDestinationGroup *group, const struct VRAKWeakReference *destinations,
    int32_t destinationCount, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The sender's count of changes of its destinations, send resources and
 * groups, which moves when each change begins and when it ends. A
 * capability answered by queryLeastCommonCapability holds while the count
 * equals what it was before the query: a caller that keeps one with its
 * destinations reads the count first, queries, and queries again once the
 * count differs. */
ORXDllExport uint32_t ORXNetioSender_getDestinationEpoch(const struct ORXNetioSender *sender) ORX_NOEXCEPT;
ORXDllExport int32_t ORXNetioSender_getWRFromLocatorInfo(struct ORXNetioSender *sender,
                                                         struct VRAKWeakReference *destinationWROut,
                                                         const struct ORXNetioLocatorInfo *locatorInfo,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the destination's locator; the copy has no host name. */
ORXDllExport int32_t ORXNetioSender_getLocatorFromWR(struct ORXNetioSender *sender, struct ORXNetioLocator *locatorOut,
                                                     const struct VRAKWeakReference *destinationWR,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Whether candidateInfo names the same peer as the destination of
 * existingInfo: 0 equivalent (same kind, port and address, or every plug-in
 * of the existing destination's routes that can tell says so; with combine
 * those plug-ins are told the candidate address), 1 not equivalent or
 * nothing to check, 2 failure. */
ORXDllExport int32_t ORXNetioSender_checkAndCombineEquivalentDestinations(
    struct ORXNetioSender *sender, const struct ORXNetioLocatorInfo *existingInfo,
    const struct ORXNetioLocatorInfo *candidateInfo, int32_t combine, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioSenderDestinationGroup *
ORXNetioSender_createDestinationGroup(struct ORXNetioSender *sender) ORX_NOEXCEPT;
/* Returns the group's nodes; the destinations stay. */
ORXDllExport void ORXNetioSender_destroyDestinationGroup(struct ORXNetioSender *sender,
                                                         struct ORXNetioSenderDestinationGroup *group) ORX_NOEXCEPT;
/* Destroys every send resource and removes both tables. */
ORXDllExport int32_t ORXNetioSender_shutdown(struct ORXNetioSender *sender, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void ORXNetioSender_delete(struct ORXNetioSender *sender, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_sender_Sender_h */
