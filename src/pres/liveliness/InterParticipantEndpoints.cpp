/* The liveliness channel's reader and writer; see
 * InterParticipantEndpoints.h. */
#include "pres/liveliness/InterParticipantEndpoints.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/common/QosPolicy.h"
#include "pres/PresLog.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/InterParticipantLiveliness.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"

namespace {

using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::SecurityStepCategory;

/* A liveliness message's key is the sender's GUID prefix, which every
 * reader must read to refresh it: the key cannot be protected. */
const char *const IPE_READER_KEY_PROTECTION_WARNING =
    "BuiltinParticipantMessageSecure is incompatible with key protection enabled. Turning key protection off.\n";
const char *const IPE_WRITER_KEY_PROTECTION_WARNING =
    "\"BuiltinParticipantMessageSecure\" is incompatible with key protection. Setting is_key_protected to false to "
    "avoid the incompatibility.\n";

const uint32_t IPE_SUBSCRIBER_KIND = 0xC9;
const uint32_t IPE_PUBLISHER_KIND = 0xC8;
const int32_t IPE_GROUP_MASK = 0x1EEFFF;
/* The subscriber has no listener: with the data-on-readers bit in its mask
 * that level would take every data-available notification and the
 * liveliness reader's listener would never run. */
const int32_t IPE_SUBSCRIBER_MASK = IPE_GROUP_MASK & ~(int32_t)PRES_PS_STATUS_DATA_ON_READERS;
const int32_t IPE_DATA_AVAILABLE_MASK = 0x80;
const char *const IPE_MAX_LENGTH_NAME = "PRESInterParticipantDataMaxLength";

/* The attached service of a group (its first member names it). */
PRESPsService *ipeServiceOf(void *group) noexcept
{
    const PRESParticipantServiceOperations *ops = static_cast<const PRESParticipantServiceGroup *>(group)->service;
    return ops == nullptr ? nullptr : static_cast<PRESPsService *>(ops->service);
}

void ipeLogError(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_s, text);
}

/* Group first, then the non-secure endpoint, then the secure one. */
int32_t ipeEnable(void *group, void *endpoint, void *secureEndpoint, const char *method, VRAKWorker *worker) noexcept
{
    PRESPsService *service = ipeServiceOf(group);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (service == nullptr || !PRESPsService_enableGroup(service, &reason, group, worker)) {
        ipeLogError(method, "Could not enable local group", worker);
        return 0;
    }
    if (endpoint != nullptr && !PRESPsService_enableLocalEndpoint(service, &reason, endpoint, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_ss,
                          "Could not enable non-secure", " local endpoint");
        return 0;
    }
    if (secureEndpoint != nullptr && !PRESPsService_enableLocalEndpoint(service, &reason, secureEndpoint, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_ss,
                          "Could not enable secure", " local endpoint");
        return 0;
    }
    return 1;
}

/* Destroys one endpoint of group; clears *endpoint on success. */
int32_t ipeDestroyEndpoint(PRESParticipant *participant, void *group, void **endpoint, const char *method,
                           const char *label, VRAKWorker *worker) noexcept
{
    if (*endpoint == nullptr) return 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyLocalEndpoint(participant, &reason, nullptr, group, *endpoint, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Local builtin %s for detecting liveliness.\n",
                               label);
        return 0;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_LOCAL, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_DELETE_TEMPLATE,
                           "Local builtin %s for detecting liveliness.\n", label);
    *endpoint = nullptr;
    return 1;
}

int32_t ipeDestroyGroup(PRESParticipant *participant, void **group, const char *method, VRAKWorker *worker) noexcept
{
    if (*group == nullptr) return 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyGroup(participant, &reason, *group, worker)) {
        ipeLogError(method, "Could not destroy local group", worker);
        return 0;
    }
    *group = nullptr;
    return 1;
}

/* The QoS settings both liveliness endpoints share: transient local, the
 * last message of each participant only. */
PRESBuiltinEndpointSettings ipeSettings(int32_t reliabilityKind) noexcept
{
    PRESBuiltinEndpointSettings settings;
    PRESBuiltinEndpointSettings_initialize(&settings);
    settings.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    settings.reliabilityKind = reliabilityKind;
    settings.historyDepth = 1;
    return settings;
}

