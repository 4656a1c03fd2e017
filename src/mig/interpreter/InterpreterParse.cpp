/* One RTPS message: the header, the walk over its submessages, the INFO
 * submessages applied to the context, dispatch of endpoint submessages to
 * the listeners, checksums and protected content. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "clock/Clock.h"
#include "log/common/Log.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/interpreter/Interpreter_impl.h"
#include "netio_cap/manager/Manager.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/utility/Math.h"
#include "transport/common/Transport.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using namespace zeph::mig::detail;

namespace {

const char *const METHOD_NAME = "MIGInterpreter_parseSingleMessage";
const char *const REMOTE_DP = "DP";

enum Step { NEXT, END };

/* The state of one message walk. */
struct Walk {
    MIGInterpreter *in;
    MIGInterpreterContext *c;
    VRAKWorker *worker;
    const ORXNtpTime *receptionTime;
    const uint8_t *msg; /* the current message */
    uint32_t len;
    MIGRtpsGuidPrefix lookup;
    MIGRtpsGuidPrefix fallback;
    bool forMe;
    bool decoded;
    bool lastWasData;
    bool listenerCalled;
    bool traceReceived; /* the debug line per submessage is on (masks read once per message) */
    uint32_t heSize;
    uint32_t lastWriterId;
    VRAKCursor *cursor;
};

/* One load and, for the other byte order than the host's (little endian),
 * a byte swap. */
[[gnu::always_inline]] inline uint16_t rd16(const uint8_t *p, bool little)
{
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return little ? v : __builtin_bswap16(v);
}
[[gnu::always_inline]] inline uint32_t rd32(const uint8_t *p, bool little)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return little ? v : __builtin_bswap32(v);
}
[[gnu::always_inline]] inline uint32_t be32(const uint8_t *p) { return rd32(p, false); }

/* The security category on the calling thread's activity context while
 * protected content is handled or its absence reported; cleared (not
 * restored) at the end, as every message also clears it on its way out. */
struct SecurityCategory {
    SecurityCategory() noexcept { set(true); }
    ~SecurityCategory() { set(false); }
    SecurityCategory(const SecurityCategory &) = delete;
    SecurityCategory &operator=(const SecurityCategory &) = delete;

    static void set(bool on) noexcept
    {
        ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        if (context != nullptr) {
            context->categoryFlags = on ? context->categoryFlags | ORX_LOG_CATEGORY_SECURITY
                                        : context->categoryFlags & ~ORX_LOG_CATEGORY_SECURITY;
        }
    }
};

const ORXOsapiActivityContextResource PARSE_MESSAGE_ACTIVITY = {ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "PARSE MESSAGE",
                                                                nullptr};

/* The "PARSE MESSAGE" entry for the length of one message; on the way out
 * the security category (set while protected content is handled) is
 * cleared, whatever path ended the message. The thread's activity context
 * is looked up once: it belongs to the thread and outlives the message. */
class ParseActivity {
public:
    ParseActivity() noexcept : context_(ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY))
    {
        ORXOsapiContext_pushEntry(context_, &PARSE_MESSAGE_ACTIVITY);
    }
    ~ParseActivity()
    {
        if (context_ != nullptr) {
            context_->categoryFlags &= ~ORX_LOG_CATEGORY_SECURITY;
            ORXOsapiContext_popEntry(context_);
        }
    }
    ParseActivity(const ParseActivity &) = delete;
    ParseActivity &operator=(const ParseActivity &) = delete;

private:
    ORXOsapiContext *const context_;
};

constexpr int32_t SHMEM_CLASS_ID = 0x01000000;
const char *const SOURCE_ACTIVITY_FORMAT = "0x%08X,0x%08X,0x%08X@%s";

/* The sender of the message being parsed (its GUID prefix and where it came
 * from) on the activity context, when the property asks for it (enabled).
 * The text and parameter arrays are filled only then: a disabled entry
 * costs a flag, not the clearing of its arrays per message. */
class SourceActivity {
public:
    SourceActivity(bool enabled, const MIGRtpsGuidPrefix &prefix, const ZEPH_Transport_CaptureInfo *info) noexcept
    {
        if (!enabled) return;
        memset(text_, 0, sizeof(text_));
        memset(params_, 0, sizeof(params_));
        if (info == nullptr) {
            snprintf(text_, sizeof(text_), "%s", "?");
        } else if (info->transport_classid == SHMEM_CLASS_ID) {
            snprintf(text_, sizeof(text_), "%s", "shmem");
        } else {
            const unsigned char *a = info->source_address.network_ordered_value;
            static const unsigned char zero[12] = {0};
            if (memcmp(a, zero, sizeof(zero)) == 0) {
                snprintf(text_, sizeof(text_), "%u.%u.%u.%u:%u", a[12], a[13], a[14], a[15],
                         (unsigned)info->source_port);
            } else {
                int n = 0;
                for (int i = 0; i < 16 && n >= 0 && (size_t)n < sizeof(text_); i += 2) {
                    n += snprintf(text_ + n, sizeof(text_) - (size_t)n, i == 0 ? "%02x%02x" : ":%02x%02x", a[i],
                                  a[i + 1]);
                }
                if (n >= 0 && (size_t)n < sizeof(text_)) {
                    snprintf(text_ + n, sizeof(text_) - (size_t)n, "/%u", (unsigned)info->source_port);
                }
            }
        }
        int32_t index = 0;
        if (ORXOsapiActivityContext_getParamList(params_, &index, 4, SOURCE_ACTIVITY_FORMAT, prefix.hostId,
                                                 prefix.appId, prefix.instanceId, text_)) {
            resource_ = {ORX_OSAPI_ACTIVITY_KIND_FORMATTED, SOURCE_ACTIVITY_FORMAT, params_};
            ORXOsapiActivityContext_enter(&resource_);
            pushed_ = true;
        }
    }
    ~SourceActivity()
    {
        if (pushed_) {
            ORXOsapiActivityContext_leave();
        }
    }
    SourceActivity(const SourceActivity &) = delete;
    SourceActivity &operator=(const SourceActivity &) = delete;

private:
    bool pushed_ = false;
    char text_[64];
    uint64_t params_[4];
    ORXOsapiActivityContextResource resource_;
};

/* A message walked to its end goes to network capture as an inbound frame,
 * with what was decoded from it. */
[[gnu::always_inline]] inline void captureReceived(const Walk &w, const VRAKBuffer *message,
                                                   const ZEPH_Transport_CaptureInfo *captureInfo)
{
    auto *manager = static_cast<ORXNetioCapManager *>(w.in->captureManager);
    /* Without a manager (capture never set up) nothing captures: no call. */
    if (captureInfo == nullptr || manager == nullptr ||
        !ORXNetioCapManager_isCapturing(manager, ORX_NETIO_CAP_DIRECTION_INBOUND)) {
        return;
    }
    const ORXNetioCapGatherList sent = {1, message};
    const ORXNetioCapGatherList decoded = {w.c->decodedMessage.length > 0 ? 1 : 0, &w.c->decodedMessage};
    const ORXNetioCapGatherList submessages = {w.c->decodedSubmessages.length > 0 ? 1 : 0, &w.c->decodedSubmessages};
    if (!ORXNetioCapManager_enqueueRtpsFrame(manager, &sent, &decoded, &submessages, w.receptionTime, captureInfo,
                                             ORX_NETIO_CAP_FRAME_KIND_INBOUND)) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "Network Capture: enqueue inbound RTPS frame");
    }
}

