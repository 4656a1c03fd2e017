/* Table listing and discovery snapshot; see ParticipantDiagnostics.h. */
#include "pres/participant/ParticipantDiagnostics.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "netio/common/Locator.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/common/QuotedText.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/VrakLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

// Gives two views of a participant's tables: a listing of one named table through the plain log,
// and a text snapshot of the remote participants for a caller's buffer. For the snapshot,
// appendTable walks a table, recordInfo decides whether a record is shown and gathers its data,
// and appendEntry writes it to a PRESQuotedText shared by both walked tables. Return codes travel
// back up the same path, and the first real failure stops the snapshot. With a null buffer the
// same path only measures the text.
const char *const PRINT_TABLE = "PRESParticipant_printTable";
const char *const SNAPSHOT = "PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot";
const char *const DASHES = "---------------------------------------------------------\n";
const char *const EMPTY_TEXT = "(Empty)";

/* ---- Table listing -------------------------------------------------------- */

const char *columnsOf(const char *tableName) noexcept
{
    // Matched by exact table name. A table without an entry here is listed without title and
    // column lines.
    static const struct {
        const char *table;
        const char *columns;
    } HEADERS[] = {
        {"remoteParticipant", "|| # || KEY: _participantId || RO: domainId || RW: _unregistered \n"},
        {"pres writer matching remote reader",
         "|| # || KEY: _guid, _oid || RO || RW: _state | _isCompatible | _pendingSentKeyMaterialInfo | "
         "_requiresRemoteKeyMaterial | _receivedKeyMaterial ||\n"},
        {"pres reader matching remote writer",
         "|| # || KEY: _guid, _oid || RO || RW: _state | _isCompatible | _pendingSentKeyMaterialInfo | "
         "_requiresRemoteKeyMaterial | _receivedKeyMaterial ||\n"},
        {"remoteParticipantSecurity", "|| # || KEY: _participantId, _kind || RO || RW: status \n"},
    };
    // strcmp needs a valid string, and PRESParticipant_printTable can pass a null name down to
    // here.
    if (tableName == nullptr) return nullptr;
    for (const auto &header : HEADERS) {
        if (strcmp(header.table, tableName) == 0) return header.columns;
    }
    return nullptr;
}

/* The header (when the table has one), the records, the dashed line. */
bool listTable(PRESParticipant *participant, const VRAKWeakReference *table, const char *tableName,
               VRAKWorker *worker) noexcept
{
    const char *columns = columnsOf(tableName);
    if (columns != nullptr) {
        ORXLog_plainText("List of Records in Table \"%s\"\n", tableName);
        ORXLog_plainText("%s", DASHES);
        ORXLog_plainText("%s", columns);
        ORXLog_plainText("%s", DASHES);
    }
    // The result is kept rather than returned at once, so that the closing dashed line is printed
    // after a failed listing too. The flag tells the database whether a header was printed.
    const int32_t ok =
        VRAKDatabase_listRecords(participant->database, table, tableName, columns != nullptr ? 1 : 0, 0, worker);
    ORXLog_plainText("%s", DASHES);
    if (!ok) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, PRINT_TABLE, ORX_LOG_ANY_FAILURE_s, "list records");
    return ok != 0;
}

/* ---- Snapshot text -------------------------------------------------------- */

/* The locators' texts separated by blanks; false (logged) when the text
 * reaches the maximum. */
bool locatorText(char *out, const PRESLocatorQosPolicy *list, const char *what) noexcept
{
    // Length of the text so far, without its terminator; it is also the index where the next
    // character goes.
    size_t used = 0;
    out[0] = '\0';
    // A negative count is taken as 0, which gives an empty text and success; the loop also stops
    // at PRES_LOCATOR_LIST_MAX, whatever the count says.
    const int32_t count = list->count < 0 ? 0 : list->count;
    for (int32_t i = 0; i < count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        // The blank is written only if a terminator still fits after it. Were the maximum 100 and
        // used 98, the blank would go to index 98 and used become 99; the next test (99 + 1 >=
        // 100) then refuses the locator.
        if (i > 0 && used + 1 < PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX) out[used++] = ' ';
        if (used + 1 >= PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX ||
            !ORXNetioLocator_toString(&list->locators[i], nullptr, out + used,
                                      PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX - used)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, what,
                                   PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX);
            return false;
        }
        // The conversion reports only success, so the length is measured, and only over the part
        // just added.
        used += strlen(out + used);
        out[used] = '\0';
    }
    return true;
}