void ipeCompleteReaderQos(PRESInterParticipantProperty *property, PRESProperty *maxLength) noexcept
{
    PRESPsReaderProperty *qos = &property->readerQos;
    qos->protocolHeaderBlock = property->endpointHead;
    const PRESBuiltinEndpointSettings settings = ipeSettings(
        property->reliableReader ? PRES_BUILTIN_RELIABILITY_RELIABLE : PRES_BUILTIN_RELIABILITY_BEST_EFFORT);
    PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
    qos->parameter.common.propertyQosPolicy.value.items = maxLength;
    qos->parameter.common.propertyQosPolicy.value.length = 1;
    qos->parameter.common.propertyQosPolicy.value.maximum = 1;
}

void ipeCompleteWriterQos(PRESInterParticipantProperty *property) noexcept
{
    PRESPsWriterProperty *qos = &property->writerQos;
    qos->protocolHeaderBlock = property->endpointHead;
    const PRESBuiltinEndpointSettings settings = ipeSettings(PRES_BUILTIN_RELIABILITY_RELIABLE);
    PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
}

void *ipeCreateEndpoint(PRESParticipant *participant, void *group, PRESTopic *topic, uint32_t objectId, const void *qos,
                        void *listener, int32_t mask, const char *method, const char *label,
                        VRAKWorker *worker) noexcept
{
    /* The QoS records are the endpoint property the API library gives the
     * service, so the endpoint is made from the property. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(participant, topic, worker);
    PRESPsService *service = ipeServiceOf(group);
    void *endpoint = plugin == nullptr || service == nullptr
                         ? nullptr
                         : PRESPsService_createLocalEndpointFromProperty(
                               service, &reason, nullptr, group, &topic->localTopicWR,
                               const_cast<PRESTypePlugin *>(plugin), objectId, qos, listener, mask, mask, worker);
    if (endpoint == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, method, ORX_LOG_ANY_ss,
                          "Could not create ", label);
    }
    return endpoint;
}

/* The secure endpoint's protection: the security attributes held in its
 * QoS record (preset by the caller; the participant's own query of
 * endpoint attributes fills them where it exists) with key protection
 * turned off, which the liveliness messages cannot have. Security
 * category. */
void ipePrepareSecureQos(DISCSecurityProtectionInfo *protection, const char *method, const char *warning,
                         VRAKWorker *worker) noexcept
{
    if (!PRESBuiltinEndpointSettings_clearKeyProtection(&protection->bitmask)) return;
    PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_LIVELINESS, worker, method,
                           ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s", warning);
}

bool ipeCreateReaders(PRESInterParticipantReader *r, PRESTopic *topic, PRESTopic *secureTopic,
                      PRESInterParticipantProperty *property, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantReader_new";
    /* The name at the start, the decimal value from character 34 on; the
     * endpoints copy the list. */
    char buffer[68] = {0};
    memcpy(buffer, IPE_MAX_LENGTH_NAME, strlen(IPE_MAX_LENGTH_NAME));
    snprintf(buffer + 34, sizeof(buffer) - 34, "%d", (int)property->dataMaxLength);
    PRESProperty maxLength = {buffer, buffer + 34, 0};
    ipeCompleteReaderQos(property, &maxLength);
    bool ok = true;
    if (topic != nullptr) {
        r->reader = static_cast<PRESPsReader *>(
            ipeCreateEndpoint(r->participant, r->group, topic, PRES_INTER_PARTICIPANT_READER_OID, &property->readerQos,
                              &r->listener, IPE_DATA_AVAILABLE_MASK, METHOD, "non-secure local endpoint", worker));
        ok = r->reader != nullptr;
    }
    if (ok && secureTopic != nullptr) {
        SecurityStepCategory security(worker);
        ipePrepareSecureQos(&property->readerQos.parameter.common.securityProtectionInfo, METHOD,
                            IPE_READER_KEY_PROTECTION_WARNING, worker);
        r->secureReader = static_cast<PRESPsReader *>(ipeCreateEndpoint(
            r->participant, r->group, secureTopic, PRES_INTER_PARTICIPANT_SECURE_READER_OID, &property->readerQos,
            &r->listener, IPE_DATA_AVAILABLE_MASK, METHOD, "secure local endpoint", worker));
        ok = r->secureReader != nullptr;
    }
    /* The list pointed at this call's storage: the endpoints have copies. */
    memset(&property->readerQos.parameter.common.propertyQosPolicy, 0,
           sizeof(property->readerQos.parameter.common.propertyQosPolicy));
    return ok;
}

} // namespace

