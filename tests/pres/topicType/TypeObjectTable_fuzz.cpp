/* Fuzz target: a TypeObject v1 received from a peer and asserted in the
 * participant's TypeObject table. Byte 0: bit 0 chooses the byte order
 * (set: little-endian); bit 1 announces the digest computed over the
 * TypeObject (else an all-zero digest, which must be refused); bit 2 sets a
 * small deserialized-size limit. The rest is the serialized body.
 * Whatever is accepted must be readable, copyable to the same digest,
 * comparable with itself, and leave the table empty once its use is
 * dropped again. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "log/common/Log.h"
#include "pres/PresLog.h"
#include "pres/topicType/TypeObjectTable.h"
#include "support/Fuzz.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"
#include "xcdr/stream/Stream.h"

namespace {

struct Runtime {
    VRAKWorkerFactory *workers;
    VRAKWorker *worker;
    VRAKDatabase *database;
    ORXCdrTypeObjectFactory *factory;
    PRESTypeObjectTable table;
};

Runtime *g_runtime = nullptr;

Runtime *makeRuntime()
{
    auto *r = new Runtime();
    r->workers = VRAKWorkerFactory_new(64);
    r->worker = VRAKWorkerFactory_createWorker(r->workers, "fuzz");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(r->workers, 100, "database");
    r->database = VRAKDatabase_new(r->workers, databaseEa, nullptr, r->worker);
    VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(r->database, 10, "participant", r->worker);
    VRAKExclusiveArea *topicEa = VRAKDatabase_createExclusiveAreaEx(r->database, 20, "topic", r->worker);
    r->factory = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
    if (r->factory == nullptr ||
        !PRESTypeObjectTable_initialize(&r->table, r->database, tableEa, topicEa, r->factory, -1, -1, r->worker)) {
        std::abort();
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Refusals are expected; keep the log quiet. */
    PRESLog_g_instrumentationMask = 0;
    ORXCdrLog_g_instrumentationMask = 0;
    g_runtime = makeRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_runtime == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < 1) {
        return 0;
    }
    Runtime &r = *g_runtime;
    std::vector<uint8_t> body(data + 1, data + size);
    ORXCdrStream s;
    ORXXCdrStream_initWithBuffer(&s, reinterpret_cast<char *>(body.data()), (uint32_t)body.size());
    s.endianness = (data[0] & 1) != 0 ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s.needByteSwap = ORXCdrStream_needByteSwapFor(s.endianness, s.nativeEndianness);
    ORXCdrTypeObject *received = ORXCdrTypeObjectFactory_deserializeTypeObject(r.factory, nullptr, &s);
    if (received == nullptr) {
        return 0;
    }
    uint8_t announced[16] = {};
    const bool honest = (data[0] & 2) != 0 && PRESTypeObjectTable_computeMd5(announced, received);
    r.table.typeObjectMaxDeserializedLength = (data[0] & 4) != 0 ? 64 : -1;

    VRAKWeakReference wr;
    const int32_t ok = PRESParticipant_assertTypeObject(&r.table, &wr, announced, received, r.worker);
    if (ok && !honest) {
        uint8_t zero[16] = {}, actual[16];
        /* Only a TypeObject whose digest really is all zero may pass. */
        if (PRESTypeObjectTable_computeMd5(actual, received) && memcmp(actual, zero, 16) != 0) std::abort();
    }
    if (ok && wr.manager != nullptr) {
        uint8_t md5[16];
        if (PRESParticipant_getTypeObject(&r.table, md5, &wr, r.worker) == nullptr || memcmp(md5, announced, 16) != 0) {
            std::abort();
        }
        ORXCdrTypeObject *copy = PRESParticipant_duplicateTypeObjectV1(&r.table, nullptr, &wr, r.worker);
        uint8_t copyMd5[16];
        if (copy == nullptr || !PRESTypeObjectTable_computeMd5(copyMd5, copy) || memcmp(copyMd5, md5, 16) != 0) {
            std::abort();
        }
        ORXCdrTypeObjectFactory_deleteTypeObject(r.factory, copy);
        (void)PRESParticipant_compareTypeObjectV1s(&r.table, &wr, nullptr, &wr, received, 0, nullptr, r.worker);
        if (!PRESParticipant_removeTypeObjectV1I(&r.table, &wr, 0, r.worker)) {
            std::abort();
        }
    }
    if (PRESParticipant_getTypeObjectCount(&r.table, r.worker) != 0) {
        std::abort();
    }
    int32_t finished = 0;
    (void)VRAKDatabase_cleanup(r.database, &finished, r.worker);
    ORXCdrTypeObjectFactory_deleteTypeObject(r.factory, received);
    return 0;
}
