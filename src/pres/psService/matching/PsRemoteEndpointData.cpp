/* The variable-sized parts of a remote endpoint row: its entity name and
 * data tags (RO, kept from the first announcement) and its user, group and
 * topic data and property list (RW, refreshed by every announcement). See
 * PsRemoteEndpoint_impl.h.
 *
 * Every part lives in a buffer of the service's pools for the endpoint's
 * kind (remote writer or remote reader pools; the kind's name pool for the
 * names), taken when a part is first announced and given back when an
 * announcement carries none or the row goes. The copies run inside the
 * service's exclusive area with the remote table locked by the caller. The
 * parameter was checked whole before (every length within its pool's
 * buffer), so a copy fails only when a pool has no buffer left.
 */
#include <string.h>

#include "pres/common/PoolSequence.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpoint_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {

namespace {

const char *const RO_COPY = "PRESPsServiceRemoteEndpointRO_copyFromParameter";
const char *const RW_COPY = "PRESPsServiceRemoteEndpointRW_copyFromParameter";

/* What one kind of remote endpoint draws its parts from. */
struct KindPools {
    const PRESPsServiceEndpointPools *pools;
    VRAKFastBufferPool *namePool;
    int32_t propertyCount, propertyString, dataTagCount, dataTagString;
};

KindPools kindPools(const PRESPsService *service, bool writer) noexcept
{
    const PRESPsServiceCore &core = service->core;
    const PRESPsServiceProperty &p = core.property;
    if (writer) {
        return {&core.remoteWriterPools,   core.writerGroupPublisherNamePool, p.writerPropertyCountMax,
                p.writerPropertyStringMax, p.writerDataTagCountMax,           p.writerDataTagStringMax};
    }
    return {&core.remoteReaderPools,   core.readerGroupPublisherNamePool, p.readerPropertyCountMax,
            p.readerPropertyStringMax, p.readerDataTagCountMax,           p.readerDataTagStringMax};
}

bool takeName(char **slot, VRAKFastBufferPool *pool, const char *what, VRAKWorker *worker) noexcept
{
    if (*slot != nullptr) return true;
    *slot = pool != nullptr ? static_cast<char *>(VRAKFastBufferPool_getBuffer(pool)) : nullptr;
    if (*slot == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RO_COPY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", what);
        return false;
    }
    (*slot)[0] = '\0';
    return true;
}

void returnName(char **slot, VRAKFastBufferPool *pool) noexcept
{
    if (*slot == nullptr) return;
    VRAKFastBufferPool_returnBuffer(pool, *slot);
    *slot = nullptr;
}

/* A list (data tags, properties) into its pool buffer: the buffer is laid
 * out on first use; a list that does not fit is kept in part, warned about
 * under what, and the copy still succeeds. An empty announcement gives the
 * buffer back. */
bool copyList(PRESSequenceProperty *to, const PRESSequenceProperty *from, VRAKFastBufferPool *pool, int32_t count,
              int32_t strings, const char *method, const char *bufferWhat, const char *what,
              VRAKWorker *worker) noexcept
{
    if (from == nullptr || from->length == 0) {
        if (pool != nullptr) PRESParticipant_returnPropertyQosBuffer(pool, to);
        to->length = 0;
        return true;
    }
    if (to->items == nullptr && (pool == nullptr || count <= 0 ||
                                 !PRESParticipant_initializePropertySequenceFromPool(
                                     (uint32_t)count, strings > 0 ? (uint32_t)strings : 0u, to, pool))) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   bufferWhat);
        return false;
    }
    to->length = 0;
    to->stringUsed = 0;
    if (!PRESSequenceProperty_copy(to, from) || to->length < from->length) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", what);
    }
    return true;
}

bool sameOctets(const PRESSequenceOctet &stored, const PRESSequenceOctet *announced) noexcept
{
    const uint32_t length = announced != nullptr ? announced->length : 0u;
    return stored.length == length && (length == 0 || memcmp(stored.buffer, announced->buffer, length) == 0);
}

/* User, group or topic data into its pool buffer; *changed is set when
 * the kept bytes differ afterwards. */
bool copyOctets(PRESSequenceOctet *to, const PRESSequenceOctet *from, VRAKFastBufferPool *pool, const char *bufferWhat,
                const char *what, bool *changed, VRAKWorker *worker) noexcept
{
    if (!sameOctets(*to, from)) *changed = true;
    if (from == nullptr || from->length == 0) {
        if (pool != nullptr) (void)PRESParticipant_finalizeSequenceOctetToPool(to, pool);
        to->length = 0;
        return true;
    }
    if (to->buffer == nullptr && (pool == nullptr || !PRESParticipant_initializeSequenceOctetFromPool(to, pool))) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RW_COPY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   bufferWhat);
        return false;
    }
    if (PRESSequenceOctet_copy(to, from) != PRES_RETURN_OK) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RW_COPY, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", what);
        return false;
    }
    return true;
}

} // namespace