/* ---- Reader ---------------------------------------------------------------- */

struct PRESInterParticipantReader *PRESInterParticipantReader_new(struct PRESParticipant *participant,
                                                                  struct VRAKExclusiveArea *ea, struct PRESTopic *topic,
                                                                  struct PRESTopic *secureTopic,
                                                                  struct PRESInterParticipantProperty *property,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantReader_new";
    ParticipantActivity activity(participant, worker, "CREATE %s", "LIVELINESS DR");
    auto *r = static_cast<PRESInterParticipantReader *>(calloc(1, sizeof(PRESInterParticipantReader)));
    if (r == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                          "space on heap for struct PRESInterParticipantReader");
        return nullptr;
    }
    r->ea = ea;
    r->participant = participant;
    r->listener.onDataAvailable = PRESInterParticipantReaderListener_onDataAvailable;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    r->group = static_cast<PRESPsReaderGroup *>(PRESParticipant_createGroup(
        participant, &reason, nullptr, IPE_SUBSCRIBER_KIND, nullptr, nullptr, IPE_SUBSCRIBER_MASK, ea, worker));
    bool ok = r->group != nullptr;
    if (!ok) ipeLogError(METHOD, "Could not create group", worker);
    if (ok) ok = ipeCreateReaders(r, topic, secureTopic, property, worker);
    if (!ok) {
        (void)PRESInterParticipantReader_shutdown(r, worker);
        free(r);
        return nullptr;
    }
    return r;
}

int32_t PRESInterParticipantReader_enable(struct PRESInterParticipantReader *reader, struct VRAKWorker *worker) noexcept
{
    return ipeEnable(reader->group, reader->reader, reader->secureReader, "PRESInterParticipantReader_enable", worker);
}

int32_t PRESInterParticipantReader_shutdown(struct PRESInterParticipantReader *reader,
                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantReader_shutdown";
    PRESPsReader **endpoints[2] = {&reader->reader, &reader->secureReader};
    const char *labels[2] = {"non-secure DR", "secure DR"};
    for (int i = 0; i < 2; ++i) {
        if (*endpoints[i] == nullptr) continue;
        /* Destroying the endpoint detaches its listener with it. */
        if (!ipeDestroyEndpoint(reader->participant, reader->group, reinterpret_cast<void **>(endpoints[i]), METHOD,
                                labels[i], worker)) {
            return 0;
        }
    }
    return ipeDestroyGroup(reader->participant, reinterpret_cast<void **>(&reader->group), METHOD, worker);
}

void PRESInterParticipantReaderListener_onDataAvailable(struct PRESPsReaderListener *listener,
                                                        struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantReaderListener_onDataAvailable";
    const auto *self = reinterpret_cast<const PRESInterParticipantReader *>(
        reinterpret_cast<const char *>(listener) - offsetof(PRESInterParticipantReader, listener));
    const int32_t secure = reader == self->secureReader ? 1 : 0;
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsReader_readOrTakeI(reader, &reason, &data, &dataCount, &infos, &infoCount, 1, -1, -1, -1, -1,
                                  PRES_PS_READER_SOURCE_ALL, -1, nullptr, worker)) {
        ipeLogError(METHOD, "Take failed", worker);
        return;
    }
    PRESInterParticipantReader_processSamples(self->participant, data, infos, dataCount, secure, worker);
    if (data != nullptr) PRESPsReader_finish(reader, data, infos, dataCount, 0, worker);
}

/* ---- Writer ---------------------------------------------------------------- */

