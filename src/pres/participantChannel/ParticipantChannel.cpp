/* The common part of the participant channels; see ParticipantChannel.h. */
#include "pres/participantChannel/ParticipantChannel.h"

#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"

namespace {

using zeph::pres::detail::SecurityStepCategory;

// The bare comma before __VA_ARGS__ means a call must pass at least one argument after the
// template. That first argument is itself a printf format, so plain texts go in as "%s" plus the
// text, and failure strings with placeholders must match the arguments that follow them.
#define PC_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                       \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, (WORKER), (METHOD), (TMPL), __VA_ARGS__)

// Reads the service through the group's operations table. The cast assumes that group really
// points at a PRESParticipantServiceGroup, since nothing is checked but null. A null group or a
// null table gives null, which callers treat as a failure.
PRESPsService *pcServiceOf(void *group) noexcept
{
    if (group == nullptr) return nullptr;
    const PRESParticipantServiceOperations *ops = static_cast<const PRESParticipantServiceGroup *>(group)->service;
    return ops == nullptr ? nullptr : static_cast<PRESPsService *>(ops->service);
}

// The failure argument is a format that takes two strings, the topic name and then the type name.
// The result may be null; the caller stores it in the channel and must test it before going on.
PRESTopic *pcCreateTopic(PRESParticipantChannel *c, const char *name, const char *failure, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESTopic *topic =
        PRESParticipant_createTopic(c->participant, &reason, nullptr, name, c->typeName, PRES_TOPIC_OBJECT_KIND_BUILTIN,
                                    nullptr, nullptr, PRES_PARTICIPANT_CHANNEL_STATUS_MASK, worker);
    if (topic == nullptr) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_initialize", ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
               failure, name, c->typeName);
    }
    return topic;
}

// Returns an untyped pointer because reader and writer groups both come from here. The caller
// casts by the kind it passed, so kind, area and cast must agree; a mismatch would not be caught
// by the compiler.
void *pcCreateGroup(PRESParticipantChannel *c, uint32_t kind, VRAKExclusiveArea *area, const char *failure,
                    VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* The channel's groups have no listener: data-on-readers enabled on
     * them would mark the readers' data pending at the group and keep it
     * from the channel readers' own data-available listeners. */
    const uint32_t mask = PRES_PARTICIPANT_CHANNEL_STATUS_MASK & ~PRES_PARTICIPANT_CHANNEL_DATA_ON_READERS;
    void *group =
        PRESParticipant_createGroup(c->participant, &reason, nullptr, kind, nullptr, nullptr, mask, area, worker);
    if (group == nullptr) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_initialize", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
               failure);
    }
    return group;
}

// The result is false on each call, so a caller can log and leave in one return statement. It
// frees nothing: what was built so far stays in the channel for PRESParticipantChannel_finalize.
bool pcAllocFailed(const char *structName, size_t size, VRAKWorker *worker) noexcept
{
    PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_initialize", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
           "'%s' with size %lu", structName, (unsigned long)size);
    return false;
}

// Same contract as pcAllocFailed: log, return false, release nothing.
bool pcInitFailed(const char *what, VRAKWorker *worker) noexcept
{
    PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_initialize", ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
           what);
    return false;
}

/* Allocates and initialises one reader and one writer record (step of
 * one security variant). */
