/* Table listing and discovery snapshot; see ParticipantDiagnostics.h. */
#include "pres/participant/ParticipantDiagnostics.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "netio/common/Locator.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/VrakLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const PRINT_TABLE = "PRESParticipant_printTable";
const char *const SNAPSHOT = "PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot";
const char *const DASHES = "---------------------------------------------------------\n";
const char *const EMPTY_TEXT = "(Empty)";

/* ---- Table listing -------------------------------------------------------- */

const char *columnsOf(const char *tableName) noexcept
{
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
    const int32_t ok =
        VRAKDatabase_listRecords(participant->database, table, tableName, columns != nullptr ? 1 : 0, 0, worker);
    ORXLog_plainText("%s", DASHES);
    if (!ok) PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, PRINT_TABLE, ORX_LOG_ANY_FAILURE_s, "list records");
    return ok != 0;
}

/* ---- Snapshot text -------------------------------------------------------- */

/* The text being measured (buffer null) or appended to. */
struct SnapshotText {
    char *buffer;
    uint64_t capacity;
    uint64_t used;
    uint64_t measured;
};

char *at(SnapshotText *text) noexcept { return text->buffer + text->used; }

/* Room for count more characters (always when measuring). */
bool reserve(SnapshotText *text, uint64_t count) noexcept
{
    if (text->buffer == nullptr) {
        text->measured += count;
        return false;
    }
    return text->used + count <= text->capacity;
}

void commit(SnapshotText *text, uint64_t count) noexcept
{
    text->used += count;
    text->buffer[text->used] = '\0';
}

PRESReturnCode_t appendRaw(SnapshotText *text, const char *raw) noexcept
{
    const size_t length = strlen(raw);
    if (text->buffer == nullptr) {
        (void)reserve(text, length);
        return PRES_RETURN_OK;
    }
    if (!reserve(text, length)) return PRES_RETURN_OUT_OF_RESOURCES;
    memcpy(at(text), raw, length);
    commit(text, length);
    return PRES_RETURN_OK;
}

/* label, '"', the escaped value, '"', ' '. */
PRESReturnCode_t appendElement(SnapshotText *text, const char *label, const char *value) noexcept
{
    const size_t labelLength = strlen(label);
    const size_t valueLength = PRESParticipant_escapeSnapshotValue(nullptr, 0, value);
    const uint64_t total = labelLength + valueLength + 3;
    if (text->buffer == nullptr) {
        (void)reserve(text, total);
        return PRES_RETURN_OK;
    }
    if (!reserve(text, total)) return PRES_RETURN_OUT_OF_RESOURCES;
    char *out = at(text);
    memcpy(out, label, labelLength);
    out[labelLength] = '"';
    (void)PRESParticipant_escapeSnapshotValue(out + labelLength + 1, valueLength, value);
    out[labelLength + 1 + valueLength] = '"';
    out[labelLength + 2 + valueLength] = ' ';
    commit(text, total);
    return PRES_RETURN_OK;
}

/* The locators' texts separated by blanks; false (logged) when the text
 * reaches the maximum. */
bool locatorText(char *out, const PRESLocatorQosPolicy *list, const char *what) noexcept
{
    size_t used = 0;
    out[0] = '\0';
    const int32_t count = list->count < 0 ? 0 : list->count;
    for (int32_t i = 0; i < count && i < PRES_LOCATOR_LIST_MAX; ++i) {
        if (i > 0 && used + 1 < PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX) out[used++] = ' ';
        if (used + 1 >= PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX ||
            !ORXNetioLocator_toString(&list->locators[i], nullptr, out + used,
                                      PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX - used)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, what,
                                   PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX);
            return false;
        }
        used += strlen(out + used);
        out[used] = '\0';
    }
    return true;
}

PRESReturnCode_t appendLocators(SnapshotText *text, const char *label, const PRESLocatorQosPolicy *list,
                                const char *what) noexcept
{
    if (list == nullptr) return PRES_RETURN_OK;
    char locators[PRES_PARTICIPANT_SNAPSHOT_LOCATORS_MAX];
    if (!locatorText(locators, list, what)) return PRES_RETURN_ERROR;
    return appendElement(text, label, locators);
}

PRESReturnCode_t appendEntry(SnapshotText *text, const PRESRegisteredRemoteParticipantInfo &info) noexcept
{
    char guid[48];
    (void)snprintf(guid, sizeof(guid), "0x%08X,0x%08X,0x%08X:0x%08X", info.prefix.hostId, info.prefix.appId,
                   info.prefix.instanceId, PRES_PARTICIPANT_ACTIVITY_ENTITY);
    PRESReturnCode_t result = appendElement(text, "guid=", guid);
    if (result == PRES_RETURN_OK && info.name != nullptr) result = appendElement(text, "name=", info.name);
    if (result == PRES_RETURN_OK && info.roleName != nullptr) result = appendElement(text, "role=", info.roleName);
    if (result == PRES_RETURN_OK && info.partitions != nullptr) {
        result = appendElement(text, "participant_partitions=", info.partitions);
    }
    if (result == PRES_RETURN_OK) {
        result = appendLocators(text, "unicastLocators=", info.unicastLocators,
                                "remote participant's unicast locators string");
    }
    if (result == PRES_RETURN_OK) {
        result = appendLocators(text, "multicastLocators=", info.multicastLocators,
                                "remote participant's multicast locators string");
    }
    if (result == PRES_RETURN_OK && info.securityStatus != nullptr) {
        result = appendElement(text, "securityStatus=", info.securityStatus);
    }
    if (result == PRES_RETURN_OK) result = appendRaw(text, PRES_PARTICIPANT_SNAPSHOT_SEPARATOR);
    return result;
}