constexpr bool isDataKind(uint32_t id)
{
    return id == MIG_RTPS_DATA_SESSION || id == MIG_RTPS_DATA || id == MIG_RTPS_DATA_FRAG ||
           id == MIG_RTPS_DATA_BATCH || id == MIG_RTPS_DATA_FRAG_SESSION;
}

constexpr bool isEndpoint(uint32_t id)
{
    return (id >= MIG_RTPS_ACK && id <= MIG_RTPS_GAP) ||
           (id >= MIG_RTPS_NACK_FRAG && id <= MIG_RTPS_HEARTBEAT_VIRTUAL) || id == MIG_RTPS_DATA_FRAG_SESSION;
}

/* Reader-to-writer submessages are keyed by (readerId, writerId). */
constexpr bool isReaderToWriter(uint32_t id)
{
    return id == MIG_RTPS_ACK || id == MIG_RTPS_NACK_FRAG || id == MIG_RTPS_ACK_BATCH || id == MIG_RTPS_ACK_SESSION ||
           id == MIG_RTPS_APP_ACK;
}

void wireTime(ORXNtpTime *t, uint32_t seconds, uint32_t fraction)
{
    if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFFu) {
        t->sec = -1;
        t->frac = 0xFFFFFFFFu;
    } else if (seconds == 0xFFFFFFFFu && fraction == 0xFFFFFFFEu) {
        t->sec = 0xFFFFFFFF;
        t->frac = 0xFFFFFFFFu;
    } else {
        t->sec = (int64_t)seconds;
        t->frac = fraction;
    }
}

/* Twelve zero octets, then the number most significant octet first. */
void ipv4Address(uint8_t *address, uint32_t number)
{
    memset(address, 0, 12);
    address[12] = (uint8_t)(number >> 24);
    address[13] = (uint8_t)(number >> 16);
    address[14] = (uint8_t)(number >> 8);
    address[15] = (uint8_t)number;
}

bool allZero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

Step insufficient(Walk &w, uint32_t left, uint32_t needed)
{
    MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                              (int32_t)left, (int32_t)needed);
    countSaturating(&w.in->statistics.malformedSubmessageCount);
    return END;
}

Step invalidLength(Walk &w, uint32_t length, uint32_t consumed, uint32_t level)
{
    MIG_INTERPRETER_INPUT_PARAM_LOG(
        level, w.worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
        "Received a message with incorrect message length: %u. Acceptable length is between %u "
        "(exclusive) and %u (inclusive). Dropping the entire message from the remote DP.",
        length, consumed, w.len);
    countSaturating(&w.in->statistics.invalidMessageLengthCount);
    return END;
}

Step checksumError(Walk &w, bool crcSubmessage)
{
    MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_DEBUG, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                    crcSubmessage
                                        ? "Incorrect CRC detected. Updating statistics. Dropping entire message "
                                          "from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n"
                                        : "Incorrect CRC detected. Updating statistics. Dropping entire message "
                                          "from remote %s (GUID: 0x%08X,0x%08X,0x%08X).",
                                    REMOTE_DP, w.lookup.hostId, w.lookup.appId, w.lookup.instanceId);
    MIGInterpreter *in = w.in;
    if (!VRAKWorker_enterExclusiveArea(w.worker, nullptr, in->exclusiveArea)) return END;
    ++in->statistics.checksumErrorCount;
    ++in->statistics.checksumErrorCountChange;
    ORXNtpTime now;
    if (in->clock != nullptr && ORXClock_getTime(in->clock, &now)) {
        in->statistics.lastChecksumErrorTime = now;
    } else {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    if (!VRAKWorker_leaveExclusiveArea(w.worker, nullptr, in->exclusiveArea)) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE,
                                        "%s", "MIG Interpreter EA");
    }
    return END;
}

Step hashFailure(Walk &w, const struct ORXLogMessage *tmpl, const char *what)
{
    MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, w.worker, METHOD_NAME, tmpl, "%s", what);
    return END;
}

/* The header-extension checksum at message offset field (size 4: CRC-32C,
 * 16: MD5); the caller checked that the field lies in the submessage. */
Step verifyHeaderExtensionChecksum(Walk &w, uint32_t field, uint32_t size)
{
    static const uint8_t ZERO[16] = {0};
    static const char *const STREAM = "hash stream for an inbound message.";
    MIGInterpreterContext *c = w.c;
    const ORXOsapiHashAlgorithmKind kind =
        size == 4 ? ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C : ORX_OSAPI_HASH_ALGORITHM_KIND_MD5;
    if (c->hashStreamInitialized &&
        !(kind == ORX_OSAPI_HASH_ALGORITHM_KIND_CRC32C && c->hashStream.algorithmKind == kind)) {
        ORXOsapiHashStream_finalize(&c->hashStream);
        c->hashStreamInitialized = 0;
    }
    if (!c->hashStreamInitialized) {
        if (!ORXOsapiHashStream_initialize(&c->hashStream, kind)) {
            return hashFailure(w, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, STREAM);
        }
        c->hashStreamInitialized = 1;
    }
    if (!ORXOsapiHashStream_hashStart(&c->hashStream)) return hashFailure(w, ORX_LOG_FAILED_TO_SET_TEMPLATE, STREAM);
    if (!ORXOsapiHashStream_hashUpdate(&c->hashStream, w.msg, field)) {
        return hashFailure(w, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                           "hash stream for the beginning of an inbound message.");
    }
    if (!ORXOsapiHashStream_hashUpdate(&c->hashStream, ZERO, size)) {
        return hashFailure(w, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                           "hash stream for zeroed checksum substitute of an inbound message.");
    }
    const uint8_t *received = w.msg + field;
    const uint32_t consumed = field + size;
    const uint32_t messageLength = c->messageLength;
    if (messageLength <= consumed || messageLength > w.len) {
        return invalidLength(w, messageLength, consumed, ORX_LOG_BIT_WARNING);
    }
    if (!ORXOsapiHashStream_hashUpdate(&c->hashStream, w.msg + consumed, messageLength - consumed)) {
        return hashFailure(w, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                           "hash stream for the remainder of an inbound message.");
    }
    if (!ORXOsapiHashStream_hashFinish(&c->hashStream)) {
        return hashFailure(w, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, STREAM);
    }
    if (c->hashStream.value.length != size || memcmp(c->hashStream.value.value, received, size) != 0) {
        return checksumError(w, false);
    }
    return NEXT;
}

