/* The assertion side of the endpoint discovery services: a remote writer
 * or reader reported by an endpoint discovery plug-in enters the service,
 * the manager's table and, when given, the plug-in's cookie; then the
 * application's builtin reader sees it. Also the cookie and user-data
 * services of the endpoint plug-ins.
 *
 * Records: DISC_RemoteWriters / DISC_RemoteReaders, key the endpoint GUID,
 * read-write area DISCRemoteEndpointRW (version from the manager's shared
 * counter, which plug-ins assert it). Everything runs on the caller's
 * thread inside the manager's table area, taken by locking the table
 * through the worker's cursor; the service, the participant and the
 * builtin reader are entered under it.
 *
 * An assertion either completes or leaves what it found: the service
 * takes the endpoint first (so an endpoint the service ignores leaves no
 * record), then the record is asserted and the cookie entry added; when
 * either fails, the record goes back to what it was (a new one is
 * removed) and an endpoint new to discovery is taken out of the service
 * again.
 */
#include <string.h>

#include "disc/pluggable/DiscoveryServiceLogTemplates.h"
#include "disc/pluggable/DiscoveryServiceSupport_impl.h"
#include "disc/pluggable/EndpointDiscoveryServices.h"
#include "disc/pluggable/EndpointDiscoveryServices_impl.h"
#include "disc/pluggable/PluginManager_impl.h"
#include "disc/pluggable/RemoteEndpointDescription_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "vrak/table/Cursor.h"

namespace zeph::disc::detail {

const EndpointTable REMOTE_WRITER_TABLE = {DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, DISC_REMOTE_WRITERS_TABLE_NAME,
                                           DISC_ENDPOINT_KIND_WRITER, DISC_ENTITY_KIND_WRITER};
const EndpointTable REMOTE_READER_TABLE = {DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, DISC_REMOTE_READERS_TABLE_NAME,
                                           DISC_ENDPOINT_KIND_READER, DISC_ENTITY_KIND_READER};

namespace {

/* One assertion: what it was given. */
struct EndpointAssertion {
    DISCEndpointDiscoveryPlugin *plugin;
    DISCPluginManager *manager;
    int32_t *reason;
    const EndpointTable *table;
    const MIGRtpsGuid *participantGuid; /* the sample's participant key */
    const MIGRtpsGuid *guid;            /* the endpoint, the sample's key */
    const void *sample;                 /* for the builtin reader's converter */
    const DISCBuiltinEndpointParameter *parameter;
    const void *description; /* the service's remote writer or reader parameter */
    const DISCSampleOrigin *origin;
    const DISCCookieHandle *cookie;
    VRAKWorker *worker;
    const char *method;
};

/* How a check before the assertion ends. */
enum class Check { PROCEED, IGNORED, REFUSED };

Check checkOwnEntity(const EndpointAssertion &a) noexcept
{
    if (!samePrefix(*a.participantGuid, a.manager->_property.participantGuidPrefix) &&
        !samePrefix(*a.guid, a.manager->_property.participantGuidPrefix)) {
        return Check::PROCEED;
    }
    DISC_SERVICE_INPUT_LOG(ORX_LOG_BIT_WARNING, a.method, DISC_LOG_PLUGGABLE_ASSERTING_OWN_ENTITY_s,
                           guidText(*a.guid).text);
    *a.reason = DISC_ENDPOINT_ASSERT_REASON_OWN_ENTITY;
    return Check::REFUSED;
}

/* A participant announces only its own endpoints: the endpoint's GUID, its
 * participant key and the writer that sent the sample share one prefix. */
Check checkAnnouncer(const EndpointAssertion &a) noexcept
{
    const bool keysAgree = samePrefix(*a.participantGuid, *a.guid);
    const bool originAgrees = a.origin == nullptr || samePrefix(a.origin->writerGuid, *a.guid);
    if (keysAgree && originAgrees) return Check::PROCEED;
    const MIGRtpsGuid &announcer = a.origin != nullptr && !originAgrees ? a.origin->writerGuid : *a.participantGuid;
    DISC_SERVICE_INPUT_LOG(ORX_LOG_BIT_WARNING, a.method, DISC_LOG_PLUGGABLE_ENDPOINT_ORIGIN_MISMATCH_ss,
                           guidText(*a.guid).text, guidText(announcer).text);
    return Check::IGNORED;
}

Check checkParticipantKnown(const EndpointAssertion &a) noexcept
{
    const MIGRtpsGuidPrefix prefix = {a.participantGuid->hostId, a.participantGuid->appId,
                                      a.participantGuid->instanceId};
    if (isRemoteParticipantKnown(a.manager->_participant, prefix, a.worker)) return Check::PROCEED;
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, a.method, DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_OF_ENDPOINT_NOT_ASSERTED_s,
                     guidText(*a.participantGuid).text);
    return Check::IGNORED;
}

/* With received-discovery protection, a user endpoint of a topic whose
 * discovery is protected must come from a secure announcer. */
Check checkDiscoveryProtection(const EndpointAssertion &a) noexcept
{
    if (!a.manager->_receivedDiscoveryProtectionEnabled) return Check::PROCEED;
    if (a.origin != nullptr && isSecureBuiltinWriter(a.origin->writerGuid.objectId)) return Check::PROCEED;
    uint8_t attributes[PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE] = {0, 0, 0, 0};
    if (!PRESParticipant_getTopicSecAttributes(a.manager->_participant, attributes, a.parameter->topic,
                                               &a.parameter->topicAliasNames, a.worker)) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, a.method, ORX_LOG_GET_FAILURE_s, "endpoint security attributes");
        return Check::IGNORED;
    }
    if (attributes[PRES_TOPIC_SECURITY_ATTRIBUTE_DISCOVERY_PROTECTED] == 0) return Check::PROCEED;
    const MIGRtpsGuidPrefix &local = a.manager->_property.participantGuidPrefix;
    DISC_SERVICE_INPUT_LOG(ORX_LOG_BIT_WARNING, a.method, DISC_LOG_PLUGGABLE_UNEXPECTED_NON_SECURE_DISCOVERY_xxxxxxxs,
                           local.hostId, local.appId, local.instanceId, a.guid->hostId, a.guid->appId,
                           a.guid->instanceId, a.guid->objectId,
                           a.parameter->topic != nullptr ? a.parameter->topic : "");
    return Check::IGNORED;
}

