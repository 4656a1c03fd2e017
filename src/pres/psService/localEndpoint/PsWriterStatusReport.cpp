/* The writer status report (PsWriterStatusReport.h).
 *
 * Runs on the caller's thread with the writer's RW area held; it reads the
 * reliable writer's statistics of the reader per session (the writer
 * service takes its own cursors), then the remote reader's row on the
 * worker's cursor, its RW area only to read the locators. A writer with one
 * session needs no allocation; texts are built in fixed buffers. */
#include "pres/psService/localEndpoint/PsWriterStatusReport.h"

#include <stdio.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/srw/SrWriterServiceStatistics.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "transport/common/Address.h"
#include "transport/common/Transport.h"
#include "vrak/table/Cursor.h"

namespace {

/* The lines go out as plain text pieces (no per-call prefix) so that the
 * pieces of one line join; the header names the method itself. */
constexpr const char *WSR_METHOD = "PRESPsService_logWriterStatusInfo";

// The log masks are tested before anything is formatted, so with the remote bit off the arguments
// are not even evaluated; keep side effects out of them. The do/while makes the macro one
// statement, which lets it stand in an unbraced if.
#define WSR_TEXT(WORKER, FORMAT, ...)                                                                                  \
    do {                                                                                                               \
        if (ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_REMOTE,                    \
                        PRES_SUBMODULE_MASK_PS_WRITER, (WORKER))) {                                                    \
            ORXLogParamString_printWithParams(0, ORX_LOG_BIT_REMOTE, ORX_LOG_MODULE_PRES, __FILE__, __LINE__,          \
                                              WSR_METHOD, (FORMAT), ##__VA_ARGS__);                                    \
        }                                                                                                              \
    } while (0)

/* The two value lists: in the call's storage for one session, on the heap
 * for more. */
struct WsrValues {
    // Element 0 is the writer's value and element 1 the reader's, so a report on one session runs
    // entirely on the stack. The pointers start out aimed at this member, and the destructor
    // compares against it to tell stack from heap.
    int64_t one[2] = {0, 0};
    int64_t *writer = one;
    int64_t *reader = one + 1;
    int32_t n = 1;

    WsrValues() = default;
    // Copying is forbidden because the pointers may aim into the object's own array or own heap
    // arrays: a copy would refer to the source's storage or free the same arrays twice.
    WsrValues(const WsrValues &) = delete;
    WsrValues &operator=(const WsrValues &) = delete;
    ~WsrValues()
    {
        if (writer != one && writer != nullptr) ORXOsapiHeap_freeArray(writer);
        if (reader != one + 1 && reader != nullptr) ORXOsapiHeap_freeArray(reader);
    }
    // Call it at most once per object: a second call with a larger count would overwrite the
    // pointers and lose the arrays of the first. The elements of heap arrays are not set here;
    // wsrGather writes every one before the lists are printed.
    bool allocate(int32_t count, VRAKWorker *worker) noexcept
    {
        n = count;
        if (count == 1) return true;
        // Both pointers leave the inline storage before the first allocation. If the second
        // allocation fails, the destructor still frees the first array and skips a null reader
        // pointer.
        writer = reader = nullptr;
        if (!ORXOsapiHeap_allocateArray(&writer, count, int64_t) ||
            !ORXOsapiHeap_allocateArray(&reader, count, int64_t)) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSR_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, count,
                    (int32_t)sizeof(int64_t));
            return false;
        }
        return true;
    }
};

// Joins the two halves into one signed 64-bit number for printing: {0, 5} gives 5, {1, 2} gives
// 4294967298, and {-1, 0xFFFFFFFF} gives -1.
int64_t wsrValue(const VRAKSequenceNumber &sn) noexcept
{
    // The high half goes through uint32_t first so that a negative value is not shifted as a
    // signed number; its sign reappears in the final cast.
    return (int64_t)(((uint64_t)(uint32_t)sn.high << 32) | sn.low);
}