Step headerExtension(Walk &w, uint32_t bodyStart, uint8_t flags, uint32_t length)
{
    if (bodyStart != MIG_RTPS_HEADER_SIZE + 4) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(
            ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
            "Received a message with a Header Extension (HE) submessage in a wrong place. The RTPS "
            "standard requires RTPS HE to be the first submessage, immediately following "
            "the RTPS Header.Dropping the entire message from remote %s (GUID: "
            "0x%08X,0x%08X,0x%08X).\n",
            REMOTE_DP, w.lookup.hostId, w.lookup.appId, w.lookup.instanceId);
        countSaturating(&w.in->statistics.invalidHeaderCount);
        return END;
    }
    const bool little = (flags & MIG_RTPS_FLAG_E) != 0;
    const uint8_t *body = w.msg + bodyStart;
    uint32_t off = 0;
    auto need = [&](uint32_t n) { return length - off >= n; };
    if (flags & MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH) {
        if (!need(4)) return insufficient(w, length - off, 4);
        off += 4;
    }
    if (flags & MIG_RTPS_HEADER_EXTENSION_FLAG_TIMESTAMP) {
        if (!need(8)) return insufficient(w, length - off, 8);
        wireTime(&w.c->headerExtensionTimestamp, rd32(body + off, little), rd32(body + off + 4, little));
        off += 8;
    }
    if (flags & 0x08u) {
        if (!need(4)) return insufficient(w, length - off, 4);
        off += 4;
    }
    if (flags & 0x10u) {
        if (!need(8)) return insufficient(w, length - off, 8);
        off += 8;
    }
    static const uint32_t CHECKSUM_SIZE[4] = {0, 4, 8, 16};
    const uint32_t size = CHECKSUM_SIZE[(flags & MIG_RTPS_HEADER_EXTENSION_CHECKSUM_MASK) >> 5];
    if (size != 0) {
        if (!need(size)) return insufficient(w, length - off, size);
        if (w.in->property.checksumVerificationEnabled && size != 8 &&
            verifyHeaderExtensionChecksum(w, bodyStart + off, size) == END) {
            return END;
        }
        off += size;
    }
    if (flags & 0x80u) {
        for (;;) {
            if (((uintptr_t)(body + off) & 1u) != 0) {
                MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME,
                                                ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "parameterId unaligned to %i",
                                                2);
                return END;
            }
            if (!need(2)) return insufficient(w, length - off, 2);
            const uint16_t id = rd16(body + off, little);
            off += 2;
            if (id == 1) break;
            if (!need(2)) return insufficient(w, length - off, 2);
            const uint16_t valueLength = rd16(body + off, little);
            off += 2;
            if (!need(valueLength)) return insufficient(w, length - off, valueLength);
            off += valueLength;
            if (off == length) break;
        }
    }
    w.heSize = length + 4;
    return NEXT;
}

Step crcSubmessage(Walk &w, uint32_t bodyStart, bool little, uint32_t length)
{
    static const uint8_t ZERO[4] = {0};
    if (length < 8) return insufficient(w, length, 8);
    const uint8_t *body = w.msg + bodyStart;
    const uint32_t messageLength = rd32(body, little);
    if (messageLength > 0x7FFFFFFFu || messageLength > w.len) return insufficient(w, w.len, messageLength);
    const uint32_t field = bodyStart + 4;
    uint32_t crc = ORXOsapiUtility_crc32(w.msg, field, 0);
    crc = ORXOsapiUtility_crc32(ZERO, 4, crc);
    const uint32_t received = rd32(body + 4, little);
    const uint32_t consumed = field + 4;
    if (messageLength <= consumed) return invalidLength(w, messageLength, consumed, ORX_LOG_BIT_ERROR);
    crc = ORXOsapiUtility_crc32(w.msg + consumed, messageLength - consumed, crc);
    return crc == received ? NEXT : checksumError(w, true);
}

/* ---- Endpoint submessages ---------------------------------------------------------- */

/* The least octetsToNextHeader of endpoint submessage id (by the source's
 * version for the heartbeats); 0 for an id that is not an endpoint
 * submessage. */
constexpr uint32_t minimumEndpointLength(uint32_t id, uint16_t sourceVersion)
{
    const bool version1 = sourceVersion <= 0x0100;
    switch (id) {
    case MIG_RTPS_ACK:
    case MIG_RTPS_ACK_BATCH:
    case MIG_RTPS_ACK_SESSION: return 8;
    case MIG_RTPS_HEARTBEAT: return version1 ? 24 : 28;
    case MIG_RTPS_GAP:
    case MIG_RTPS_NACK_FRAG: return 16;
    case MIG_RTPS_HEARTBEAT_FRAG: return 20;
    case MIG_RTPS_DATA_SESSION: return 28;
    case MIG_RTPS_DATA: return 20;
    case MIG_RTPS_DATA_FRAG: return 32;
    case MIG_RTPS_DATA_BATCH: return 36;
    case MIG_RTPS_HEARTBEAT_BATCH:
    case MIG_RTPS_HEARTBEAT_SESSION: return version1 ? 40 : 44;
    case MIG_RTPS_APP_ACK:
    case MIG_RTPS_APP_ACK_CONF:
    case MIG_RTPS_HEARTBEAT_VIRTUAL: return 12;
    case MIG_RTPS_DATA_FRAG_SESSION: return 40;
    default: return 0;
    }
}

/* What the walk asks of an endpoint submessage id, looked up once per
 * submessage instead of through the range tests and the switch above, from
 * which it is built: the least octetsToNextHeader for a source of version
 * 1.0 or older ([0]) and a newer one ([1]), 0 for an id that is not an
 * endpoint submessage; whether it is a DATA kind; whether it goes from a
 * reader to a writer. */
struct EndpointIdTraits {
    uint8_t minimum[2];
    bool data;
    bool readerToWriter;
};
struct EndpointIdTable {
    EndpointIdTraits of[256];
};

constexpr EndpointIdTable makeEndpointIdTable()
{
    EndpointIdTable table{};
    for (uint32_t id = 0; id < 256; ++id) {
        table.of[id] =
            EndpointIdTraits{{(uint8_t)minimumEndpointLength(id, 0x0100), (uint8_t)minimumEndpointLength(id, 0x0200)},
                             isDataKind(id),
                             isReaderToWriter(id)};
    }
    return table;
}

constexpr EndpointIdTable ENDPOINT_IDS = makeEndpointIdTable();

/* The table agrees with the tests it replaces for every id and version. */
constexpr bool endpointIdTableAgrees()
{
    for (uint32_t id = 0; id < 256; ++id) {
        const EndpointIdTraits &e = ENDPOINT_IDS.of[id];
        for (uint32_t version = 0; version <= 0x0300; version += 0x0080) {
            if (e.minimum[version > 0x0100 ? 1 : 0] != minimumEndpointLength(id, (uint16_t)version)) return false;
        }
        if ((e.minimum[0] != 0) != isEndpoint(id) || (e.minimum[1] != 0) != isEndpoint(id)) return false;
        if (e.data != isDataKind(id) || e.readerToWriter != isReaderToWriter(id)) return false;
    }
    return true;
}
static_assert(endpointIdTableAgrees(), "the endpoint id table follows the id tests");

/* The traits of a submessage id (an octet) for the context's source. */
[[gnu::always_inline]] inline const EndpointIdTraits &endpointIdTraits(uint32_t id)
{
    return ENDPOINT_IDS.of[id & 0xFFu];
}

/* Calls the listener of row, whose key names local endpoint localEntityId.
 * The context's submessage fields are restored first, so that every listener
 * of a submessage sees the same view whatever an earlier one changed. */