bool pcCreateEndpoints(PRESParticipantChannel *c, bool secure, const PRESPsReaderListener *listener, void *owner,
                       VRAKWorker *worker) noexcept
{
    // These point at the channel's own slots instead of locals, so a record is reachable from the
    // channel as soon as it is allocated. If a later step fails, PRESParticipantChannel_finalize
    // finds the half-built record there and releases it.
    PRESParticipantChannelReader **reader = secure ? &c->secureReader : &c->nonSecureReader;
    PRESParticipantChannelWriter **writer = secure ? &c->secureWriter : &c->nonSecureWriter;
    PRESParticipantChannelReaderInitializer initReader =
        secure ? c->initializeSecureReader : c->initializeNonSecureReader;
    PRESParticipantChannelWriterInitializer initWriter =
        secure ? c->initializeSecureWriter : c->initializeNonSecureWriter;
    *reader = static_cast<PRESParticipantChannelReader *>(calloc(1, sizeof(PRESParticipantChannelReader)));
    // calloc leaves the record's endpoint pointer null. That null tells pcDestroyEndpoint that no
    // endpoint has to be destroyed if the initialiser fails before it creates one.
    if (*reader == nullptr)
        return pcAllocFailed("struct PRESParticipantChannelReader", sizeof(PRESParticipantChannelReader), worker);
    (*reader)->channel = c;
    // The back pointer to the channel is set before the initialiser runs, so the initialiser can
    // use it. A missing initialiser counts as a failure, not as an endpoint to leave out; the
    // enabled flags in the property do that.
    if (initReader == nullptr || !initReader(*reader, owner, c, listener, worker))
        return pcInitFailed(secure ? "secure participant reader" : "participant reader", worker);
    *writer = static_cast<PRESParticipantChannelWriter *>(calloc(1, sizeof(PRESParticipantChannelWriter)));
    // A failure from here on leaves the finished reader in its slot; it is taken down with the
    // rest of the channel.
    if (*writer == nullptr)
        return pcAllocFailed("struct PRESParticipantChannelWriter", sizeof(PRESParticipantChannelWriter), worker);
    (*writer)->channel = c;
    if (initWriter == nullptr || !initWriter(*writer, owner, c, worker))
        return pcInitFailed(secure ? "secure participant writer" : "participant writer", worker);
    return true;
}

// Builds in dependency order: topics, groups, then endpoints, because
// PRESParticipantChannel_createEndpoint looks up the topic and the group in the channel. It undoes
// nothing on failure. PRESParticipantChannel_initialize does that, relying on unset pointers still
// being null.
bool pcCreateEntities(PRESParticipantChannel *c, VRAKExclusiveArea *readerGroupArea, VRAKExclusiveArea *writerGroupArea,
                      const PRESPsReaderListener *listener, void *owner, VRAKWorker *worker) noexcept
{
    const PRESParticipantChannelProperty *p = c->property;
    // A disabled variant leaves its topic and both of its records null. The enable, write, dispose
    // and finalize paths take those nulls as nothing to do and report success.
    if (p->nonSecureEnabled) {
        c->topic = pcCreateTopic(c, c->topicName, "topic %s with type %s for participant channel", worker);
        if (c->topic == nullptr) return false;
    }
    if (p->secureEnabled) {
        // Lives until the end of this block, so it spans the creation and check of the secure
        // topic but not the group creation below.
        SecurityStepCategory security(worker);
        c->secureTopic =
            pcCreateTopic(c, c->secureTopicName, "secure topic %s with type %s for participant config channel", worker);
        if (c->secureTopic == nullptr) return false;
    }
    // Both groups are made whichever variants are enabled; the secure and the non-secure endpoints
    // share them.
    c->readerGroup = static_cast<PRESPsReaderGroup *>(pcCreateGroup(
        c, PRES_PARTICIPANT_CHANNEL_READER_GROUP_KIND, readerGroupArea, "participant config reader group", worker));
    if (c->readerGroup == nullptr) return false;
    c->writerGroup = static_cast<PRESPsWriterGroup *>(pcCreateGroup(
        c, PRES_PARTICIPANT_CHANNEL_WRITER_GROUP_KIND, writerGroupArea, "participant config writer group", worker));
    if (c->writerGroup == nullptr) return false;
    if (p->nonSecureEnabled && !pcCreateEndpoints(c, false, listener, owner, worker)) return false;
    if (p->secureEnabled) {
        SecurityStepCategory security(worker);
        if (!pcCreateEndpoints(c, true, listener, owner, worker)) return false;
    }
    return true;
}

/* Destroys the endpoint of one record (if any) and frees the record. */
void pcDestroyEndpoint(PRESParticipantChannel *c, void *group, void **record, void **endpoint, const char *failure,
                       uint32_t oid, VRAKWorker *worker) noexcept
{
    // This test must come before any use of endpoint, because PRESParticipantChannel_finalize
    // passes a null endpoint when there is no record.
    if (*record == nullptr) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // A record without an endpoint skips the destroy call and is just freed. A failed destroy is
    // logged but not returned; the caller goes on to the next record and then to the group.
    if (*endpoint != nullptr &&
        !PRESParticipant_destroyLocalEndpoint(c->participant, &reason, nullptr, group, *endpoint, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_finalize", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, failure,
               oid);
    }
    free(*record);
    *record = nullptr;
}