// A null list leaves the element out, whereas a list with count 0 still writes the label with an
// empty text.
PRESReturnCode_t appendLocators(PRESQuotedText *text, const char *label, const PRESLocatorQosPolicy *list,
                                const char *what) noexcept
{
    if (list == nullptr) return PRES_RETURN_OK;
    // locatorText is given no size and relies on this constant, so the array must not be made
    // smaller than it.
    char locators[PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX];
    if (!locatorText(locators, list, what)) return PRES_RETURN_ERROR;
    return PRESQuotedText_appendElement(text, label, locators);
}

// Each step runs only while the result is still PRES_RETURN_OK, so the first failure is the one
// returned and nothing is appended after it. Optional fields that are null are left out.
PRESReturnCode_t appendEntry(PRESQuotedText *text, const PRESRegisteredRemoteParticipantInfo &info) noexcept
{
    // Four numbers of 10 characters, three separators and the terminator take 44 bytes.
    char guid[48];
    (void)snprintf(guid, sizeof(guid), "0x%08X,0x%08X,0x%08X:0x%08X", info.prefix.hostId, info.prefix.appId,
                   info.prefix.instanceId, PRES_PARTICIPANT_ACTIVITY_ENTITY);
    PRESReturnCode_t result = PRESQuotedText_appendElement(text, "guid", guid);
    if (result == PRES_RETURN_OK && info.name != nullptr)
        result = PRESQuotedText_appendElement(text, "name", info.name);
    if (result == PRES_RETURN_OK && info.roleName != nullptr) {
        result = PRESQuotedText_appendElement(text, "role", info.roleName);
    }
    if (result == PRES_RETURN_OK && info.partitions != nullptr) {
        result = PRESQuotedText_appendElement(text, "participant_partitions", info.partitions);
    }
    if (result == PRES_RETURN_OK) {
        result = appendLocators(text, "unicastLocators", info.unicastLocators,
                                "remote participant's unicast locators string");
    }
    if (result == PRES_RETURN_OK) {
        result = appendLocators(text, "multicastLocators", info.multicastLocators,
                                "remote participant's multicast locators string");
    }
    if (result == PRES_RETURN_OK && info.securityStatus != nullptr) {
        result = PRESQuotedText_appendElement(text, "securityStatus", info.securityStatus);
    }
    // Reached only by a complete entry; one that failed midway gets no separator.
    if (result == PRES_RETURN_OK) result = PRESQuotedText_appendRaw(text, PRES_PARTICIPANT_SNAPSHOT_SEPARATOR);
    return result;
}

/* What the snapshot shows of the record the cursor is on: PRES_RETURN_OK
 * with info, PRES_RETURN_IGNORED to skip it, else a failure. */
PRESReturnCode_t recordInfo(PRESParticipant *participant, VRAKCursor *cursor, PRESRegisteredRemoteParticipantInfo *info,
                            VRAKWorker *worker) noexcept
{
    const auto *prefix = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
    int32_t unregistered = 0;
    // Copies just the one flag out of the read-write area. The same offset serves both tables the
    // snapshot walks, so their records must agree on where this field lies.
    if (prefix == nullptr ||
        !VRAKCursor_copyReadWriteArea(cursor, nullptr, &unregistered, (int32_t)sizeof(unregistered),
                                      (int32_t)offsetof(PRESRemoteParticipantRW, unregistered), 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, VRAK_LOG_CURSOR_COPY_FAILURE_s, "remoteParticipant");
        return PRES_RETURN_ERROR;
    }
    if (unregistered) return PRES_RETURN_IGNORED;
    // The caller passes an uninitialized structure. Zeroing it makes every field the hook does not
    // fill null, which appendEntry then omits.
    memset(info, 0, sizeof(*info));
    info->prefix = *prefix;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    // Without a hook the record is still shown, with its guid alone.
    if (hooks == nullptr || hooks->getRegisteredRemoteParticipantInfo == nullptr) return PRES_RETURN_OK;
    const PRESReturnCode_t result = hooks->getRegisteredRemoteParticipantInfo(participant, info, prefix, worker);
    // The hook could write to the whole structure; setting the prefix again ensures that the guid
    // shown is the record's key.
    info->prefix = *prefix;
    // PRES_RETURN_IGNORED from the hook is a request to skip the record, so it is not logged as an
    // error.
    if (result != PRES_RETURN_OK && result != PRES_RETURN_IGNORED) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, ORX_LOG_GET_FAILURE_s, "remote participant info");
    }
    return result;
}