[[gnu::always_inline]] inline Step callRecord(Walk &w, const MIGInterpreterListenerRecord *row, uint32_t localEntityId,
                                              const MIGInterpreterContext &view, int32_t submessageSize)
{
    MIGInterpreterContext *c = w.c;
    c->submessageId = view.submessageId;
    c->submessageFlags = view.submessageFlags;
    c->readerId = view.readerId;
    c->writerId = view.writerId;
    c->submessageBody = view.submessageBody;
    c->submessageLength = view.submessageLength;
    c->extraFlags = view.extraFlags;
    c->octetsToInlineQos = view.octetsToInlineQos;
    c->localEntityId = localEntityId;
    w.listenerCalled = true;
    row->listener->onSubmessage(row->listener, c, w.receptionTime, &row->storage, submessageSize, w.worker);
    return NEXT;
}

/* The row at the cursor (after a successful goto); null, logged, when the
 * table gives none. */
const MIGInterpreterListenerRecord *rowAtCursor(const Walk &w)
{
    const void *ro = VRAKCursor_getReadOnlyAreaFnc(w.cursor);
    if (ro == nullptr) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "read-only area in %s", MIG_INTERPRETER_LISTENER_TABLE_NAME);
    }
    return static_cast<const MIGInterpreterListenerRecord *>(ro);
}

/* Calls the listener of the row at the cursor. */
Step callRow(Walk &w, const MIGInterpreterContext &view, int32_t submessageSize)
{
    const MIGInterpreterListenerRecord *row = rowAtCursor(w);
    const auto *key = static_cast<const MIGInterpreterListenerKey *>(VRAKCursor_getKeyFnc(w.cursor));
    if (row == nullptr || key == nullptr) return END;
    return callRecord(w, row, key->words[4], view, submessageSize);
}

/* Word by word: the key was just stored word by word, and a wider read of
 * it would wait for those stores to drain. */
inline bool sameKey(const uint32_t *a, const uint32_t *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3] && a[4] == b[4];
}

/* The row of a whole key (the remote endpoint under the message's source):
 * the context's last row when it has this key and no row has left the
 * table since it was found (a stream from one writer to one reader finds
 * its row once), else a search, whose hit becomes the last row. Rows found
 * under the fallback prefix are not kept: a row added later under the
 * source's own prefix would take precedence, and additions leave the epoch
 * as it is. *failed: the table gave a row without a read-only area. */
[[gnu::always_inline]] inline const MIGInterpreterListenerRecord *
findWholeKey(Walk &w, const MIGInterpreterListenerKey &key, bool *failed)
{
    MIGInterpreterContext *c = w.c;
    /* Only in the interpreter's own contexts, which go with its table. */
    const bool own = c->interpreter == w.in;
    const uint32_t epoch = own ? VRAKCursor_getTableEpoch(w.cursor) : 0;
    if (own && c->lastRow != nullptr && c->lastRowEpoch == epoch && sameKey(c->lastRowKey, key.words)) {
        return c->lastRow;
    }
    if (!VRAKCursor_gotoKeyEqual(w.cursor, nullptr, &key)) return nullptr;
    const MIGInterpreterListenerRecord *row = rowAtCursor(w);
    *failed = row == nullptr;
    if (!own) return row;
    c->lastRow = row;
    memcpy(c->lastRowKey, key.words, sizeof(key.words));
    c->lastRowEpoch = epoch;
    return row;
}

/* The row the context's last range look-up found alone, when the range is
 * key's and neither the table's epoch nor the interpreter's count of added
 * rows has moved since (see MIGInterpreterContext::lastRangeRow); else
 * null. */
[[gnu::always_inline]] inline const MIGInterpreterListenerRecord *lastRangeRow(const Walk &w,
                                                                               const MIGInterpreterListenerKey &key)
{
    const MIGInterpreterContext *c = w.c;
    if (c->lastRangeRow == nullptr || c->interpreter != w.in || c->lastRangeKey[0] != key.words[0] ||
        c->lastRangeKey[1] != key.words[1] || c->lastRangeKey[2] != key.words[2] ||
        c->lastRangeKey[3] != key.words[3]) {
        return nullptr;
    }
    if (__atomic_load_n(&w.in->listenerAdditions, __ATOMIC_ACQUIRE) != c->lastRangeAdditions ||
        VRAKCursor_getTableEpoch(w.cursor) != c->lastRangeEpoch) {
        return nullptr;
    }
    return c->lastRangeRow;
}

/* Every row whose words 0-3 equal the key's; found: whether there was one.
 * With keep (the message's own source, in one of the interpreter's own
 * contexts), a range that held one row becomes the context's last range,
 * stamped with the count of added rows and the epoch read before the
 * search, so that a row that joined or left during it invalidates it. */
Step callRange(Walk &w, const MIGInterpreterListenerKey &key, const MIGInterpreterContext &view, int32_t submessageSize,
               bool keep, bool *found)
{
    *found = false;
    MIGInterpreterContext *c = w.c;
    keep = keep && c->interpreter == w.in;
    const uint32_t additions = keep ? __atomic_load_n(&w.in->listenerAdditions, __ATOMIC_ACQUIRE) : 0;
    const uint32_t epoch = keep ? VRAKCursor_getTableEpoch(w.cursor) : 0;
    if (keep) c->lastRangeRow = nullptr;
    if (!VRAKCursor_gotoKeyLargerOrEqual(w.cursor, nullptr, &key)) return NEXT;
    const MIGInterpreterListenerRecord *only = nullptr;
    uint32_t onlyLocalId = 0;
    int32_t rows = 0;
    do {
        const auto *k = static_cast<const MIGInterpreterListenerKey *>(VRAKCursor_getKeyFnc(w.cursor));
        if (k == nullptr || memcmp(k->words, key.words, 4 * sizeof(uint32_t)) != 0) break;
        *found = true;
        const MIGInterpreterListenerRecord *row = rowAtCursor(w);
        if (row == nullptr) return END;
        only = row;
        onlyLocalId = k->words[4];
        ++rows;
        if (callRecord(w, row, onlyLocalId, view, submessageSize) == END) return END;
    } while (VRAKCursor_gotoNextFnc(w.cursor));
    if (keep && rows == 1) {
        c->lastRangeRow = only;
        memcpy(c->lastRangeKey, key.words, sizeof(c->lastRangeKey));
        c->lastRangeLocalId = onlyLocalId;
        c->lastRangeEpoch = epoch;
        c->lastRangeAdditions = additions;
    }
    return NEXT;
}

/* An endpoint submessage checked and handed to the listeners of its row or
 * range; in line in the submessage step, as most submessages are these. */
