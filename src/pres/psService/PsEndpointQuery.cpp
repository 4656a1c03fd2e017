/* Queries of local endpoints (see PsEndpointQuery.h). */
#include "pres/psService/PsEndpointQuery.h"

#include <string.h>

#include "pres/psService/PsWriter_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"

using namespace zeph::pres::detail;

namespace {

void queryNilHandle(struct PRESInstanceHandle *handle) noexcept
{
    memset(handle, 0, sizeof(*handle));
    handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle->kind = PRES_INSTANCE_HANDLE_KIND_NONE;
}

/* The entity kinds whose instances have a key. */
bool queryKindIsKeyed(uint32_t objectId) noexcept
{
    switch (objectId & PRES_PS_ENTITY_KIND_MASK) {
    case 2:
    case 7:
    case 11:
    case 14:
    case 61: return true;
    default: return false;
    }
}

} // namespace

extern "C" {

void PRESPsWriter_lookupInstance(struct PRESPsWriter *writer, const void *sample, struct PRESInstanceHandle *handle,
                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_lookupInstance";
    queryNilHandle(handle);
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return;
    if (!queryKindIsKeyed(access.ro->guid.objectId)) return;
    const struct PRESTypePlugin *type = access.rw->typePlugin;
    const int32_t keyKind = type != nullptr && type->getKeyKind != nullptr ? type->getKeyKind() : 0;
    struct MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    keyHash.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    switch (keyKind) {
    case 0: return;
    case PRES_TYPEPLUGIN_GUID_KEY: {
        struct MIGRtpsGuid key;
        memcpy(&key, sample, sizeof(key));
        PRESWriterHistoryDriver_lookupInstanceX(access.rw->writerHistoryDriver, &key, &keyHash, worker);
        break;
    }
    case PRES_TYPEPLUGIN_USER_KEY:
        PRESWriterHistoryDriver_lookupInstance(access.rw->writerHistoryDriver, sample, &keyHash, worker);
        break;
    default: PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_INVALID_s, "keyKind"); return;
    }
    static const uint8_t kNil[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH] = {};
    if (memcmp(keyHash.value, kNil, sizeof(kNil)) == 0) return;
    memcpy(handle->keyHash, keyHash.value, sizeof(handle->keyHash));
    handle->kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
}

int32_t PRESPsWriter_getDurableSubscriptionInfo(struct PRESPsWriter *writer, void **info, const char *name,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getDurableSubscriptionInfo";
    *info = nullptr;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    if (!PRESWriterHistoryDriver_getDurableSubscriptionInfo(access.rw->writerHistoryDriver, info, name)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "durable subscription info");
        return 0;
    }
    return 1;
}

} // extern "C"