// The slot is cleared only on success, so after a failure the channel still holds the group and a
// later PRESParticipantChannel_finalize tries it again.
bool pcDestroyGroup(PRESParticipantChannel *c, void **group, const char *failure, VRAKWorker *worker) noexcept
{
    if (*group == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyGroup(c->participant, &reason, *group, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_finalize", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
               failure);
        return false;
    }
    *group = nullptr;
    return true;
}

// Works like pcDestroyGroup: a null slot counts as done, and a slot that could not be destroyed
// keeps its pointer for another attempt. Here failure is a format that takes the topic name.
bool pcDestroyTopic(PRESParticipantChannel *c, PRESTopic **topic, const char *failure, const char *name,
                    VRAKWorker *worker) noexcept
{
    if (*topic == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t destroyed = 0;
    if (!PRESParticipant_destroyTopic(c->participant, &reason, &destroyed, *topic, worker)) {
        // The name pointer comes from the creator of the channel and may be null, which must not
        // reach a %s.
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_finalize", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, failure,
               name != nullptr ? name : "");
        return false;
    }
    *topic = nullptr;
    return true;
}

// Returns false on each call, so callers can log and fail in one statement. The format must take
// exactly one string, the name.
bool pcEnableFailed(const char *method, const char *format, const char *name, VRAKWorker *worker) noexcept
{
    PC_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, format, name);
    return false;
}

// A null topic belongs to a disabled variant and counts as enabled. So does one already in the
// enabled state, which lets PRESParticipantChannel_enable be called again after it stopped part
// way.
bool pcEnableTopic(PRESTopic *topic, const char *format, const char *name, VRAKWorker *worker) noexcept
{
    if (topic == nullptr || topic->state == PRES_TOPIC_STATE_ENABLED) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESTopic_enable(topic, &reason, worker)) return true;
    return pcEnableFailed("PRESParticipantChannel_enable", format, name, worker);
}

// Unlike a topic, a null group is a failure here: pcServiceOf returns null for it and the enable
// call is skipped. Both groups exist after a successful PRESParticipantChannel_initialize.
bool pcEnableGroup(void *group, const char *failure, VRAKWorker *worker) noexcept
{
    PRESPsService *service = pcServiceOf(group);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (service != nullptr && PRESPsService_enableGroup(service, &reason, group, worker)) return true;
    return pcEnableFailed("PRESParticipantChannel_enable", "%s", failure, worker);
}

/* Removes one remote endpoint; a missing one counts as removed. */
bool pcRemoveRemote(PRESParticipantChannel *c, const MIGRtpsGuidPrefix *prefix, uint32_t oid, const char *method,
                    const char *failure, VRAKWorker *worker) noexcept
{
    // The remote endpoint's GUID is the three prefix words of the remote participant plus the
    // object id. The peer is thus expected to use the same object ids as this channel's property.
    const MIGRtpsGuid guid = {prefix->hostId, prefix->appId, prefix->instanceId, oid};
    // Starts as an error, not as OK, so that a failing call which leaves the reason alone is not
    // mistaken for the not-found case accepted below.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESParticipant_removeRemoteEndpoint(c->participant, &reason, &guid, worker) ||
        reason == PRES_RETURN_NOT_FOUND) {
        return true;
    }
    PC_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, failure, guid.hostId, guid.appId,
           guid.instanceId, guid.objectId);
    return false;
}

// The secure id is compared first, so it wins if both ids in the property are equal. With the
// announcement ids, 0xFF0101C7 gives secureReader, 0x000100C7 gives nonSecureReader, and a writer
// id such as 0x000100C2 gives null. The returned record may itself be null when that variant is
// disabled.
PRESParticipantChannelReader *pcReaderOf(const PRESParticipantChannel *c, uint32_t readerOid) noexcept
{
    if (readerOid == c->property->secureReaderOid) return c->secureReader;
    if (readerOid == c->property->nonSecureReaderOid) return c->nonSecureReader;
    return nullptr;
}