[[gnu::always_inline]] inline Step endpoint(Walk &w, uint32_t id, uint8_t flags, const uint8_t *body, uint32_t length,
                                            int32_t submessageSize, const EndpointIdTraits &traits, uint32_t minimum)
{
    MIGInterpreterContext *c = w.c;
    const MIGInterpreterProperty &p = w.in->property;
    const bool little = (flags & MIG_RTPS_FLAG_E) != 0;
    c->submessageId = id;
    if (length < minimum) return insufficient(w, length, minimum);
    const bool data = traits.data;
    const uint8_t *ids = body;
    uint16_t octetsToInlineQos = 0;
    if (data) {
        c->extraFlags = (uint16_t)(body[0] << 8 | body[1]);
        octetsToInlineQos = rd16(body + 2, little);
        if (p.alignmentCheckEnabled && (octetsToInlineQos & 3u) != 0) {
            MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME,
                                            ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                            "octetsToInlineQos value not aligned to 4");
            return END;
        }
        /* It counts from readerId: at least the fixed part of the kind, at
         * most the rest of the body. */
        if (octetsToInlineQos < minimum - 4 || octetsToInlineQos > length - 4) {
            MIG_INTERPRETER_INPUT_PARAM_LOG(
                ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                "octetsToInlineQos %u outside %u to %u", (unsigned)octetsToInlineQos, minimum - 4, length - 4);
            countSaturating(&w.in->statistics.malformedSubmessageCount);
            return NEXT;
        }
        ids = body + 4;
    }
    const uint32_t readerId = be32(ids);
    const uint32_t writerId = be32(ids + 4);
    if (p.isRtpsAxkProtected && !w.decoded && writerId != MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER_SECURE &&
        writerId != MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER &&
        writerId != MIG_INTERPRETER_OBJECT_ID_STATELESS_MESSAGE_WRITER &&
        writerId != MIG_INTERPRETER_OBJECT_ID_VOLATILE_SECURE_WRITER) {
        const SecurityCategory security;
        MIG_INTERPRETER_INPUT_LOG(
            ORX_LOG_BIT_REMOTE, w.worker, METHOD_NAME, ORX_LOG_ANY_s,
            "received unencoded rtps message. Unacceptable due to \"is_rtps_axk_protected\" = true");
        return END;
    }
    MIGInterpreterContext view;
    view.submessageId = id;
    view.submessageFlags = flags;
    view.readerId = readerId;
    view.writerId = writerId;
    view.submessageBody = reinterpret_cast<const char *>(ids + 8);
    view.submessageLength = (int32_t)(length - (data ? 12u : 8u));
    view.extraFlags = data ? c->extraFlags : 0;
    view.octetsToInlineQos = data ? (uint16_t)(octetsToInlineQos - 8) : 0;
    c->readerId = readerId;
    c->writerId = writerId;
    w.lastWasData = data;
    w.lastWriterId = writerId;

    MIGInterpreterListenerKey key;
    key.words[0] = w.lookup.hostId;
    key.words[1] = w.lookup.appId;
    key.words[2] = w.lookup.instanceId;
    key.words[3] = traits.readerToWriter ? readerId : writerId;
    key.words[4] = traits.readerToWriter ? writerId : readerId;
    if (key.words[4] != 0) {
        bool failed = false;
        const MIGInterpreterListenerRecord *row = findWholeKey(w, key, &failed);
        if (failed) return END;
        if (row != nullptr) return callRecord(w, row, key.words[4], view, submessageSize);
        key.words[0] = w.fallback.hostId;
        key.words[1] = w.fallback.appId;
        key.words[2] = w.fallback.instanceId;
        if (!VRAKCursor_gotoKeyEqual(w.cursor, nullptr, &key)) return NEXT;
        return callRow(w, view, submessageSize);
    }
    const MIGInterpreterListenerRecord *row = lastRangeRow(w, key);
    if (row != nullptr) return callRecord(w, row, c->lastRangeLocalId, view, submessageSize);
    bool found = false;
    if (callRange(w, key, view, submessageSize, true, &found) == END) return END;
    if (found) return NEXT;
    key.words[0] = w.fallback.hostId;
    key.words[1] = w.fallback.appId;
    key.words[2] = w.fallback.instanceId;
    return callRange(w, key, view, submessageSize, false, &found);
}

/* ---- INFO submessages -------------------------------------------------------------------- */

Step infoSource(Walk &w, const uint8_t *body, uint32_t length, bool little)
{
    if (length < 20) return insufficient(w, length, 20);
    MIGInterpreterContext *c = w.c;
    const MIGInterpreterProperty &p = w.in->property;
    MIGRtpsGuidPrefix prefix = {be32(body + 8), be32(body + 12), be32(body + 16)};
    /* Where protection is in force the source may not change. */
    const bool protectedSource =
        w.decoded || c->insideDecodedSubmessage || p.isRtpsAxkProtected || p.isRtpsPskProtected;
    if (protectedSource && memcmp(&prefix, &w.lookup, sizeof(prefix)) != 0) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(
            ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
            "Incorrect INFO_SRC GUID prefix (0x%08X,0x%08X,0x%08X) detected from remote %s "
            "(0x%08X,0x%08X,0x%08X). The INFO_SRC GUID prefix must match the RTPS Header GUID "
            "prefix when the RTPS message is protected.",
            prefix.hostId, prefix.appId, prefix.instanceId, REMOTE_DP, w.lookup.hostId, w.lookup.appId,
            w.lookup.instanceId);
        return END;
    }
    ipv4Address(c->unicastReplyAddress, rd32(body, little));
    c->unicastReplyPort = 0;
    memset(c->multicastReplyAddress, 0, sizeof(c->multicastReplyAddress));
    c->multicastReplyPort = 0;
    c->timestampValid = 0;
    c->sourceVersion = (uint16_t)(body[4] << 8 | body[5]);
    c->sourceVendorId = (uint16_t)(body[6] << 8 | body[7]);
    c->sourceGuidPrefix = prefix;
    if (body[4] != 2) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "version");
        countSaturating(&w.in->statistics.unsupportedVersionCount);
        return END;
    }
    w.lookup = prefix;
    w.fallback = MIGRtpsGuidPrefix{prefix.hostId, prefix.appId, 0};
    return NEXT;
}

[[gnu::always_inline]] inline Step infoDestination(Walk &w, const uint8_t *body, uint32_t length)
{
    if (length < 12) return insufficient(w, length, 12);
    MIGInterpreterContext *c = w.c;
    const MIGRtpsGuidPrefix &local = c->localGuidPrefix;
    /* Word by word in registers: a prefix built in memory and then copied
     * or compared whole waits for its stores to drain. */
    uint32_t host = be32(body), app = be32(body + 4), instance = be32(body + 8);
    if (host == 0) host = local.hostId;
    if (app == 0) app = local.appId;
    if (instance == 0) instance = local.instanceId;
    c->destinationGuidPrefix.hostId = host;
    c->destinationGuidPrefix.appId = app;
    c->destinationGuidPrefix.instanceId = instance;
    w.forMe = host == local.hostId && app == local.appId && instance == local.instanceId;
    return NEXT;
}

/* INFO_REPLY_IP4 (8 octets per locator) and INFO_REPLY (20). */
Step infoReply(Walk &w, const uint8_t *body, uint32_t length, uint8_t flags, bool ip4)
{
    const bool little = (flags & MIG_RTPS_FLAG_E) != 0;
    const bool multicast = (flags & MIG_RTPS_INFO_REPLY_FLAG_MULTICAST) != 0;
    const uint32_t perLocator = ip4 ? 8 : 20;
    const uint32_t needed = perLocator * (multicast ? 2 : 1);
    if (length < needed) return insufficient(w, length, needed);
    MIGInterpreterContext *c = w.c;
    auto locator = [&](const uint8_t *at, uint8_t *address, uint32_t *port) {
        if (ip4) {
            ipv4Address(address, rd32(at, little));
            *port = rd32(at + 4, little);
        } else {
            for (int i = 0; i < 16; ++i) address[i] = little ? at[15 - i] : at[i];
            *port = rd32(at + 16, little);
        }
    };
    uint8_t unicast[16];
    uint32_t unicastPort = 0;
    locator(body, unicast, &unicastPort);
    if (!allZero(unicast, 16)) memcpy(c->unicastReplyAddress, unicast, 16);
    c->unicastReplyPort = unicastPort;
    if (multicast) {
        locator(body + perLocator, c->multicastReplyAddress, &c->multicastReplyPort);
    } else {
        memset(c->multicastReplyAddress, 0, sizeof(c->multicastReplyAddress));
        c->multicastReplyPort = 0;
    }
    return NEXT;
}