/* The checks in order; the first that does not proceed decides. */
Check checkBeforeAssertion(const EndpointAssertion &a) noexcept
{
    Check (*const checks[])(const EndpointAssertion &) = {checkOwnEntity, checkAnnouncer, checkParticipantKnown,
                                                          checkDiscoveryProtection};
    for (auto check : checks) {
        const Check verdict = check(a);
        if (verdict != Check::PROCEED) return verdict;
    }
    return Check::PROCEED;
}

/* The service takes the endpoint: 1, *heldBack when the service's type
 * resolution shows the endpoint's builtin sample; ignored by the service,
 * or refused for its limits (the service logged that, rate-limited, and
 * *reason tells): *ignored and 1; 0 (logged) on failure. */
int32_t assertInService(const EndpointAssertion &a, bool *ignored, bool *heldBack) noexcept
{
    PRESReturnCode_t serviceReason = PRES_RETURN_ERROR;
    int32_t held = 0;
    *ignored = false;
    *heldBack = false;
    if (PRESParticipant_assertDiscoveredRemoteEndpoint(a.manager->_participant, &serviceReason, &held, a.guid,
                                                       a.description, a.worker)) {
        *heldBack = held != 0;
        return 1;
    }
    if (serviceReason == PRES_RETURN_IGNORED) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, a.method, DISC_LOG_PLUGGABLE_IGNORED_BY_USER_s, guidText(*a.guid).text);
        *ignored = true;
        return 1;
    }
    if (serviceReason == PRES_RETURN_OUT_OF_RESOURCES) {
        *a.reason = DISC_ENDPOINT_ASSERT_REASON_REFUSED_BY_LIMIT;
        *ignored = true;
        return 1;
    }
    DISC_SERVICE_INPUT_LOG(ORX_LOG_BIT_ERROR, a.method, DISC_LOG_PLUGGABLE_ASSERT_REMOTE_ENDPOINT_ERROR_s,
                           guidText(*a.guid).text);
    return 0;
}

/* Takes an endpoint that was new to discovery out of the service again. */
void withdrawFromService(const EndpointAssertion &a) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_ERROR;
    (void)PRESParticipant_removeRemoteEndpoint(a.manager->_participant, &ignored, a.guid, a.worker);
}