bool pcWriteOne(PRESParticipantChannelWriter *w, VRAKSequenceNumber *sn, void *sample, const char *failure,
                VRAKWorker *worker) noexcept
{
    // A variant without a writer counts as written, so callers of PRESParticipantChannel_write may
    // ask for both variants without knowing which exist.
    if (w == nullptr || w->writer == nullptr) return true;
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    // Points at the handle that PRESParticipantChannelWriter_enable filled in by registering the
    // instance. Before that the record holds only the zeros from calloc, so the writer has to be
    // enabled before its first write.
    params.instanceHandle = &w->instanceHandle;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsWriter_writeInternal(w->writer, sn, &reason, nullptr, nullptr, sample, &params, worker)) return true;
    PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_write", ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", failure);
    return false;
}

bool pcDisposeOne(PRESParticipantChannelWriter *w, const char *failure, VRAKWorker *worker) noexcept
{
    // Besides a missing writer, one that is not in the enabled state is skipped as a success: its
    // instance may never have been registered, so there may be nothing to dispose.
    if (w == nullptr || w->writer == nullptr || w->writer->state != PRES_PS_ENTITY_STATE_ENABLED) return true;
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    params.instanceHandle = &w->instanceHandle;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // No sample is passed; the registered handle in params names the instance to dispose.
    if (PRESPsWriter_disposeInternal(w->writer, &reason, nullptr, nullptr, nullptr, &params, worker)) return true;
    PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_dispose", ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", failure);
    return false;
}

} // namespace

int32_t PRESParticipantChannel_initialize(struct PRESParticipantChannel *channel, struct PRESParticipant *participant,
                                          struct VRAKExclusiveArea *readerGroupArea,
                                          struct VRAKExclusiveArea *writerGroupArea,
                                          struct PRESParticipantChannelProperty *property,
                                          const struct PRESPropertyQosPolicy *endpointPropertyPolicy,
                                          const char *topicName, const char *secureTopicName, const char *typeName,
                                          const struct PRESPsReaderListener *readerListener, void *owner,
                                          struct VRAKWorker *worker) noexcept
{
    // Clearing the whole record first is what makes the clean-up below possible:
    // PRESParticipantChannel_finalize tells built parts from unbuilt ones by their null pointers.
    // It also means that a channel still in use must not be initialised again, as its pointers
    // would be lost.
    memset(channel, 0, sizeof(*channel));
    channel->guid = participant->guid;
    // The channel's GUID is the participant's prefix with a fixed object id.
    // PRESParticipantChannelWriter_enable later uses this GUID as the key of the instance it
    // registers.
    channel->guid.objectId = PRES_PARTICIPANT_CHANNEL_PARTICIPANT_OID;
    channel->participant = participant;
    channel->facade = participant->facade;
    // The three names and the property are kept as pointers, not copied. They must stay valid
    // until PRESParticipantChannel_finalize is done, which still reads the object ids and the
    // names.
    channel->topicName = topicName;
    channel->secureTopicName = secureTopicName;
    channel->typeName = typeName;
    channel->property = property;
    // The initialisers must be in place before pcCreateEntities runs, because pcCreateEndpoints
    // calls them through the channel.
    channel->initializeNonSecureReader = property->initializeNonSecureReader;
    channel->initializeSecureReader = property->initializeSecureReader;
    channel->initializeNonSecureWriter = property->initializeNonSecureWriter;
    channel->initializeSecureWriter = property->initializeSecureWriter;
    // A plain structure assignment; with a null policy the member keeps the zeros from the memset
    // above.
    if (endpointPropertyPolicy != nullptr) channel->endpointPropertyPolicy = *endpointPropertyPolicy;
    if (pcCreateEntities(channel, readerGroupArea, writerGroupArea, readerListener, owner, worker)) return 1;
    // Whatever was built before the failure is released here, so the caller gets 0 and need not
    // call finalize itself. If the release fails as well, that is only logged.
    if (!PRESParticipantChannel_finalize(channel, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_initialize", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
               "Participant channel");
    }
    return 0;
}