/* ---- Protected content ---------------------------------------------------------------------- */

Step decodeFailure(Walk &w, const char *what)
{
    MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_REMOTE, w.worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, what);
    return END;
}

/* Calls the decoder with the capacity of out; a result beyond it fails. */
bool decode(Walk &w, VRAKBuffer *out, int32_t capacity, const uint8_t *from, uint32_t length, int32_t whole)
{
    MIGInterpreterSecurityDecoder *decoder = w.in->property.securityDecoder;
    if (decoder == nullptr || decoder->decode == nullptr || capacity <= 0) return false;
    const VRAKBuffer in = {(int32_t)length, const_cast<char *>(reinterpret_cast<const char *>(from))};
    out->length = 0;
    const int32_t ok = decoder->decode(decoder, out, capacity, &in, whole, &w.lookup, w.worker);
    return ok != 0 && out->length > 0 && out->length <= capacity;
}

Step submessage(Walk &w, uint32_t pos, uint32_t *next);

Step secureMessage(Walk &w, uint32_t *next)
{
    const SecurityCategory security;
    MIGInterpreterContext *c = w.c;
    if (c->decodedMessage.pointer == nullptr) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "received unexpected encoded rtps message");
        return END;
    }
    /* Decoding never nests: the decoded message is the decode buffer. */
    if (w.decoded || c->insideDecodedSubmessage) return decodeFailure(w, "decode_rtps_message failure");
    VRAKBuffer out = {0, c->decodedMessage.pointer};
    if (!decode(w, &out, MIG_INTERPRETER_DECODE_BUFFER_SIZE, w.msg, w.len, 1)) {
        return decodeFailure(w, "decode_rtps_message failure");
    }
    c->decodedMessage.length = out.length;
    w.msg = reinterpret_cast<const uint8_t *>(out.pointer);
    w.len = (uint32_t)out.length;
    w.decoded = true;
    *next = MIG_RTPS_HEADER_SIZE + w.heSize;
    return NEXT;
}

Step secureSubmessage(Walk &w, uint32_t pos, uint32_t groupStart, uint32_t *next)
{
    const SecurityCategory security;
    MIGInterpreterContext *c = w.c;
    if (c->decodedSubmessages.pointer == nullptr) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                  "received unexpected encoded submessage");
        return END;
    }
    if (c->insideDecodedSubmessage) return decodeFailure(w, "decode_submessage failure");
    /* The protected body right after the prefix, then an optional postfix. */
    const uint32_t bodyAt = pos;
    if (((uintptr_t)(w.msg + bodyAt) & 1u) != 0) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME,
                                        ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                        "secured submessage content not aligned to %i", 2);
        return END;
    }
    if (w.len - bodyAt < 4) return decodeFailure(w, "malformed secure submessage");
    const uint32_t bodySize = 4u + rd16(w.msg + bodyAt + 2, (w.msg[bodyAt + 1] & MIG_RTPS_FLAG_E) != 0);
    if (bodySize > w.len - bodyAt) return decodeFailure(w, "malformed secure submessage");
    uint32_t end = bodyAt + bodySize;
    if (end < w.len && w.msg[end] == MIG_RTPS_SECURE_POSTFIX) {
        if (((uintptr_t)(w.msg + end + 2) & 1u) != 0) {
            MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME,
                                            ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "SECURE_POSTFIX not aligned to %i",
                                            2);
            return END;
        }
        if (w.len - end < 4) return decodeFailure(w, "malformed secure submessage");
        const uint32_t postfixSize = 4u + rd16(w.msg + end + 2, (w.msg[end + 1] & MIG_RTPS_FLAG_E) != 0);
        if (postfixSize > w.len - end) return decodeFailure(w, "malformed secure submessage");
        end += postfixSize;
    }
    /* Each decoded submessage starts at a 4-octet boundary. */
    const int32_t used = (c->decodedSubmessages.length + 3) & ~3;
    VRAKBuffer out = {0, c->decodedSubmessages.pointer + used};
    if (!decode(w, &out, MIG_INTERPRETER_DECODE_BUFFER_SIZE - used, w.msg + groupStart, end - groupStart, 0)) {
        return decodeFailure(w, "decode_submessage failure");
    }
    c->decodedSubmessages.length = used + out.length;
    const uint8_t *const outerMsg = w.msg;
    const uint32_t outerLen = w.len;
    w.msg = reinterpret_cast<const uint8_t *>(out.pointer);
    w.len = (uint32_t)out.length;
    c->insideDecodedSubmessage = 1;
    uint32_t innerNext = 0;
    const Step step = submessage(w, 0, &innerNext);
    c->insideDecodedSubmessage = 0;
    w.msg = outerMsg;
    w.len = outerLen;
    *next = end;
    return step;
}

/* ---- One submessage ----------------------------------------------------------------------------- */

void countId(const Walk &w, uint32_t id)
{
    const int32_t word = trafficWordOf(id);
    if (word >= 0) countTraffic(w.in, w.c, word);
}

Step ignored(Walk &w, uint32_t id)
{
    MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_LOCAL, w.worker, METHOD_NAME, ORX_LOG_IGNORE_TEMPLATE,
                                    "RTPS submessage with ID %d from %s (GUID: 0x%08X,0x%08X,0x%08X) - unknown ID.",
                                    (int)id, REMOTE_DP, w.lookup.hostId, w.lookup.appId, w.lookup.instanceId);
    countSaturating(&w.in->statistics.ignoredSubmessageCount);
    return NEXT;
}

/* One submessage at pos; *next: where the next one starts. Inlined into the
 * message loop; a decoded submessage goes through submessage(). */