/* The record as this assertion leaves it, computed from what was there. */
DISCRemoteEndpointRW assertedRecord(const EndpointAssertion &a, const DISCRemoteEndpointRW &before,
                                    bool existed) noexcept
{
    DISCRemoteEndpointRW after = before;
    const int32_t index = a.plugin->base._index;
    if (existed) {
        after.version += 1;
    } else {
        memset(&after, 0, sizeof(after));
        after.version = DISCPluginManager_nextVersion(a.manager);
    }
    if (!after.assertedByEdp[index]) {
        after.assertedByEdp[index] = 1;
        after.assertingEdpCount += 1;
    }
    return after;
}

void logAsserted(const EndpointAssertion &a, bool existed) noexcept
{
    const MIGRtpsGuid &g = *a.guid;
    const char *role = DISCEntityKind_name(DISCEntityKind_ofObjectId(g.objectId));
    if (existed) {
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, a.method, ORX_LOG_MODIFY_TEMPLATE,
                               "Discovered remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", role, g.hostId, g.appId,
                               g.instanceId, g.objectId);
    } else {
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_REMOTE, a.method, ORX_LOG_DISCOVERY_TEMPLATE,
                               "New remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", role, g.hostId, g.appId,
                               g.instanceId, g.objectId);
    }
}

/* The record and the cookie entry, with the table locked; on failure both
 * are as they were. *existed: the record was there before. */
int32_t assertRecord(const EndpointAssertion &a, VRAKCursor *cursor, bool existed) noexcept
{
    int32_t already = 0;
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    auto *rw = static_cast<DISCRemoteEndpointRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, &already, &reference, a.guid, &none, a.manager->_tableEa));
    if (rw == nullptr) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, a.method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "remote endpoints");
        return 0;
    }
    const DISCRemoteEndpointRW after = assertedRecord(a, *rw, existed);
    /* A plug-in's cookie lists the endpoint once: when the plug-in starts
     * asserting it. */
    const bool newForPlugin = !existed || !rw->assertedByEdp[a.plugin->base._index];
    if (a.cookie != nullptr && newForPlugin) {
        int32_t cookieReason = 1;
        if (!DISCPluginManager_addToCookie(
                a.manager, &cookieReason, nullptr,
                DISCPluginManager_getCursor(a.manager, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE), &a.plugin->base,
                a.cookie, a.table->kind, &reference, a.worker)) {
            DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, a.method, DISC_LOG_PLUGGABLE_ASSERT_WITH_COOKIE_ERROR_s,
                             guidText(*a.guid).text);
            if (!existed) (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
            VRAKCursor_finishReadWriteArea(cursor);
            return 0;
        }
    }
    *rw = after;
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* Shows the endpoint to the application, unless the service held its
 * sample back until the type resolves (the resolution shows it then,
 * through the type-resolved slot). The service decided that with the
 * endpoint's row, in its own area: asking here whether the type is
 * resolved could see the type resolve after the service's take and show
 * the endpoint a second time. A failure is logged only. */
void addSampleForApplication(const EndpointAssertion &a, bool heldBack) noexcept
{
    DISCBuiltinTopicConverter converter = nullptr;
    PRESPsReader *reader = DISCPluginManager_builtinTopicReader(a.manager, a.table->kind, &converter);
    if (heldBack || !builtinReaderUsable(reader) || DISCEntityKind_isBuiltinObjectId(a.guid->objectId)) return;
    const DiscoveryTimes times = readDiscoveryTimes(a.manager->_facade);
    PreparedOrigin origin;
    prepareOrigin(&origin, a.origin, times);
    if (!addBuiltinReaderSample(reader, converter, a.sample, *a.guid, origin, PRES_PS_READER_SAMPLE_WRITE, times,
                                a.worker)) {
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, a.method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                               "sample to built in reader");
    }
}

/* The assertion after its checks, with the endpoint table locked. */
int32_t assertWithTable(const EndpointAssertion &a, VRAKCursor *cursor) noexcept
{
    const bool existed = VRAKCursor_gotoKeyEqual(cursor, nullptr, a.guid) != 0;
    DISC_SERVICE_LOG(ORX_LOG_BIT_REMOTE, a.method, DISC_LOG_PLUGGABLE_ENDPOINT_VAR_RECEIVED_s, guidText(*a.guid).text);
    bool ignored = false;
    bool heldBack = false;
    if (!assertInService(a, &ignored, &heldBack)) return 0;
    if (ignored) return 1;
    if (!assertRecord(a, cursor, existed)) {
        if (!existed) withdrawFromService(a);
        return 0;
    }
    logAsserted(a, existed);
    addSampleForApplication(a, heldBack);
    return 1;
}