int32_t PRESParticipantChannel_finalize(struct PRESParticipantChannel *channel, struct VRAKWorker *worker) noexcept
{
    // The flag goes down before anything is destroyed, so a thread asking
    // PRESParticipantChannel_isEnabled sees the channel as disabled early. This does not wait for
    // calls already under way; the caller must keep other users out.
    __atomic_store_n(&channel->enabled, 0, __ATOMIC_RELEASE);
    const PRESParticipantChannelProperty *p = channel->property;
    // Teardown runs against the order of creation: endpoints, then their group, then the topics
    // they refer to. A return of 0 leaves the remaining parts in place. Since finished parts have
    // null pointers, a second call passes over them and resumes at the part that failed.
    if (channel->writerGroup != nullptr) {
        PRESParticipantChannelWriter **records[2] = {&channel->nonSecureWriter, &channel->secureWriter};
        const char *failures[2] = {"nonsecure writer (OID: 0x%08X)", "secure writer (OID: 0x%08X)"};
        const uint32_t oids[2] = {p->nonSecureWriterOid, p->secureWriterOid};
        for (int i = 0; i < 2; ++i) {
            // Without a record there is no writer member to point at, so null is passed;
            // pcDestroyEndpoint returns on the null record before it looks at this pointer.
            void **endpoint = *records[i] == nullptr ? nullptr : reinterpret_cast<void **>(&(*records[i])->writer);
            pcDestroyEndpoint(channel, channel->writerGroup, reinterpret_cast<void **>(records[i]), endpoint,
                              failures[i], oids[i], worker);
        }
        if (!pcDestroyGroup(channel, reinterpret_cast<void **>(&channel->writerGroup),
                            "participant channel writer group", worker)) {
            return 0;
        }
    }
    // Endpoint records exist only inside an existing group, because the groups are created first.
    // A null group therefore means that no reader record is left to free.
    if (channel->readerGroup != nullptr) {
        PRESParticipantChannelReader **records[2] = {&channel->nonSecureReader, &channel->secureReader};
        const char *failures[2] = {"nonsecure reader (OID: 0x%08X)", "secure reader (OID: 0x%08X)"};
        const uint32_t oids[2] = {p->nonSecureReaderOid, p->secureReaderOid};
        for (int i = 0; i < 2; ++i) {
            void **endpoint = *records[i] == nullptr ? nullptr : reinterpret_cast<void **>(&(*records[i])->reader);
            pcDestroyEndpoint(channel, channel->readerGroup, reinterpret_cast<void **>(records[i]), endpoint,
                              failures[i], oids[i], worker);
        }
        if (!pcDestroyGroup(channel, reinterpret_cast<void **>(&channel->readerGroup),
                            "participant channel reader group", worker)) {
            return 0;
        }
    }
    // The topics come last, since the endpoints destroyed above were created on them.
    if (!pcDestroyTopic(channel, &channel->topic, "participant topic %s", channel->topicName, worker)) return 0;
    if (!pcDestroyTopic(channel, &channel->secureTopic, "participant secure topic %s", channel->secureTopicName,
                        worker)) {
        return 0;
    }
    return 1;
}

int32_t PRESParticipantChannel_enable(struct PRESParticipantChannel *channel, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantChannel_enable";
    // A repeated call succeeds without doing anything. After a failed call the flag is still 0, so
    // the next one walks through all steps again; whatever was enabled before the failure stays
    // enabled in between.
    if (channel->enabled) return 1;
    if (!pcEnableTopic(channel->topic, "participant topic %s", channel->topicName, worker)) return 0;
    if (!pcEnableTopic(channel->secureTopic, "secure participant topic %s", channel->secureTopicName, worker)) return 0;
    // Each group is enabled ahead of its own endpoints, and the writer side is finished before the
    // readers are enabled.
    if (!pcEnableGroup(channel->writerGroup, "participant writer group", worker)) return 0;
    // A null record means that the variant is disabled and is passed over. An enabled writer has
    // also registered its instance by the time this call returns.
    if (channel->nonSecureWriter != nullptr && !PRESParticipantChannelWriter_enable(channel->nonSecureWriter, worker))
        return pcEnableFailed(METHOD, "%s", "participant writer", worker) ? 1 : 0;
    if (channel->secureWriter != nullptr && !PRESParticipantChannelWriter_enable(channel->secureWriter, worker))
        return pcEnableFailed(METHOD, "%s", "secure participant writer", worker) ? 1 : 0;
    if (!pcEnableGroup(channel->readerGroup, "participant reader group", worker)) return 0;
    if (channel->nonSecureReader != nullptr && !PRESParticipantChannelReader_enable(channel->nonSecureReader, worker))
        return pcEnableFailed(METHOD, "%s", "participant reader", worker) ? 1 : 0;
    if (channel->secureReader != nullptr && !PRESParticipantChannelReader_enable(channel->secureReader, worker))
        return pcEnableFailed(METHOD, "%s", "secure participant reader", worker) ? 1 : 0;
    // Set only after all steps succeeded. The release store pairs with the acquire load in
    // PRESParticipantChannel_isEnabled, so a thread that reads 1 also sees what was written here
    // before, such as the instance handles.
    __atomic_store_n(&channel->enabled, 1, __ATOMIC_RELEASE);
    return 1;
}