// The array size fits the text exactly: four groups of 10 characters, three commas and the
// terminator make 44. The reference parameter makes the compiler reject a buffer of another size.
void wsrGuidText(char (&out)[44], const MIGRtpsGuid &g) noexcept
{
    (void)snprintf(out, sizeof(out), "0x%08X,0x%08X,0x%08X,0x%08X", g.hostId, g.appId, g.instanceId, g.objectId);
}

/* The numbers the report compares: per session the writer's first available
 * number (placed by the identity session map) and the reader's lowest
 * unacknowledged one. */
bool wsrGather(PRESPsService *service, const PRESPsServiceWriterRW *rw, const MIGRtpsGuid *reader, bool known,
               WsrValues *v, VRAKWorker *worker) noexcept
{
    COMMENDSrWriterServiceMatchedSubscriptionStatistics stats;
    memset(&stats, 0, sizeof(stats));
    // This presets the number that wsrValue turns into -1. With an unknown reader the service is
    // never asked, and every session's reader value stays -1.
    stats.first_unacknowledged_sample_sequence_number = {-1, 0xFFFFFFFFu};
    COMMENDWriterService *srw = service->reliableWriterService;
    for (int32_t i = 0; i < v->n; ++i) {
        if (known) {
            // The reference is taken per session, and only when the writer has the array; a null
            // array is caught by the test below as a failure instead of being indexed.
            const VRAKWeakReference *ref =
                rw->commendWriterRefs != nullptr ? &rw->commendWriterRefs[i].reliable : nullptr;
            if (srw == nullptr || srw->getMatchedSubscriptionStatistics == nullptr || ref == nullptr ||
                !srw->getMatchedSubscriptionStatistics(
                    srw, reinterpret_cast<COMMENDWriterServiceMatchedSubscriptionStatistics *>(&stats), reader, ref, 0,
                    worker)) {
                PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSR_METHOD, ORX_LOG_ANY_FAILURE_s,
                        "srw getMatchedSubscriptionStatistics");
                // One failing session gives up the whole report. The caller gathers before it
                // prints, so the log then holds this error and no partial report.
                return false;
            }
        }
        // Cleared for each session, so a writer without history driver reports 0 and a value from
        // the previous session cannot carry over. The call's result is dropped: a number it does
        // not write is printed as 0.
        VRAKSequenceNumber first = {0, 0}, firstVirtual = {0, 0};
        if (rw->writerHistoryDriver != nullptr) {
            (void)PRESWriterHistoryDriver_getFirstAvailableSn(rw->writerHistoryDriver, &first, &firstVirtual, 1, &i,
                                                              worker);
        }
        v->writer[i] = wsrValue(first);
        v->reader[i] = wsrValue(stats.first_unacknowledged_sample_sequence_number);
    }
    return true;
}

void wsrValueList(const int64_t *values, int32_t n, VRAKWorker *worker) noexcept
{
    // Commas go between values and the line end comes with the last one: 5, 7 and 9 print as "5,
    // 7, 9" and a newline. The caller guarantees at least one session; with n at 0 the label's
    // line would never be ended.
    for (int32_t i = 0; i < n; ++i) {
        if (i + 1 < n) {
            WSR_TEXT(worker, "%lld, ", (long long)values[i]);
        } else {
            WSR_TEXT(worker, "%lld\n", (long long)values[i]);
        }
    }
}

void wsrHeader(int32_t reason, bool known, VRAKWorker *worker) noexcept
{
    // The timeout case without a known reader has to be tested before the plain timeout, which
    // would otherwise take it. Any other reason prints no header, and the report starts with the
    // writer's lines.
    if (reason == PRES_PS_WRITER_STATUS_REASON_DEACTIVATED) {
        WSR_TEXT(worker, "%s:Deactivating remote reader\n", WSR_METHOD);
    } else if (reason == PRES_PS_WRITER_STATUS_REASON_TIMEOUT && !known) {
        WSR_TEXT(worker, "%s:Timeout, unable to determine due to which remote reader when using multi-channel.\n",
                 WSR_METHOD);
    } else if (reason == PRES_PS_WRITER_STATUS_REASON_TIMEOUT) {
        WSR_TEXT(worker, "%s:Timeout due to remote reader\n", WSR_METHOD);
    }
}