bool copyRemoteEndpointROData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRO *ro,
                              const PRESPsRemoteEndpointParameter &p, VRAKWorker *worker) noexcept
{
    const KindPools k = kindPools(service, writer);
    if (p.entityName != nullptr && !takeName(&ro->entityName.name, k.namePool, "name buffer", worker)) return false;
    if (p.roleName != nullptr && !takeName(&ro->entityName.roleName, k.namePool, "role name buffer", worker)) {
        return false;
    }
    if (p.entityName != nullptr || p.roleName != nullptr) {
        const PRESEntityNameQosPolicy from = {const_cast<char *>(p.entityName), const_cast<char *>(p.roleName)};
        if (!PRESEntityNameQosPolicy_copyI(&ro->entityName, &from, 0)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, RO_COPY, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                       "name");
            return false;
        }
    }
    return copyList(&ro->dataTags, p.dataTags, k.pools->dataTagPool, k.dataTagCount, k.dataTagString, RO_COPY,
                    "data tag buffer", "data tags, not enough space in buffer", worker);
}

void finalizeRemoteEndpointROData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRO *ro) noexcept
{
    const KindPools k = kindPools(service, writer);
    returnName(&ro->entityName.name, k.namePool);
    returnName(&ro->entityName.roleName, k.namePool);
    if (k.pools->dataTagPool != nullptr) PRESParticipant_returnPropertyQosBuffer(k.pools->dataTagPool, &ro->dataTags);
}

bool refreshRemoteEndpointRWData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRW *rw,
                                 const PRESPsRemoteEndpointParameter &p, bool *changed, VRAKWorker *worker) noexcept
{
    const KindPools k = kindPools(service, writer);
    const PRESPsServiceEndpointPools &pools = *k.pools;
    return copyOctets(&rw->userData, p.userData, pools.userDataPool, "user data buffer", "user data", changed,
                      worker) &&
           copyOctets(&rw->groupData, p.groupData, pools.groupDataPool, "group data buffer", "group data", changed,
                      worker) &&
           copyOctets(&rw->topicData, p.topicData, pools.topicDataPool, "topic data buffer", "topic data", changed,
                      worker) &&
           copyList(&rw->propertyList, p.propertyList, pools.propertyPool, k.propertyCount, k.propertyString, RW_COPY,
                    "property buffer", "property", worker);
}

void finalizeRemoteEndpointRWData(PRESPsService *service, bool writer, PRESPsServiceRemoteEndpointRW *rw) noexcept
{
    const PRESPsServiceEndpointPools &pools = *kindPools(service, writer).pools;
    if (pools.userDataPool != nullptr)
        (void)PRESParticipant_finalizeSequenceOctetToPool(&rw->userData, pools.userDataPool);
    if (pools.groupDataPool != nullptr) {
        (void)PRESParticipant_finalizeSequenceOctetToPool(&rw->groupData, pools.groupDataPool);
    }
    if (pools.topicDataPool != nullptr) {
        (void)PRESParticipant_finalizeSequenceOctetToPool(&rw->topicData, pools.topicDataPool);
    }
    if (pools.propertyPool != nullptr) PRESParticipant_returnPropertyQosBuffer(pools.propertyPool, &rw->propertyList);
}

/* Whether the parameter's parts fit the pools of the kind: names of at
 * most 255 characters, data within the pool's buffer (no pool: none may
 * be announced), lists whose items all have a name and a value. */
const char *checkRemoteEndpointData(const PRESPsService *service, bool writer,
                                    const PRESPsRemoteEndpointParameter &p) noexcept
{
    const KindPools k = kindPools(service, writer);
    if ((p.entityName != nullptr && strnlen(p.entityName, PRES_ENTITY_NAME_MAX + 1) > PRES_ENTITY_NAME_MAX) ||
        (p.roleName != nullptr && strnlen(p.roleName, PRES_ENTITY_NAME_MAX + 1) > PRES_ENTITY_NAME_MAX)) {
        return "entity name";
    }
    const PRESSequenceOctet *octets[] = {p.userData, p.groupData, p.topicData};
    VRAKFastBufferPool *const octetPools[] = {k.pools->userDataPool, k.pools->groupDataPool, k.pools->topicDataPool};
    for (size_t i = 0; i < 3; ++i) {
        const PRESSequenceOctet *o = octets[i];
        if (o == nullptr || o->length == 0) continue;
        const int32_t size = octetPools[i] != nullptr ? VRAKFastBufferPool_getBufferSize(octetPools[i]) : 0;
        if (o->buffer == nullptr || o->length > (uint32_t)size) return "user, group or topic data length";
    }
    const PRESSequenceProperty *lists[] = {p.dataTags, p.propertyList};
    for (const PRESSequenceProperty *l : lists) {
        if (l == nullptr || l->length == 0) continue;
        if (l->items == nullptr || l->length > l->maximum) return "property or data tag list";
        for (uint32_t i = 0; i < l->length; ++i) {
            if (l->items[i].name == nullptr || l->items[i].value == nullptr) return "property or data tag list";
        }
    }
    return nullptr;
}

} // namespace zeph::pres::detail