int32_t PRESParticipantChannel_isEnabled(const struct PRESParticipantChannel *channel) noexcept
{
    return __atomic_load_n(&channel->enabled, __ATOMIC_ACQUIRE);
}

// Enables the endpoint first and then registers the single instance that pcWriteOne and
// pcDisposeOne refer to. If registration fails the result is 0, though the endpoint itself is
// already enabled.
int32_t PRESParticipantChannelWriter_enable(struct PRESParticipantChannelWriter *writer,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantChannelWriter_enable";
    PRESPsService *service = writer->writer == nullptr ? nullptr : writer->writer->service;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (service == nullptr || !PRESPsService_enableLocalEndpoint(service, &reason, writer->writer, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", "participant config writer");
        return 0;
    }
    /* The key sample is the channel's GUID, in network order as the
     * participant data's key is. */
    MIGRtpsGuid key = writer->channel->guid;
    if (!PRESPsWriter_registerInstance(writer->writer, &writer->instanceHandle, &key, nullptr, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s",
               "participant config writer");
        return 0;
    }
    static const uint8_t ZERO[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH] = {0};
    // Registration can report success and still deliver an unusable handle. A handle of kind 0 and
    // length 16 whose key hash is all zeros is rejected here, so that it is not used for later
    // writes.
    if (writer->instanceHandle.kind == 0 && writer->instanceHandle.length == 16 &&
        memcmp(writer->instanceHandle.keyHash, ZERO, sizeof(ZERO)) == 0) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s",
               "Received invalid instance handle when registering participant config writer.");
        return 0;
    }
    return 1;
}

// A record whose endpoint was never created has no service to ask, and fails in the same way as a
// refused enable.
int32_t PRESParticipantChannelReader_enable(struct PRESParticipantChannelReader *reader,
                                            struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reader->reader == nullptr ? nullptr : reader->reader->service;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (service != nullptr && PRESPsService_enableLocalEndpoint(service, &reason, reader->reader, worker)) return 1;
    PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannelReader_enable", ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
           "participant reader");
    return 0;
}

// The non-secure sample goes first, and if it fails the secure one is not attempted. Both writes
// get the same sequenceNumber pointer. The enabled flag is not checked here, so the caller must
// have enabled the channel.
int32_t PRESParticipantChannel_write(struct PRESParticipantChannel *channel, struct VRAKSequenceNumber *sequenceNumber,
                                     int32_t writeSecure, int32_t writeNonSecure, void *sample,
                                     struct VRAKWorker *worker) noexcept
{
    if (writeNonSecure && !pcWriteOne(channel->nonSecureWriter, sequenceNumber, sample, "participant sample", worker))
        return 0;
    if (writeSecure && !pcWriteOne(channel->secureWriter, sequenceNumber, sample, "secure participant sample", worker))
        return 0;
    return 1;
}

int32_t PRESParticipantChannel_dispose(struct PRESParticipantChannel *channel, struct VRAKWorker *worker) noexcept
{
    // A channel that was never enabled has announced nothing, so there is nothing to take back.
    if (!channel->enabled) return 1;
    // A failed dispose is remembered but does not stop the other writer or the removal of the
    // remote endpoints. The disposes come first, while the remote readers are still matched and
    // can receive them.
    int32_t ok = 1;
    if (!pcDisposeOne(channel->nonSecureWriter, "nonsecure participant dispose", worker)) ok = 0;
    if (!pcDisposeOne(channel->secureWriter, "secure participant dispose", worker)) ok = 0;
    if (!PRESParticipantChannel_removeAllRemoteEndpoints(channel, worker)) {
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_dispose", ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
               "remove all remote participant channel endpoints");
        return 0;
    }
    return ok;
}