void wsrWriterLines(const PRESPsServiceWriterRW *rw, const WsrValues &v, VRAKWorker *worker) noexcept
{
    char guid[44];
    // The entity's GUID is preferred; the one in the row's handle serves when the row has no
    // entity.
    const MIGRtpsGuid g = rw->entity != nullptr ? rw->entity->guid : rw->handle.guid;
    wsrGuidText(guid, g);
    const char *name = rw->settings.publicationName.name;
    if (name != nullptr) {
        // Escaping can turn one byte into four, so this holds a name of 256 bytes in the worst
        // case plus the terminator. A longer result is cut by the escape function, not overrun.
        char escaped[4 * 256 + 1];
        (void)PRESPsService_escapeAnnouncedName(escaped, sizeof(escaped), name);
        WSR_TEXT(worker, "\tLocal writer: \"%s\" (%s)\n", escaped, guid);
    } else {
        WSR_TEXT(worker, "\tLocal writer: (%s)\n", guid);
    }
    // The label has no newline: wsrValueList continues the same line and ends it.
    WSR_TEXT(worker, "%s", "\tWriter's first available sequence number: ");
    wsrValueList(v.writer, v.n, worker);
    WSR_TEXT(worker, "\tWriter's unacknowledged sample count: %d\n", rw->unackedSampleCount);
}

/* Locators carry the class ids the configurator installs transports
 * with (ZEPH_TRANSPORT_CLASSID_*), so the names follow them and not the
 * older ids (shared memory 2, UDPv6 5): id 2 is UDPv6. */
const char *wsrClassName(int32_t kind) noexcept
{
    switch (kind) {
    case ZEPH_TRANSPORT_CLASSID_UDPv4: return "udpv4";
    case ZEPH_TRANSPORT_CLASSID_UDPv6: return "udpv6";
    case ZEPH_TRANSPORT_CLASSID_TCPV4_LAN: return "tcpv4_lan";
    case ZEPH_TRANSPORT_CLASSID_TCPV4_WAN: return "tcpv4_wan";
    case ZEPH_TRANSPORT_CLASSID_TLSV4_LAN: return "tlsv4_lan";
    case ZEPH_TRANSPORT_CLASSID_TLSV4_WAN: return "tlsv4_wan";
    case ZEPH_TRANSPORT_CLASSID_SHMEM: return "shmem";
    case ZEPH_TRANSPORT_CLASSID_UDPv4_WAN: return "udpv4_wan";
    // A null name makes wsrLocatorText print the class id as a number, so a locator of an unlisted
    // transport is still reported.
    default: return nullptr;
    }
}

/* One locator as "class://address:port" in out; false when its text
 * cannot be made (the locator is then left out). */
bool wsrLocatorText(char (&out)[100], const ORXNetioLocator &l) noexcept
{
    const char *name = wsrClassName(l.kind);
    const int prefix =
        name != nullptr ? snprintf(out, sizeof(out), "%s://", name) : snprintf(out, sizeof(out), "%d://", (int)l.kind);
    // snprintf returns the length it wanted to write, so a result of the buffer size or more means
    // the prefix was cut. Past this test the room left for the address is at least one byte.
    if (prefix <= 0 || (size_t)prefix >= sizeof(out)) return false;
    ZEPH_Transport_Address address;
    static_assert(sizeof(address.network_ordered_value) == sizeof(l.address), "16-byte addresses");
    memcpy(address.network_ordered_value, l.address, sizeof(l.address));
    char *at = out + prefix;
    const int32_t room = (int32_t)(sizeof(out) - (size_t)prefix);
    int32_t ok = 0;
    // The address form follows the class. Everything not named in these two tests takes the IPv6
    // form, including shared memory, the TCP and TLS WAN classes and ids without a name.
    if (l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4 || l.kind == ZEPH_TRANSPORT_CLASSID_TCPV4_LAN ||
        l.kind == ZEPH_TRANSPORT_CLASSID_TLSV4_LAN) {
        ok = ZEPH_Transport_v4Address_to_string(&address, at, room);
    } else if (l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4_WAN) {
        ok = ZEPH_Transport_UDPv4_WAN_Address_toStringI(&address, at, room);
    } else {
        ok = ZEPH_Transport_v6Address_to_string(&address, at, room);
    }
    if (!ok) return false;
    const size_t used = strlen(out);
    // A colon, a port of up to five digits and the terminator need 7 bytes. With 93 characters
    // used, 7 remain and the port is added; with 94 used, 6 remain and the locator is left out.
    if (sizeof(out) - used <= 6) return false;
    return snprintf(out + used, sizeof(out) - used, ":%u", (unsigned)l.port) > 0;
}