// Adds to *entries instead of setting it, so one counter runs across both tables. Only entries
// written in full are counted.
PRESReturnCode_t appendTable(PRESParticipant *participant, VRAKCursorPerWorker *perWorker, const char *tableName,
                             PRESQuotedText *text, int32_t *entries, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, tableName, 1, SNAPSHOT, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    PRESReturnCode_t result = PRES_RETURN_OK;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (result == PRES_RETURN_OK && VRAKCursor_gotoNextFnc(cursor)) {
        PRESRegisteredRemoteParticipantInfo info;
        const PRESReturnCode_t found = recordInfo(participant, cursor, &info, worker);
        if (found == PRES_RETURN_IGNORED) continue;
        // A failure from recordInfo becomes the result and ends the loop, so the cursor is still
        // finished below.
        result = found == PRES_RETURN_OK ? appendEntry(text, info) : found;
        if (result == PRES_RETURN_OK) ++*entries;
    }
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

int32_t PRESParticipant_printTable(struct PRESParticipant *participant, const char *tableName,
                                   struct VRAKWorker *worker) noexcept
{
    VRAKOrderedDataType_printTripleInt(&participant->guid, "Participant GUID Prefix", 0);
    const VRAKWeakReference *table = nullptr;
    // The index found in the names is used for the tables, so both arrays must keep the same
    // order. A null or unknown name leaves table null, and the listing is still attempted with it.
    for (int32_t i = 0; tableName != nullptr && i < PRES_PARTICIPANT_TABLE_COUNT; ++i) {
        if (strcmp(PRES_PARTICIPANT_TABLE_NAMES[i], tableName) == 0) table = &participant->tables[i];
    }
    if (!listTable(participant, table, tableName, worker)) return 0;
    // With security plug-ins loaded, asking for the remote participants also lists their security
    // records. The second listing is tried only after the first succeeded, and 1 then needs both.
    if (participant->property.securityPluginsLoaded && tableName != nullptr &&
        strcmp(tableName, "remoteParticipant") == 0) {
        const char *const security = "remoteParticipantSecurity";
        return listTable(participant, &participant->tables[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY],
                         security, worker)
                   ? 1
                   : 0;
    }
    return 1;
}

PRESReturnCode_t PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(struct PRESParticipant *participant,
                                                                                 char *buffer, uint64_t *length,
                                                                                 struct VRAKWorker *worker) noexcept
{
    PRESQuotedText text;
    PRESQuotedText_initialize(&text, buffer, *length);
    int32_t entries = 0;
    PRESReturnCode_t result =
        appendTable(participant, participant->remoteParticipantCursor, "remoteParticipant", &text, &entries, worker);
    // A null manager means the table of participants pending authentication is not in use, so its
    // cursor is not touched.
    if (result == PRES_RETURN_OK &&
        participant->tables[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION].manager != nullptr) {
        result = appendTable(participant, participant->remoteParticipantPendingAuthenticationCursor,
                             "remoteParticipantPendingAuthentication", &text, &entries, worker);
    }
    // Tests the entries written, not the records present: three records that are all unregistered
    // also give the empty text.
    if (result == PRES_RETURN_OK && entries == 0) {
        result = PRESQuotedText_appendRaw(&text, EMPTY_TEXT);
        if (result == PRES_RETURN_OK) result = PRESQuotedText_appendRaw(&text, PRES_PARTICIPANT_SNAPSHOT_SEPARATOR);
    }
    // Only measuring changes *length, and it adds to the value passed in: with 120 measured, 0
    // becomes 120 and 30 becomes 150. A caller that wants the bare size must therefore start from
    // 0.
    if (buffer == nullptr && result == PRES_RETURN_OK) *length += text.measured;
    return result;
}