struct PRESInterParticipantWriter *PRESInterParticipantWriter_new(struct PRESParticipant *participant,
                                                                  struct VRAKExclusiveArea *ea, struct PRESTopic *topic,
                                                                  struct PRESTopic *secureTopic,
                                                                  struct PRESInterParticipantProperty *property,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantWriter_new";
    ParticipantActivity activity(participant, worker, "CREATE %s", "LIVELINESS DW");
    auto *w = static_cast<PRESInterParticipantWriter *>(calloc(1, sizeof(PRESInterParticipantWriter)));
    if (w == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_FAILURE_s,
                          "space on heap for struct PRESInterParticipantWriter");
        return nullptr;
    }
    w->ea = ea;
    w->participant = participant;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    w->group = static_cast<PRESPsWriterGroup *>(PRESParticipant_createGroup(
        participant, &reason, nullptr, IPE_PUBLISHER_KIND, nullptr, nullptr, IPE_GROUP_MASK, ea, worker));
    bool ok = w->group != nullptr;
    if (!ok) ipeLogError(METHOD, "Could not create group", worker);
    if (ok) ipeCompleteWriterQos(property);
    if (ok && topic != nullptr) {
        w->writer = static_cast<PRESPsWriter *>(
            ipeCreateEndpoint(participant, w->group, topic, PRES_INTER_PARTICIPANT_WRITER_OID, &property->writerQos,
                              nullptr, 0, METHOD, "non-secure local endpoint", worker));
        ok = w->writer != nullptr;
    }
    if (ok && secureTopic != nullptr) {
        SecurityStepCategory security(worker);
        ipePrepareSecureQos(&property->writerQos.parameter.common.securityProtectionInfo, METHOD,
                            IPE_WRITER_KEY_PROTECTION_WARNING, worker);
        w->secureWriter = static_cast<PRESPsWriter *>(
            ipeCreateEndpoint(participant, w->group, secureTopic, PRES_INTER_PARTICIPANT_SECURE_WRITER_OID,
                              &property->writerQos, nullptr, 0, METHOD, "secure local endpoint", worker));
        ok = w->secureWriter != nullptr;
    }
    if (!ok) {
        (void)PRESInterParticipantWriter_shutdown(w, worker);
        free(w);
        return nullptr;
    }
    return w;
}

int32_t PRESInterParticipantWriter_enable(struct PRESInterParticipantWriter *writer, struct VRAKWorker *worker) noexcept
{
    return ipeEnable(writer->group, writer->writer, writer->secureWriter, "PRESInterParticipantWriter_enable", worker);
}

int32_t PRESInterParticipantWriter_write(struct PRESInterParticipantWriter *writer, int32_t writeNonSecure,
                                         int32_t writeSecure, struct PRESInterParticipantData *message,
                                         struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantWriter_write";
    int32_t ok = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (writeNonSecure && writer->writer != nullptr &&
        !PRESPsWriter_writeInternal(writer->writer, nullptr, &reason, nullptr, nullptr, message, nullptr, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_ss,
                          "Write using non-secure", " endpoint failed");
        ok = 0;
    }
    if (writeSecure && writer->secureWriter != nullptr &&
        !PRESPsWriter_writeInternal(writer->secureWriter, nullptr, &reason, nullptr, nullptr, message, nullptr,
                                    worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LIVELINESS, worker, METHOD, ORX_LOG_ANY_ss,
                          "Write using secure", " endpoint failed");
        ok = 0;
    }
    return ok;
}

int32_t PRESInterParticipantWriter_shutdownWriter(struct PRESInterParticipantWriter *writer, int32_t secure,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInterParticipantWriter_shutdownWriter";
    PRESPsWriter **endpoint = secure ? &writer->secureWriter : &writer->writer;
    return ipeDestroyEndpoint(writer->participant, writer->group, reinterpret_cast<void **>(endpoint), METHOD,
                              secure ? "secure DW" : "non-secure DW", worker);
}

int32_t PRESInterParticipantWriter_shutdown(struct PRESInterParticipantWriter *writer,
                                            struct VRAKWorker *worker) noexcept
{
    if (!PRESInterParticipantWriter_shutdownWriter(writer, 0, worker)) return 0;
    if (!PRESInterParticipantWriter_shutdownWriter(writer, 1, worker)) return 0;
    return ipeDestroyGroup(writer->participant, reinterpret_cast<void **>(&writer->group),
                           "PRESInterParticipantWriter_shutdown", worker);
}