int32_t assertRemoteEndpoint(const EndpointAssertion &a) noexcept
{
    int32_t localReason = 1;
    int32_t *reason = a.reason != nullptr ? a.reason : &localReason;
    *reason = 1;
    EndpointAssertion ctx = a;
    ctx.reason = reason;
    if (DISCEntityKind_ofObjectId(a.guid->objectId) != a.table->role) {
        DISC_SERVICE_INPUT_PARAM_LOG(ORX_LOG_BIT_WARNING, a.method, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                     a.table->role == DISC_ENTITY_KIND_WRITER
                                         ? "RTPS objectId %x does not correspond to a writer."
                                         : "RTPS objectId %x does not correspond to a reader.",
                                     a.guid->objectId);
        return 0;
    }
    if (a.cookie != nullptr && a.cookie->_plugin != &a.plugin->base) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, a.method, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "cookieHandle->_plugin");
        return 0;
    }
    const Check verdict = checkBeforeAssertion(ctx);
    if (verdict != Check::PROCEED) return verdict == Check::IGNORED ? 1 : 0;
    VRAKCursor *cursor = openManagerTable(a.manager, a.table->cursor, a.table->name, a.method, a.worker);
    if (cursor == nullptr) return 0;
    const int32_t ok = assertWithTable(ctx, cursor);
    VRAKCursor_finish(cursor);
    return ok;
}

/* A description the service could not take is refused before anything
 * changes. */
int32_t refuseDescription(const EndpointAssertion &a, const char *what) noexcept
{
    DISC_SERVICE_INPUT_LOG(ORX_LOG_BIT_WARNING, a.method, DISC_LOG_PLUGGABLE_ENDPOINT_DESCRIPTION_REFUSED_ss,
                           guidText(*a.guid).text, what);
    return 0;
}

/* Builds the service's description of the sample's endpoint, then
 * asserts it. */
template <typename Sample, typename Description>
int32_t assertFromSample(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, const EndpointTable &table,
                         const Sample *data, Description *description,
                         const char *(*build)(Description *, const Sample *, const DISCSampleOrigin *),
                         const DISCSampleOrigin *origin, const DISCCookieHandle *cookie, const char *method,
                         VRAKWorker *worker) noexcept
{
    if (reason != nullptr) *reason = 1;
    EndpointAssertion a = {plugin,
                           plugin->base._manager,
                           reason,
                           &table,
                           &data->participantGuid,
                           &data->guid,
                           data,
                           nullptr,
                           &description->parameter,
                           origin,
                           cookie,
                           worker,
                           method};
    const char *refused = build(description, data, origin);
    if (refused != nullptr) return refuseDescription(a, refused);
    a.parameter = &data->parameter->common;
    return assertRemoteEndpoint(a);
}

/* The discovery parameter of the builtin sample (publication or
 * subscription data share their leading members). */
template <typename Sample>
void *sampleParameter(void *sample) noexcept
{
    return static_cast<Sample *>(sample)->parameter;
}

template <typename Sample>
void setSampleKeys(void *sample, const MIGRtpsGuid &guid) noexcept
{
    auto *s = static_cast<Sample *>(sample);
    s->participantGuid = {guid.hostId, guid.appId, guid.instanceId, PARTICIPANT_ENTITY_OBJECT_ID};
    s->guid = guid;
}

} // namespace

} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

int32_t DISCEndpointDiscoveryPlugin_showsRemoteEndpoint(const struct DISCEndpointDiscoveryPlugin *plugin,
                                                        const struct MIGRtpsGuid *guid) noexcept
{
    const DISCEntityKind role = DISCEntityKind_ofObjectId(guid->objectId);
    if (role == DISC_ENTITY_KIND_OTHER || DISCEntityKind_isBuiltinObjectId(guid->objectId)) return 0;
    const int32_t kind = role == DISC_ENTITY_KIND_WRITER ? DISC_ENDPOINT_KIND_WRITER : DISC_ENDPOINT_KIND_READER;
    return builtinReaderUsable(DISCPluginManager_builtinTopicReader(plugin->base._manager, kind, nullptr)) ? 1 : 0;
}