/* What the snapshot shows of the record the cursor is on: PRES_RETURN_OK
 * with info, PRES_RETURN_IGNORED to skip it, else a failure. */
PRESReturnCode_t recordInfo(PRESParticipant *participant, VRAKCursor *cursor, PRESRegisteredRemoteParticipantInfo *info,
                            VRAKWorker *worker) noexcept
{
    const auto *prefix = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
    int32_t unregistered = 0;
    if (prefix == nullptr ||
        !VRAKCursor_copyReadWriteArea(cursor, nullptr, &unregistered, (int32_t)sizeof(unregistered),
                                      (int32_t)offsetof(PRESRemoteParticipantRW, unregistered), 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, VRAK_LOG_CURSOR_COPY_FAILURE_s, "remoteParticipant");
        return PRES_RETURN_ERROR;
    }
    if (unregistered) return PRES_RETURN_IGNORED;
    memset(info, 0, sizeof(*info));
    info->prefix = *prefix;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (hooks == nullptr || hooks->getRegisteredRemoteParticipantInfo == nullptr) return PRES_RETURN_OK;
    const PRESReturnCode_t result = hooks->getRegisteredRemoteParticipantInfo(participant, info, prefix, worker);
    info->prefix = *prefix;
    if (result != PRES_RETURN_OK && result != PRES_RETURN_IGNORED) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SNAPSHOT, ORX_LOG_GET_FAILURE_s, "remote participant info");
    }
    return result;
}

PRESReturnCode_t appendTable(PRESParticipant *participant, VRAKCursorPerWorker *perWorker, const char *tableName,
                             SnapshotText *text, int32_t *entries, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, tableName, 1, SNAPSHOT, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    PRESReturnCode_t result = PRES_RETURN_OK;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (result == PRES_RETURN_OK && VRAKCursor_gotoNextFnc(cursor)) {
        PRESRegisteredRemoteParticipantInfo info;
        const PRESReturnCode_t found = recordInfo(participant, cursor, &info, worker);
        if (found == PRES_RETURN_IGNORED) continue;
        result = found == PRES_RETURN_OK ? appendEntry(text, info) : found;
        if (result == PRES_RETURN_OK) ++*entries;
    }
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

size_t PRESParticipant_escapeSnapshotValue(char *text, size_t capacity, const char *value) noexcept
{
    static const char HEX[] = "0123456789ABCDEF";
    size_t length = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(value); *c != '\0'; ++c) {
        char piece[4];
        size_t pieceLength = 0;
        if (*c == '"' || *c == '\\') {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = (char)*c;
        } else if (*c < 0x20u || *c == 0x7Fu) {
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = 'x';
            piece[pieceLength++] = HEX[*c >> 4];
            piece[pieceLength++] = HEX[*c & 0xFu];
        } else {
            piece[pieceLength++] = (char)*c;
        }
        for (size_t i = 0; i < pieceLength; ++i, ++length) {
            if (text != nullptr && length < capacity) text[length] = piece[i];
        }
    }
    return length;
}

int32_t PRESParticipant_printTable(struct PRESParticipant *participant, const char *tableName,
                                   struct VRAKWorker *worker) noexcept
{
    VRAKOrderedDataType_printTripleInt(&participant->guid, "Participant GUID Prefix", 0);
    const VRAKWeakReference *table = nullptr;
    for (int32_t i = 0; tableName != nullptr && i < PRES_PARTICIPANT_TABLE_COUNT; ++i) {
        if (strcmp(PRES_PARTICIPANT_TABLE_NAMES[i], tableName) == 0) table = &participant->tables[i];
    }
    if (!listTable(participant, table, tableName, worker)) return 0;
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
    SnapshotText text = {buffer, *length, 0, 0};
    if (buffer != nullptr) text.used = strnlen(buffer, (size_t)*length);
    int32_t entries = 0;
    PRESReturnCode_t result =
        appendTable(participant, participant->remoteParticipantCursor, "remoteParticipant", &text, &entries, worker);
    if (result == PRES_RETURN_OK &&
        participant->tables[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION].manager != nullptr) {
        result = appendTable(participant, participant->remoteParticipantPendingAuthenticationCursor,
                             "remoteParticipantPendingAuthentication", &text, &entries, worker);
    }
    if (result == PRES_RETURN_OK && entries == 0) {
        result = appendRaw(&text, EMPTY_TEXT);
        if (result == PRES_RETURN_OK) result = appendRaw(&text, PRES_PARTICIPANT_SNAPSHOT_SEPARATOR);
    }
    if (buffer == nullptr && result == PRES_RETURN_OK) *length += text.measured;
    return result;
}
