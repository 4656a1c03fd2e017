/* The text a local writer or reader gives of one remote endpoint in its
 * discovery snapshot (matched endpoints with their state, unmatched ones
 * with the reason), and the reason texts.
 *
 * Entry: key="value" elements, each followed by a blank, in this order:
 * guid, name (when known), subscriber_partitions (remote readers) or
 * publisher_partitions (remote writers) when not empty, unicastLocators
 * (when given), multicastLocators (remote readers, when given), status
 * (when given), incompatibility (when a reason is given); then a newline,
 * 76 '-' and a newline. Values come from peers and are escaped
 * (pres/common/QuotedText.h): a remote name cannot forge elements.
 *
 * Buffer convention of the entry operations: buffer null measures (*length
 * grows by the entry's length, exactly what writing writes); else the entry
 * is appended to buffer's NUL-terminated contents, *length being the
 * capacity in characters (buffer holds *length + 1 bytes), and a piece that
 * does not fit ends the call with PRES_RETURN_OUT_OF_RESOURCES (the pieces
 * before it stay).
 *
 * Pure text operations: any thread.
 */
#ifndef pres_psService_PsRemoteEndpointSnapshot_h
#define pres_psService_PsRemoteEndpointSnapshot_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

/* Kinds of the reason a remote endpoint is not matched. */
#define PRES_UNMATCH_REASON_UNKNOWN 0
#define PRES_UNMATCH_REASON_SECURITY 1
#define PRES_UNMATCH_REASON_OFFERED_INCOMPATIBLE_QOS 2
#define PRES_UNMATCH_REASON_REQUESTED_INCOMPATIBLE_QOS 3
#define PRES_UNMATCH_REASON_TYPES_PENDING 4
#define PRES_UNMATCH_REASON_TYPE_MISMATCH 5

/* The policies an incompatibility names, in their fixed order. */
#define PRES_UNMATCH_POLICY_COUNT 9
/* Room of the reason text and of a locator list's text. */
#define PRES_UNMATCH_REASON_TEXT_MAX 512
#define PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX 1024

ORX_EXTERN_C_BEGIN

struct PRESUnmatchPolicyCount {
    int32_t policyId;
    int32_t count;
};

/* An incompatible-QoS status: totals, then one count per policy in the
 * fixed order ("Reliability QoS", "Ownership QoS", "Presentation QoS",
 * "Liveliness QoS", "Durability QoS", "Deadline QoS", "Latency Budget QoS",
 * "Destination Order QoS", "Data Representation QoS"). */
struct PRESUnmatchIncompatibleQos {
    int32_t totalCount;
    int32_t totalCountChange;
    int32_t lastPolicyId;
    struct PRESUnmatchPolicyCount policies[PRES_UNMATCH_POLICY_COUNT];
};

struct PRESUnmatchReason {
    int32_t kind; /* PRES_UNMATCH_REASON_* */
    struct PRESUnmatchIncompatibleQos offered;
    struct PRESUnmatchIncompatibleQos requested;
};

/* The locators of a remote endpoint. */
struct PRESRemoteEndpointLocators {
    int32_t count;
    const struct ORXNetioLocator *locators;
};

/* The display names of the policies with a count above 0, in the fixed
 * order, joined by "," (no blank); none: the empty text. text holds
 * capacity bytes; PRES_RETURN_OUT_OF_RESOURCES (logged) when it does not
 * fit. */
ORXDllExport PRESReturnCode_t PRESPsReaderWriter_incompatibleQosNamesToString(
    const struct PRESUnmatchPolicyCount *policies, char *text, size_t capacity) ORX_NOEXCEPT;
/* "Security", the offered or requested policy names, "Types Pending",
 * "Type Mismatch" or "Unknown" for the reason's kind; PRES_RETURN_ERROR for
 * a kind above 5 or below 0. */
ORXDllExport PRESReturnCode_t PRESPsReaderWriter_unmatchReasonToString(const struct PRESUnmatchReason *reason,
                                                                       char *text, size_t capacity) ORX_NOEXCEPT;

/* The entry of a remote reader (see above). name, partition, unicast,
 * multicast, status and reason may be null. PRES_RETURN_ERROR (logged) when
 * a locator list's text reaches PRES_REMOTE_ENDPOINT_LOCATORS_TEXT_MAX or
 * the reason's kind is unknown. */
ORXDllExport PRESReturnCode_t PRESPsWriter_getStringRemoteReaderDiscoverySnapshot(
    char *buffer, uint64_t *length, const struct MIGRtpsGuid *guid, const char *name, const char *partition,
    const struct PRESRemoteEndpointLocators *unicast, const struct ORXNetioLocator *multicast, const char *status,
    const struct PRESUnmatchReason *reason) ORX_NOEXCEPT;