int32_t PRESParticipantChannel_removeAllRemoteEndpoints(struct PRESParticipantChannel *channel,
                                                        struct VRAKWorker *worker) noexcept
{
    // With the participant not in the enabled state nothing is removed and the call reports
    // success.
    if (channel->participant->state != PRES_PARTICIPANT_STATE_ENABLED) return 1;
    const PRESParticipantChannelProperty *p = channel->property;
    struct Removal {
        int32_t enabled;
        uint32_t oid;
        const char *failure;
    };
    // One row for each kind of remote endpoint, with the flag of its variant. The failure text
    // takes the object id as its only argument.
    const Removal removals[4] = {
        {p->nonSecureEnabled, p->nonSecureWriterOid, "remote writer 0x%08X"},
        {p->nonSecureEnabled, p->nonSecureReaderOid, "remote participant reader 0x%08X"},
        {p->secureEnabled, p->secureWriterOid, "secure remote participant writer 0x%08X"},
        {p->secureEnabled, p->secureReaderOid, "secure remote participant reader 0x%08X"},
    };
    for (const Removal &r : removals) {
        // Disabled rows and successful removals both go on to the next row, so the lines below run
        // only after a failure. The first failure ends the loop and leaves the later rows
        // untouched.
        if (!r.enabled || PRESParticipant_removeRemoteEndpointsWithOid(channel->participant, r.oid, worker)) continue;
        PC_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantChannel_removeAllRemoteEndpoints",
               ORX_LOG_FAILED_TO_DELETE_TEMPLATE, r.failure, r.oid);
        return 0;
    }
    return 1;
}

int32_t PRESParticipantChannel_removeNonSecureRemoteWriter(struct PRESParticipantChannel *channel,
                                                           const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                           struct VRAKWorker *worker) noexcept
{
    // Before the channel is enabled this succeeds without a lookup.
    if (!channel->enabled) return 1;
    return pcRemoveRemote(channel, remoteGuidPrefix, channel->property->nonSecureWriterOid,
                          "PRESParticipantChannel_removeNonSecureRemoteWriter",
                          "remote writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)", worker)
               ? 1
               : 0;
}

int32_t PRESParticipantChannel_removeNonSecureRemoteEndpoints(struct PRESParticipantChannel *channel,
                                                              const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantChannel_removeNonSecureRemoteEndpoints";
    // Both removals run before the results are combined, so a writer that cannot be removed does
    // not keep the reader matched. Putting the two calls into one && expression would lose that.
    const bool writer = pcRemoveRemote(channel, remoteGuidPrefix, channel->property->nonSecureWriterOid, METHOD,
                                       "remote participant writer 0x%08X,0x%08X,0x%08X:0x%08X", worker);
    const bool reader = pcRemoveRemote(channel, remoteGuidPrefix, channel->property->nonSecureReaderOid, METHOD,
                                       "remote participant reader 0x%08X,0x%08X,0x%08X:0x%08X", worker);
    return writer && reader ? 1 : 0;
}