[[gnu::always_inline]] inline Step submessageAt(Walk &w, uint32_t pos, uint32_t *next)
{
    MIGInterpreterContext *c = w.c;
    const MIGInterpreterProperty &p = w.in->property;
    const uint8_t *at = w.msg + pos;
    const uint32_t left = w.len - pos;
    if (((uintptr_t)at & 3u) != 0) {
        if (p.alignmentCheckEnabled) {
            MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, MIG_LOG_INTERPRETER_BAD_ALIGNMENT_d,
                                      4);
            return END;
        }
    } else if (left >= 4 && at[0] == 'R' && (memcmp(at, "RTPS", 4) == 0 || memcmp(at, "RTPX", 4) == 0)) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(
            ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_FAILED_TO_PARSE_TEMPLATE, "%s",
            "Another RTPS message header detected in the buffer. This is unexpected at this "
            "point and the remainder of the buffer will be dropped. Note, multiple RTPS "
            "messages in a single datagram are supported only when RTPS 2.5 Header "
            "Extension's message length field is correctly populated.");
        countSaturating(&w.in->statistics.invalidHeaderCount);
        return END;
    }
    if (left < 4) return insufficient(w, left, 4);
    const uint32_t id = at[0];
    const uint8_t flags = at[1];
    if (p.isRtpsPskProtected && !w.decoded && id != MIG_RTPS_SECURE_RTPS_PREFIX && id != MIG_RTPS_HEADER_EXTENSION) {
        const SecurityCategory security;
        MIG_INTERPRETER_INPUT_LOG(
            ORX_LOG_BIT_REMOTE, w.worker, METHOD_NAME, ORX_LOG_ANY_s,
            "received unencoded rtps message. Unacceptable due to \"is_rtps_psk_protected\" = true");
        return END;
    }
    const bool little = (flags & MIG_RTPS_FLAG_E) != 0;
    const uint32_t octetsToNextHeader = rd16(at + 2, little);
    const uint32_t bodyLeft = left - 4;
    uint32_t length = octetsToNextHeader;
    if (octetsToNextHeader == 0) {
        length = id == MIG_RTPS_INFO_TS || id == MIG_RTPS_PAD ? 0 : bodyLeft;
    } else if (octetsToNextHeader > bodyLeft) {
        return insufficient(w, bodyLeft, octetsToNextHeader);
    }
    const uint32_t bodyStart = pos + 4;
    *next = bodyStart + length;
    c->submessageFlags = flags;
    if (id >= MIG_RTPS_CRC32 && c->sourceVendorId != MIG_RTPS_VENDOR_OWN &&
        c->sourceVendorId != MIG_RTPS_VENDOR_TAMRI) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(
            ORX_LOG_BIT_DEBUG, w.worker, METHOD_NAME, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
            "Vendor-specific submessage from non-ORX remote %s (GUID: 0x%08X,0x%08X,0x%08X).", REMOTE_DP,
            w.lookup.hostId, w.lookup.appId, w.lookup.instanceId);
        countSaturating(&w.in->statistics.ignoredSubmessageCount);
        return NEXT;
    }
    if (w.traceReceived) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_DEBUG, w.worker, METHOD_NAME, MIG_LOG_INTERPRETER_RECEIVED_sXX,
                                  MIGRtpsSubmessageId_getName((uint8_t)id), c->sourceGuidPrefix.hostId,
                                  c->sourceGuidPrefix.appId);
    }
    countId(w, id);
    if (!w.forMe && id != MIG_RTPS_INFO_DST) return NEXT;
    const uint8_t *body = at + 4;
    const EndpointIdTraits &traits = endpointIdTraits(id);
    const uint32_t minimum = traits.minimum[c->sourceVersion > 0x0100 ? 1 : 0];
    if (minimum != 0) return endpoint(w, id, flags, body, length, (int32_t)(length + 4), traits, minimum);
    /* INFO_TS, which comes with most DATA, before the switch's range tests. */
    if (id == MIG_RTPS_INFO_TS) [[likely]] {
        if (flags & MIG_RTPS_INFO_TS_FLAG_INVALIDATE) {
            c->timestampValid = 0;
            return NEXT;
        }
        if (length < 8) return insufficient(w, length, 8);
        wireTime(&c->timestamp, rd32(body, little), rd32(body + 4, little));
        c->timestampValid = 1;
        return NEXT;
    }
    switch (id) {
    case MIG_RTPS_HEADER_EXTENSION: return headerExtension(w, bodyStart, flags, length);
    case MIG_RTPS_INFO_SRC: return infoSource(w, body, length, little);
    case MIG_RTPS_INFO_DST: return infoDestination(w, body, length);
    case MIG_RTPS_INFO_REPLY_IP4: return infoReply(w, body, length, flags, true);
    case MIG_RTPS_INFO_REPLY: return infoReply(w, body, length, flags, false);
    case MIG_RTPS_SECURE_BODY:
    case MIG_RTPS_SECURE_POSTFIX:
    case MIG_RTPS_SECURE_RTPS_POSTFIX: return NEXT;
    case MIG_RTPS_SECURE_PREFIX: return secureSubmessage(w, *next, pos, next);
    case MIG_RTPS_SECURE_RTPS_PREFIX: return secureMessage(w, next);
    case MIG_RTPS_CRC32: return p.checksumVerificationEnabled ? crcSubmessage(w, bodyStart, little, length) : NEXT;
    default: return ignored(w, id);
    }
}

Step submessage(Walk &w, uint32_t pos, uint32_t *next) { return submessageAt(w, pos, next); }

[[gnu::always_inline]] inline void discoveryMismatch(const Walk &w)
{
    const MIGInterpreterProperty &p = w.in->property;
    if (!w.lastWasData || w.listenerCalled || !p.logDiscoveryMismatch) return;
    static const char *const PROPERTY = "dds.participant.discovery_config.log_discovery_mismatch";
    if (p.localParticipantUsesSpdp2) {
        if (w.lastWriterId == MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER) {
            MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME,
                                            ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE,
                                            "SPDP2 participant received message from SPDP participant. These two "
                                            "participants will not communicate. To turn this message off, set the %s "
                                            "property to false.",
                                            PROPERTY);
        }
    } else if (w.lastWriterId == MIG_INTERPRETER_OBJECT_ID_SPDP_WRITER_SECURE) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(
            ORX_LOG_BIT_WARNING, w.worker, METHOD_NAME, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE,
            "SPDP participant received message from SPDP2 participant. These two participants "
            "will not communicate. To turn this message off, set the %s property to false.",
            PROPERTY);
    }
}

/* Starts the worker's dispatch cursor into *cursor. The context keeps the
 * worker's outermost one, so that a parse starts it directly instead of
 * finding it among the worker's objects; a parse nested in another one of
 * the same worker (that cursor started) gets a cursor of its own from the
 * per-worker set, as does a context used with another interpreter or
 * worker. */
[[gnu::always_inline]] inline bool startDispatchCursor(MIGInterpreter *in, MIGInterpreterContext *c, VRAKWorker *worker,
                                                       VRAKCursor **cursor)
{
    const bool own = c->interpreter == in;
    VRAKCursor *kept = own && c->dispatchWorker == worker ? c->dispatchCursor : nullptr;
    if (kept != nullptr && !VRAKCursor_isStarted(kept)) {
        *cursor = kept;
        return VRAKCursor_startFnc(kept, nullptr) != 0;
    }
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(in->dispatchCursor, cursor, nullptr, worker)) return false;
    if (own && c->dispatchCursor == nullptr) {
        c->dispatchCursor = *cursor;
        c->dispatchWorker = worker;
    }
    return true;
}

} // namespace

int32_t MIGInterpreter_getMinimumWriterReaderSubmessageLength(const struct MIGInterpreterContext *context) noexcept
{
    const uint32_t minimum = minimumEndpointLength(context->submessageId, context->sourceVersion);
    if (minimum == 0) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_ERROR, nullptr, "MIGInterpreter_getMinimumWriterReaderSubmessageLength",
                                  ORX_LOG_ANY_FAILURE_s, "unexpected submessage id");
        return 0x7FFFFFFF;
    }
    return (int32_t)minimum;
}