/* The name the reader's participant announced, at most 49 characters,
 * escaped like the other announced names; empty when the participant or
 * its name is not known (the look-up's result is not checked). */
void wsrParticipantName(char *out, size_t size, PRESPsService *service, const MIGRtpsGuid &reader,
                        VRAKWorker *worker) noexcept
{
    // Set first, so that each early return below leaves an empty string, which wsrReaderLines
    // takes as "no participant name".
    out[0] = '\0';
    if (service->core.participant == nullptr) return;
    char announced[50] = "";
    uint32_t length = sizeof(announced);
    // The participant is identified by the reader's GUID without its object id.
    const MIGRtpsGuidPrefix prefix = {reader.hostId, reader.appId, reader.instanceId};
    if (PRESParticipant_getRemoteParticipantName(service->core.participant, announced, &length, &prefix, 1, worker) !=
        PRES_RETURN_OK) {
        return;
    }
    // Forces an end within the buffer before the escape function, which reads up to a terminator,
    // walks over it.
    announced[sizeof(announced) - 1] = '\0';
    (void)PRESPsService_escapeAnnouncedName(out, size, announced);
}

/* Steps 7 to 9: the reader's lines from its row. */
void wsrReaderLines(PRESPsService *service, const MIGRtpsGuid &reader, const WsrValues &v, const char *participantName,
                    VRAKWorker *worker) noexcept
{
    // Once startCursor has succeeded, every way out of this function has to finish the cursor.
    VRAKCursor *cursor = nullptr;
    if (!zeph::pres::detail::startCursor(service->remoteReaderCursor, &cursor, PRES_PS_SERVICE_REMOTE_READER_TABLE,
                                         WSR_METHOD, worker)) {
        return;
    }
    const PRESPsServiceRemoteReaderRO *ro = nullptr;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &reader)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSR_METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                PRES_PS_SERVICE_REMOTE_READER_TABLE);
    } else if ((ro = static_cast<const PRESPsServiceRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor))) ==
               nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSR_METHOD, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_REMOTE_READER_TABLE);
    }
    // Both failures above arrive here with ro still null and already logged, so the cursor is
    // released in one place. The header and the writer's lines have been printed by then.
    if (ro == nullptr) {
        VRAKCursor_finish(cursor);
        return;
    }
    char name[4 * 256 + 1];
    // Kept apart from the escaped text because a null name also escapes to an empty string; a name
    // that is present but empty still prints its quotes.
    const bool hasName = ro->endpoint.entityName.name != nullptr;
    (void)PRESPsService_escapeAnnouncedName(name, sizeof(name), ro->endpoint.entityName.name);
    const bool hasParticipant = participantName[0] != '\0';
    if (hasName && hasParticipant) {
        WSR_TEXT(worker, "\tRemote reader: \"%s:%s\" ", name, participantName);
    } else if (hasName) {
        WSR_TEXT(worker, "\tRemote reader: \"%s\" ", name);
    } else if (hasParticipant) {
        WSR_TEXT(worker, "\tRemote reader: \":%s\" ", participantName);
    } else {
        WSR_TEXT(worker, "%s", "\tRemote reader: ");
    }
    char guid[44];
    wsrGuidText(guid, reader);
    WSR_TEXT(worker, "(%s)\n\tReader's lowest unacknowledged sequence number: ", guid);
    wsrValueList(v.reader, v.n, worker);
    /* A reader's announcement carries no sample limit and the remote
     * reader record keeps none: the line prints -1, "not known". */
    WSR_TEXT(worker, "\tReader's max samples: %d\n\tReader's locators: ", -1);
    // The area is opened as late as possible and nothing in it is changed; the pointer is const
    // for that reason.
    const auto *rw = static_cast<const PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSR_METHOD, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_REMOTE_READER_TABLE);
        VRAKCursor_finish(cursor);
        return;
    }
    const PRESPsRemoteLocatorList &list = rw->endpoint.unicastLocator;
    // The count is clamped to 0 through the array's maximum, so a count out of range cannot lead
    // the loop past the stored locators.
    const int32_t count = list.count < 0                                    ? 0
                          : list.count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX ? PRES_PS_REMOTE_UNICAST_LOCATOR_MAX
                                                                            : list.count;
    /* Locators joined by ", "; the line ends after the last one printed,
     * also when a later locator's text cannot be made. With none printed
     * the report ends after the label. */
    bool printed = false;
    for (int32_t k = 0; k < count; ++k) {
        char text[100];
        if (!wsrLocatorText(text, list.locators[k])) continue;
        // The separator goes before every locator except the first one printed, not before index
        // 0: if locator 0 is skipped, locator 1 starts the list without a comma.
        WSR_TEXT(worker, printed ? ", %s" : "%s", text);
        printed = true;
    }
    if (printed) WSR_TEXT(worker, "%s", "\n");
    // The read-write area is closed before the cursor that opened it is finished.
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

} // namespace