int32_t PRESParticipantChannel_setReaderListener(struct PRESParticipantChannel *channel, PRESReturnCode_t *failReason,
                                                 uint32_t readerOid, const struct PRESPsReaderListener *listener,
                                                 int32_t statusMask, struct VRAKWorker *worker) noexcept
{
    // Set up front so that the early return below already carries the right reason. The pointer
    // may be null when the caller does not want one.
    if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
    PRESParticipantChannelReader *r = pcReaderOf(channel, readerOid);
    if (r == nullptr || r->reader == nullptr) return 0;
    // The listener is copied into the reader's record, and the address of that copy is passed on.
    // The caller's structure may therefore go out of scope, while the copy lasts as long as the
    // record.
    r->listener = *listener;
    if (!PRESPsService_setLocalEndpointListener(r->reader->service, failReason, r->reader, &r->listener, statusMask,
                                                statusMask, worker)) {
        return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESParticipantChannel_getReaderListener(const struct PRESParticipantChannel *channel,
                                                 struct PRESPsReaderListener *listener, uint32_t readerOid) noexcept
{
    const PRESParticipantChannelReader *r = pcReaderOf(channel, readerOid);
    // Copies the listener kept in the record, the one PRESParticipantChannel_setReaderListener
    // writes. For an id that matches no reader, *listener keeps what the caller put there.
    if (r != nullptr) *listener = r->listener;
    return 1;
}

// May be null in two cases: the non-secure variant is disabled, or its record has no endpoint yet.
struct PRESPsReader *PRESParticipantChannel_getNonsecureReader(const struct PRESParticipantChannel *channel) noexcept
{
    return channel->nonSecureReader == nullptr ? nullptr : channel->nonSecureReader->reader;
}

const struct VRAKWeakReference *
PRESParticipantChannel_getNonSecureWriterWR(const struct PRESParticipantChannel *channel) noexcept
{
    // Nothing is checked here: the caller must know that the non-secure writer exists, that is,
    // the variant is enabled and initialisation succeeded. The reference lives inside the writer
    // and must not be used after PRESParticipantChannel_finalize.
    return &channel->nonSecureWriter->writer->writerRef;
}

int32_t PRESParticipantChannel_getSecureEndpointAttributes(struct PRESParticipantChannel *channel,
                                                           struct PRESParticipantChannelSecurityAttributes *attributes,
                                                           struct DISCBuiltinEndpointParameter *parameter,
                                                           uint32_t objectId, uint32_t extraBits, const char *method,
                                                           const char *warningFormat,
                                                           struct VRAKWorker *worker) noexcept
{
    PRESEndpointSecurityAttributes got;
    memset(&got, 0, sizeof(got));
    // On failure both output structures are left as they were, because they are filled only at the
    // end.
    if (!PRESParticipant_getEndpointSecAttributes(channel->participant, &got, channel->secureTopicName, nullptr,
                                                  objectId, worker)) {
        return 0;
    }
    // The extra bits are merged in before the next call, which gets the mask by address and may
    // change it. The values stored below are read after that call, so they reflect both steps.
    got.protectionInfo.bitmask |= extraBits;
    if (PRESBuiltinEndpointSettings_clearKeyProtection(&got.protectionInfo.bitmask)) {
        PC_LOG(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_INCOMPATIBLE_QOS_TEMPLATE, warningFormat,
               channel->secureTopicName, objectId);
    }
    // Packs the two masks into one word, the plug-in mask in the upper half. For example, bitmask
    // 0x5 and pluginBitmask 0x2 give 0x0000000200000005. The cast has to come before the shift, as
    // shifting a 32-bit value by 32 is undefined.
    attributes->protection = (uint64_t)got.protectionInfo.bitmask | ((uint64_t)got.protectionInfo.pluginBitmask << 32);
    attributes->algorithms = got.algorithmInfo;
    // The same two masks go out unpacked as well, so attributes and parameter describe the same
    // protection.
    parameter->securityProtectionInfo.bitmask = got.protectionInfo.bitmask;
    parameter->securityProtectionInfo.pluginBitmask = got.protectionInfo.pluginBitmask;
    return 1;
}

// Meant to be called once the topics and groups exist, as in the endpoint initialisers that
// pcCreateEndpoints runs. Returns null, without logging, when the topic, the service or the type
// plug-in is missing or the creation fails.
void *PRESParticipantChannel_createEndpoint(struct PRESParticipantChannel *channel, int32_t secure, uint32_t objectId,
                                            const void *qos, struct PRESPsReaderListener *listener, int32_t statusMask,
                                            struct VRAKWorker *worker) noexcept
{
    PRESTopic *topic = secure ? channel->secureTopic : channel->topic;
    // The listener doubles as the choice between reader and writer: a non-null one selects the
    // reader group, null the writer group. A reader must therefore pass a listener, even one with
    // nothing set.
    void *group =
        listener != nullptr ? static_cast<void *>(channel->readerGroup) : static_cast<void *>(channel->writerGroup);
    PRESPsService *service = pcServiceOf(group);
    if (topic == nullptr || service == nullptr) return nullptr;
    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(channel->participant, topic, worker);
    if (plugin == nullptr) return nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsService_createLocalEndpointFromProperty(service, &reason, nullptr, group, &topic->localTopicWR,
                                                         const_cast<PRESTypePlugin *>(plugin), objectId, qos, listener,
                                                         statusMask, statusMask, worker);
}