int32_t DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader(struct DISCEndpointDiscoveryPlugin *plugin,
                                                                             void *sample,
                                                                             const struct MIGRtpsGuid *guid,
                                                                             const struct DISCSampleOrigin *origin,
                                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader";
    DISCPluginManager *m = plugin->base._manager;
    const DISCEntityKind role = DISCEntityKind_ofObjectId(guid->objectId);
    if (role == DISC_ENTITY_KIND_OTHER) {
        DISC_SERVICE_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "guid");
        return 0;
    }
    const bool writer = role == DISC_ENTITY_KIND_WRITER;
    void *parameter = writer ? sampleParameter<DISCBuiltinTopicPublicationData>(sample)
                             : sampleParameter<DISCBuiltinTopicSubscriptionData>(sample);
    if (parameter == nullptr ||
        !PRESParticipant_getRemoteEndpointParameter(m->_participant, parameter, nullptr, guid, worker)) {
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, "DISCBuiltinTopicEndpointData_populateFromRemoteEndpoint",
                               ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "remote endpoint parameter (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)", guid->hostId,
                               guid->appId, guid->instanceId, guid->objectId);
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "remote endpoint sample 0x%08X,0x%08X,0x%08X:0x%08X", guid->hostId, guid->appId,
                               guid->instanceId, guid->objectId);
        return 0;
    }
    if (writer) {
        setSampleKeys<DISCBuiltinTopicPublicationData>(sample, *guid);
    } else {
        setSampleKeys<DISCBuiltinTopicSubscriptionData>(sample, *guid);
    }
    if (!DISCEndpointDiscoveryPlugin_showsRemoteEndpoint(plugin, guid)) return 1;
    const int32_t kind = writer ? DISC_ENDPOINT_KIND_WRITER : DISC_ENDPOINT_KIND_READER;
    DISCBuiltinTopicConverter converter = nullptr;
    PRESPsReader *reader = DISCPluginManager_builtinTopicReader(m, kind, &converter);
    if (!builtinReaderUsable(reader)) return 1; /* withdrawn since the test above */
    const DiscoveryTimes times = readDiscoveryTimes(m->_facade);
    PreparedOrigin prepared;
    prepareOrigin(&prepared, origin, times);
    if (!addBuiltinReaderSample(reader, converter, sample, *guid, prepared, PRES_PS_READER_SAMPLE_WRITE, times,
                                worker)) {
        DISC_SERVICE_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                               "sample to builtin reader");
        return 0;
    }
    return 1;
}

int32_t DISCEndpointDiscoveryPlugin_assertRemoteWriter(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                       const struct DISCBuiltinTopicPublicationData *data,
                                                       const struct DISCSampleOrigin *origin,
                                                       const struct DISCCookieHandle *cookie,
                                                       struct VRAKWorker *worker) noexcept
{
    RemoteWriterDescription description;
    return assertFromSample(plugin, reason, REMOTE_WRITER_TABLE, data, &description, buildRemoteWriterDescription,
                            origin, cookie, "DISCEndpointDiscoveryPlugin_assertRemoteWriter", worker);
}

int32_t DISCEndpointDiscoveryPlugin_assertRemoteReader(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                       const struct DISCBuiltinTopicSubscriptionData *data,
                                                       const struct DISCSampleOrigin *origin,
                                                       const struct DISCCookieHandle *cookie,
                                                       struct VRAKWorker *worker) noexcept
{
    RemoteReaderDescription description;
    return assertFromSample(plugin, reason, REMOTE_READER_TABLE, data, &description, buildRemoteReaderDescription,
                            origin, cookie, "DISCEndpointDiscoveryPlugin_assertRemoteReader", worker);
}

int32_t DISCEndpointDiscoveryPlugin_assertCookie(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                 struct DISCCookieHandle *cookie, const void *value,
                                                 struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_assertCookie(m, reason, cookie,
                                          DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE),
                                          &plugin->base, value, worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeCookie(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                 const struct DISCCookieHandle *cookie,
                                                 struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_removeCookie(m, reason,
                                          DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE),
                                          &plugin->base, cookie, worker);
}

int32_t DISCEndpointDiscoveryPlugin_removeCookieByValue(struct DISCEndpointDiscoveryPlugin *plugin, int32_t *reason,
                                                        const void *value, struct VRAKWorker *worker) noexcept
{
    DISCPluginManager *m = plugin->base._manager;
    return DISCPluginManager_removeCookieByValue(
        m, reason, DISCPluginManager_getCursor(m, DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE), &plugin->base, value, worker);
}

void *DISCEndpointDiscoveryPlugin_getUserData(const struct DISCEndpointDiscoveryPlugin *plugin) noexcept
{
    return plugin->base._userData;
}