/* The same for a remote writer (no multicast locator). */
ORXDllExport PRESReturnCode_t PRESPsReader_getStringRemoteWriterDiscoverySnapshot(
    char *buffer, uint64_t *length, const struct MIGRtpsGuid *guid, const char *name, const char *partition,
    const struct PRESRemoteEndpointLocators *unicast, const char *status,
    const struct PRESUnmatchReason *reason) ORX_NOEXCEPT;
/* What a snapshot without any remote endpoint holds: "(Empty)" and the
 * separator line (85 characters), measured or appended. */
ORXDllExport PRESReturnCode_t PRESPsReaderWriter_getStringEmptyDiscoverySnapshot(char *buffer,
                                                                                 uint64_t *length) ORX_NOEXCEPT;

/* Longest remote endpoint name and partition text an entry shows (longer
 * ones are cut). */
#define PRES_REMOTE_ENDPOINT_NAME_MAX 256
#define PRES_REMOTE_ENDPOINT_PARTITION_MAX 256

struct PRESPsServiceMatchingKey;
struct PRESPsServiceMatchingRO;
struct PRESPsServiceMatchingRW;
struct PRESPsWriter;
struct PRESPsReader;
struct VRAKWorker;

/* What an entry shows of one remote endpoint. Name, partition and locators
 * are copies (unicast and multicast point into the storage members; the
 * copies hold no host name): the remote record may go once its area is
 * left. */
struct PRESRemoteEndpointInfo {
    struct MIGRtpsGuid guid;
    int32_t hasName;
    char name[PRES_REMOTE_ENDPOINT_NAME_MAX];
    char partition[PRES_REMOTE_ENDPOINT_PARTITION_MAX]; /* "" none */
    struct PRESRemoteEndpointLocators unicast;          /* count 0: none */
    const struct ORXNetioLocator *multicast;            /* null: none */
    const char *status;                                 /* null unless asked and matched */
    struct ORXNetioLocator unicastStorage[PRES_PS_REMOTE_UNICAST_LOCATOR_MAX];
    struct ORXNetioLocator multicastStorage;
};

/* The information of the remote reader of a match row of writer (the row's
 * key, read-only and read-write areas, read under the match table's area):
 * GUID, name, the announced partition text ("" for the default
 * partition), unicast locators (none when the row has none), multicast
 * locator (none when its kind is -1); the match state's text when status
 * is asked for (withStatus) and the row is compatible; when reason is
 * given and the row is not compatible, why, in this order: types pending
 * (the pair's type match undetermined or a type resolution of the remote
 * endpoint pending), type mismatch, security (key material still to be
 * sent, or required and not received), else "Unknown".
 * PRES_RETURN_ERROR (logged) when the remote reader's row cannot be
 * reached.
 *
 * A pair refused for its QoS shows "Unknown": naming the policies needs
 * the local endpoint's record, whose area lies below the match table's
 * that the walk holds, so it is not entered here. */
ORXDllExport PRESReturnCode_t PRESPsWriter_getRemoteReaderInfo(
    struct PRESRemoteEndpointInfo *info, struct PRESUnmatchReason *reason, int32_t withStatus,
    const struct PRESPsServiceMatchingKey *key, const struct PRESPsServiceMatchingRW *matchRW,
    const struct PRESPsServiceMatchingRO *matchRO, struct PRESPsWriter *writer, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for the remote writer of a match row of reader (no multicast). */
ORXDllExport PRESReturnCode_t PRESPsReader_getRemoteWriterInfo(
    struct PRESRemoteEndpointInfo *info, struct PRESUnmatchReason *reason, int32_t withStatus,
    const struct PRESPsServiceMatchingKey *key, const struct PRESPsServiceMatchingRW *matchRW,
    const struct PRESPsServiceMatchingRO *matchRO, struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The discovery snapshot of a local writer or reader (endpoint: its
 * PRESPsWriter or PRESPsReader; told apart by its object id's kind): one
 * entry per remote endpoint of its match table that is matched (matched
 * 1: with its status) or not (matched 0: with the reason), in table order,
 * or the empty snapshot. Buffer convention as above: null measures (adds
 * exactly what writing writes). Holds the match table's area during the
 * walk. PRES_RETURN_ERROR (logged) for another kind of endpoint or a table
 * failure; an entry's failure code otherwise. */
ORXDllExport PRESReturnCode_t PRESPsReaderWriter_getRemoteEntityDiscoverySnapshotAsString(
    char *buffer, uint64_t *length, const void *endpoint, int32_t matched, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointSnapshot_h */