namespace {

/* Whether a transport's source addresses are network addresses that
 * announced locators name (UDPv4, UDPv6 under either id): shared memory
 * reports a process, which no UDP locator is heard from. */
inline bool isUdpSource(int32_t classId) noexcept
{
    return classId == ZEPH_TRANSPORT_CLASSID_UDPv4 || classId == ZEPH_TRANSPORT_CLASSID_UDPv6 ||
           classId == ZEPH_TRANSPORT_CLASSID_UDPv6_510;
}

/* The datagram's source address into the context (known when the
 * transport reported a non-zero one) and, when known and from a UDP
 * transport, the pair of it and the header's prefix into the heard
 * sources, before any submessage of the message is dispatched. */
inline void noteSource(MIGInterpreter *interpreter, MIGInterpreterContext *c,
                       const ZEPH_Transport_CaptureInfo *captureInfo) noexcept
{
    static const uint8_t kNone[16] = {0};
    const uint8_t *address = captureInfo != nullptr ? captureInfo->source_address.network_ordered_value : kNone;
    memcpy(c->sourceAddress, address, sizeof(c->sourceAddress));
    c->sourceAddressKnown = memcmp(address, kNone, sizeof(kNone)) != 0 ? 1 : 0;
    if (c->sourceAddressKnown && isUdpSource(captureInfo->transport_classid)) {
        MIGInterpreter_noteHeardSource(interpreter, &c->sourceGuidPrefix, c->sourceAddress);
    }
}

/* MIGInterpreter_parseSingleMessage whole, in line in it and in the loop of
 * MIGInterpreter_parse, which hands it every message of a datagram. */
[[gnu::always_inline]] inline void parseOneMessage(MIGInterpreter *interpreter, MIGInterpreterContext *context,
                                                   const VRAKBuffer *message, const ORXNtpTime *receptionTime,
                                                   const ZEPH_Transport_CaptureInfo *captureInfo,
                                                   VRAKWorker *worker) noexcept
{
    const ParseActivity activity;
    MIGInterpreterContext *c = context;
    MIGInterpreterStatistics &s = interpreter->statistics;
    c->insideDecodedSubmessage = 0;
    if (message->length < MIG_RTPS_HEADER_SIZE || message->pointer == nullptr) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_dd,
                                  message->length, MIG_RTPS_HEADER_SIZE);
        countSaturating(&s.invalidMessageLengthCount);
        return;
    }
    const uint8_t *msg = reinterpret_cast<const uint8_t *>(message->pointer);
    if (((uintptr_t)msg & 3u) != 0) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME,
                                        ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "The message is not aligned to %i.", 4);
        return;
    }
    if (memcmp(msg, "RTPS", 4) != 0 && memcmp(msg, "RTPX", 4) != 0) {
        MIG_INTERPRETER_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_PARSE_TEMPLATE,
                                        "%s", "The datagram is missing an RTPS header.");
        countSaturating(&s.invalidHeaderCount);
        return;
    }
    if (!parseHeaderInto(c, message->pointer + 4)) {
        countSaturating(&s.unsupportedVersionCount);
        return;
    }
    noteSource(interpreter, c, captureInfo);
    const SourceActivity source(interpreter->property.activityContextEnabled != 0, c->sourceGuidPrefix, captureInfo);
    /* Every member set by name (no memset of the whole record per message). */
    Walk w;
    w.in = interpreter;
    w.c = c;
    w.worker = worker;
    w.receptionTime = receptionTime;
    w.msg = msg;
    w.len = (uint32_t)message->length;
    /* From the octets parseHeader read, not from the context it just
     * wrote: reading those stores back whole would wait for them. */
    w.lookup.hostId = be32(msg + 8);
    w.lookup.appId = be32(msg + 12);
    w.lookup.instanceId = be32(msg + 16);
    w.fallback = MIGRtpsGuidPrefix{0, 0, 0};
    w.forMe = true;
    w.decoded = false;
    w.lastWasData = false;
    w.listenerCalled = false;
    w.traceReceived = ORXLog_isOn(MIGLog_g_instrumentationMask, MIGLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                                  MIG_SUBMODULE_MASK_INTERPRETER, worker);
    w.heSize = 0;
    w.lastWriterId = 0;
    w.cursor = nullptr;
    c->decodedMessage.length = 0;
    c->decodedSubmessages.length = 0;
    if (!startDispatchCursor(interpreter, c, worker, &w.cursor)) {
        MIG_INTERPRETER_INPUT_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_CURSOR_START_FAILURE_s,
                                  MIG_INTERPRETER_LISTENER_TABLE_NAME);
        return;
    }
    c->listenerCursor = w.cursor;
    bool ended = false;
    uint32_t pos = MIG_RTPS_HEADER_SIZE;
    while (pos < w.len) {
        uint32_t next = 0;
        if (submessageAt(w, pos, &next) == END) {
            ended = true;
            break;
        }
        pos = next;
    }
    if (!ended) {
        countTraffic(interpreter, c, TRAFFIC_WORD_MESSAGES);
        captureReceived(w, message, captureInfo);
        discoveryMismatch(w);
    }
    c->listenerCursor = nullptr;
    VRAKCursor_finish(w.cursor);
}

} // namespace

void MIGInterpreter_parseSingleMessage(struct MIGInterpreter *interpreter, struct MIGInterpreterContext *context,
                                       const struct VRAKBuffer *message, const struct ORXNtpTime *receptionTime,
                                       const struct ZEPH_Transport_CaptureInfo *captureInfo,
                                       struct VRAKWorker *worker) noexcept
{
    parseOneMessage(interpreter, context, message, receptionTime, captureInfo, worker);
}

void MIGInterpreter_parse(struct MIGInterpreter *interpreter, struct MIGInterpreterContext *context,
                          const struct VRAKBuffer *buffer, const struct ORXNtpTime *receptionTime,
                          const struct ZEPH_Transport_CaptureInfo *captureInfo, struct VRAKWorker *worker) noexcept
{
    static const char *const PARSE_METHOD = "MIGInterpreter_parse";
    if (interpreter == nullptr || context == nullptr || buffer == nullptr || buffer->length <= 0 ||
        buffer->pointer == nullptr) {
        return;
    }
    const uint8_t *position = reinterpret_cast<const uint8_t *>(buffer->pointer);
    uint32_t remaining = (uint32_t)buffer->length;
    while (remaining > 0) {
        uint32_t length = remaining;
        if (remaining >= 28 && position[20] == MIG_RTPS_HEADER_EXTENSION &&
            (position[21] & MIG_RTPS_HEADER_EXTENSION_FLAG_LENGTH) != 0) {
            context->submessageFlags = position[21];
            const uint8_t *p = position + 24;
            length = (position[21] & MIG_RTPS_FLAG_E) != 0
                         ? (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24
                         : (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
            if (length <= 24 || length > remaining) {
                MIG_INTERPRETER_PARAM_LOG(ORX_LOG_BIT_WARNING, worker, PARSE_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                                          "Received a message with incorrect message length: %u. Acceptable length "
                                          "is between %u (exclusive) and %u (inclusive). Dropping the entire message "
                                          "from the remote DP.",
                                          length, 24u, remaining);
                countSaturating(&interpreter->statistics.invalidMessageLengthCount);
                return;
            }
        }
        context->messageLength = length;
        const VRAKBuffer message = {(int32_t)length, const_cast<char *>(reinterpret_cast<const char *>(position))};
        parseOneMessage(interpreter, context, &message, receptionTime, captureInfo, worker);
        position += length;
        remaining -= length;
    }
}
