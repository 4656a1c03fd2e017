/* Helpers the discovery services share (see DiscoveryServiceSupport_impl.h).
 * No state of their own.
 */
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "netio/common/Locator.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "pres/participant/Participant.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/records/PsServiceRecords.h"

namespace zeph::disc::detail {

void keyHashOfGuid(uint8_t out[16], const MIGRtpsGuid &guid) noexcept
{
    const uint32_t words[4] = {guid.hostId, guid.appId, guid.instanceId, guid.objectId};
    for (int i = 0; i < 4; ++i) {
        out[4 * i] = (uint8_t)(words[i] >> 24);
        out[4 * i + 1] = (uint8_t)(words[i] >> 16);
        out[4 * i + 2] = (uint8_t)(words[i] >> 8);
        out[4 * i + 3] = (uint8_t)words[i];
    }
}

bool identityTokenEmpty(const PRESParticipantParameter *parameter) noexcept
{
    const DISCBuiltinDataHolder &t = parameter->securityTokens.identityToken;
    return t.classId == nullptr && t.properties.length == 0 && t.binaryProperties.length == 0;
}

bool sameMulticastLocators(const DISCParticipantMulticastLocatorList &a,
                           const DISCParticipantMulticastLocatorList &b) noexcept
{
    if (a.count != b.count) return false;
    for (uint32_t i = 0; i < a.count && i < DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX; ++i) {
        if (ORXNetioLocator_compare(&a.locators[i], &b.locators[i]) != 0) return false;
    }
    return true;
}

bool isIgnoreReason(PRESReturnCode_t reason) noexcept
{
    return reason == PRES_RETURN_OUT_OF_RESOURCES || reason == PRES_RETURN_NOT_FOUND || reason == PRES_RETURN_IGNORED ||
           reason == PRES_RETURN_REMOVED_LOCATOR || reason == PRES_RETURN_NOT_MATCHING_PARTITION ||
           reason == PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS;
}

bool isForeignDomain(int32_t domainId, const char *tag, int32_t localDomainId, const char *localTag) noexcept
{
    if (domainId != localDomainId && domainId != -1) return true;
    return strcmp(tag != nullptr ? tag : "", localTag != nullptr ? localTag : "") != 0;
}

DiscoveryTimes readDiscoveryTimes(const COMMENDFacade *facade) noexcept
{
    DiscoveryTimes t;
    memset(&t, 0, sizeof(t));
    if (facade == nullptr) return t;
    ORXClock *second = facade->timestampClock;
    ORXClock *first = facade->participantClock;
    if (second != nullptr) (void)ORXClock_getTime(second, &t.reception);
    if (first != nullptr && first != second) {
        (void)ORXClock_getTime(first, &t.now);
    } else {
        t.now = t.reception;
    }
    return t;
}

void prepareOrigin(PreparedOrigin *out, const DISCSampleOrigin *origin, const DiscoveryTimes &times) noexcept
{
    memset(out, 0, sizeof(*out));
    if (origin == nullptr) {
        out->origin.sourceTimestamp = times.reception;
        out->source = nullptr;
        return;
    }
    out->origin = *origin;
    const ORXNtpTime &s = out->origin.sourceTimestamp;
    out->source = (s.sec == 0 && s.frac == 0) ? nullptr : &out->origin.sourceTimestamp;
}

bool builtinReaderUsable(const PRESPsReader *reader) noexcept
{
    return reader != nullptr && reader->state == PRES_PS_ENTITY_STATE_ENABLED;
}

namespace {

struct ConversionArgument {
    BuiltinSampleConverter converter;
    const void *data;
};

/* The reader queue's fill slot over the manager's converter. */
int32_t fillFromDiscoveryData(void *userSample, void *argument, int64_t value, VRAKWorker *worker) noexcept
{
    (void)value;
    const auto *c = static_cast<const ConversionArgument *>(argument);
    return c->converter != nullptr ? c->converter(userSample, c->data, worker) : 0;
}

} // namespace

int32_t addBuiltinReaderSample(PRESPsReader *reader, BuiltinSampleConverter converter, const void *data,
                               const MIGRtpsGuid &guid, const PreparedOrigin &origin, int32_t kind,
                               const DiscoveryTimes &times, VRAKWorker *worker) noexcept
{
    uint8_t keyHash[16];
    keyHashOfGuid(keyHash, guid);
    ConversionArgument argument = {converter, data};
    const bool withData = kind == PRES_PS_READER_SAMPLE_WRITE;
    return PRESPsReader_addSample(reader, withData ? fillFromDiscoveryData : nullptr, withData ? &argument : nullptr,
                                  &origin.origin.writerGuid, keyHash, KEY_HASH_LENGTH, origin.source, kind,
                                  &times.reception, &times.now, worker);
}

VRAKCursor *openManagerTable(DISCPluginManager *manager, DISCPluginManagerCursor which, const char *table,
                             const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    VRAKCursorPerWorker *perWorker = DISCPluginManager_getCursor(manager, which);
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    if (!VRAKCursor_lockTable(cursor, nullptr)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

void dropCookieEntry(DISCPluginManager *manager, DISCCookieAssertedEntity *entry) noexcept
{
    if (entry == nullptr) return;
    VRAKInlineList *list = VRAKInlineListNode_getList(&entry->node);
    if (list != nullptr) VRAKInlineList_removeNodeEA(list, &entry->node);
    VRAKFastBufferPool_returnBuffer(manager->_cookieAssertedEntitiesPool, entry);
    (void)VRAKFastBufferPool_trimExcessAfterRemoval(manager->_cookieAssertedEntitiesPool);
}

bool isRemoteParticipantKnown(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix,
                              VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (participant == nullptr || participant->remoteParticipantCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    const bool known = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) != 0;
    VRAKCursor_finish(cursor);
    return known;
}

} // namespace zeph::disc::detail