// Printable ASCII is copied, a backslash is doubled, and any other byte becomes a backslash, x and
// two hex digits, so a newline in a remote name cannot break a log line. A null text gives an
// empty string. Returns the length without the terminator; size 0 writes nothing.
size_t PRESPsService_escapeAnnouncedName(char *out, size_t size, const char *text) noexcept
{
    if (size == 0) return 0;
    size_t used = 0;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        // Without the unsigned cast, a byte above 0x7F could be negative where char is signed and
        // would format as eight hex digits instead of two.
        const unsigned char c = (unsigned char)*p;
        char piece[5];
        size_t len = 1;
        if (c == '\\') {
            piece[0] = piece[1] = '\\';
            len = 2;
        } else if (c < 0x20 || c > 0x7E) {
            (void)snprintf(piece, sizeof(piece), "\\x%02X", c);
            len = 4;
        } else {
            piece[0] = (char)c;
        }
        // Stops before a piece that would not fit whole, keeping one byte for the terminator, so
        // an escape is never cut in half. With size 5, one four-character escape fits, and any
        // further character ends the loop.
        if (used + len >= size) break;
        memcpy(out + used, piece, len);
        used += len;
    }
    out[used] = '\0';
    return used;
}

void PRESPsService_logWriterStatusInfo(struct PRESPsService *service, const struct PRESPsServiceWriterRW *writerRW,
                                       const struct MIGRtpsGuid *remoteReaderGuid, int32_t reason,
                                       struct VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    // A null GUID pointer and an all-zero GUID mean the same here: the reader is not known.
    const MIGRtpsGuid reader = remoteReaderGuid != nullptr ? *remoteReaderGuid : zero;
    const bool known = !zeph::pres::detail::guidIsZero(reader);
    WsrValues values;
    // At least one session is reported, even when the row counts no writer references.
    const int32_t sessions = writerRW->commendWriterRefCount > 1 ? writerRW->commendWriterRefCount : 1;
    if (!values.allocate(sessions, worker)) return;
    // All numbers are collected before the first line goes out, so a failure here prints no half
    // report.
    if (!wsrGather(service, writerRW, &reader, known, &values, worker)) return;
    char participantName[4 * 49 + 1] = "";
    // The name is looked up only for reason 1 with a known reader, before wsrReaderLines starts
    // its cursor. Otherwise it stays empty and the reader's line omits the participant.
    if (reason == 1 && known) wsrParticipantName(participantName, sizeof(participantName), service, reader, worker);
    wsrHeader(reason, known, worker);
    wsrWriterLines(writerRW, values, worker);
    if (!known) return;
    wsrReaderLines(service, reader, values, participantName, worker);
}
