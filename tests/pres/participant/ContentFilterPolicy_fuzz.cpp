/* Fuzz target: a flat content filter property as discovery carries it,
 * with pointers and a parameter count that need not agree with the bytes.
 * Input: a count byte, five pointer bytes (offsets into the block, 0xFF
 * for null; the fifth is the parameters), a length-trim byte, then the
 * block. A policy is built from it on a participant that has the API
 * library stand-in's filter class registered as "VALUEFILTER" and as
 * "DDSSQL"; the parameter split, equality and the signatures run over it
 * too. None may read outside the block (AddressSanitizer), leak compiled
 * data or crash. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/Participant_impl.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "support/QueryFilterStandIn.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

/* One participant for the whole run, built as creation builds its tables
 * and pools, and taken down when the process exits. */
struct FuzzParticipant {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKDatabase *database = nullptr;
    PRESParticipant *participant = nullptr;
};

FuzzParticipant g_fuzz;

void takeDown()
{
    FuzzParticipant &f = g_fuzz;
    int32_t finished = -1;
    if (f.participant != nullptr) {
        PRESParticipant_deletePools(f.participant);
        (void)PRESParticipant_removeTables(f.participant, f.worker);
        for (VRAKExclusiveArea *ea : {f.participant->exclusiveArea, f.participant->topicExclusiveArea,
                                      f.participant->remoteRecordExclusiveArea}) {
            if (ea != nullptr) VRAKDatabase_destroyExclusiveArea(f.database, ea);
        }
        PRESParticipant_freeRecord(f.participant);
    }
    if (f.database != nullptr) {
        for (int i = 0; i < 10; ++i) VRAKDatabase_cleanup(f.database, &finished, f.worker);
        VRAKDatabase_delete(f.database, f.worker);
    }
    if (f.databaseEa != nullptr) VRAKWorkerFactory_destroyExclusiveArea(f.factory, f.databaseEa);
    if (f.factory != nullptr) VRAKWorkerFactory_delete(f.factory);
    f = FuzzParticipant{};
}

bool buildParticipant()
{
    FuzzParticipant &f = g_fuzz;
    atexit(takeDown);
    f.factory = VRAKWorkerFactory_new(16);
    if (f.factory == nullptr) return false;
    f.worker = VRAKWorkerFactory_createWorker(f.factory, "fuzz");
    f.databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(f.factory, 100, "database");
    if (f.worker == nullptr || f.databaseEa == nullptr) return false;
    f.database = VRAKDatabase_new(f.factory, f.databaseEa, nullptr, f.worker);
    if (f.database == nullptr) return false;
    PRESParticipantProperty property;
    PRESParticipantProperty_initializeDefault(&property);
    PRESParticipant *p = PRESParticipant_allocateRecord(&property);
    if (p == nullptr) return false;
    f.participant = p;
    p->database = f.database;
    p->workerFactory = f.factory;
    p->exclusiveArea = VRAKDatabase_createExclusiveAreaEx(f.database, 10, "participant", f.worker);
    p->topicExclusiveArea = VRAKDatabase_createExclusiveAreaEx(f.database, 20, "topic", f.worker);
    p->remoteRecordExclusiveArea = VRAKDatabase_createExclusiveAreaEx(f.database, 30, "remote record", f.worker);
    if (!PRESParticipant_createTables(p, f.worker) || !PRESParticipant_createPools(p)) return false;
    const PRESContentFilterType filterClass = queryfilter_standin::filterType();
    PRESReturnCode_t reason = 0;
    for (const char *name : {"VALUEFILTER", "DDSSQL"}) {
        if (!PRESParticipant_registerContentFilterType(p, &reason, name, &filterClass, 1, f.worker)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    return buildParticipant() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7) return 0;
    const size_t blockSize = size - 7;
    uint8_t *block = new uint8_t[blockSize + 1]; /* exactly sized: one spare byte is never part of the property */
    std::copy(data + 7, data + size, block);
    block[blockSize] = 0xAA;
    PRESContentFilterProperty p;
    memset(&p, 0, sizeof(p));
    p.parameterCount = (int8_t)data[0];
    p.maximum = (int32_t)blockSize;
    p.length = (uint32_t)(blockSize - std::min<size_t>(blockSize, data[6] % 4));
    p.buffer = blockSize > 0 ? block : nullptr;
    char **slots[4] = {&p.contentFilterName, &p.relatedTopicName, &p.filterName, &p.filterExpression};
    for (int i = 0; i < 4; ++i) {
        *slots[i] = data[1 + i] == 0xFF || blockSize == 0 ? nullptr : (char *)block + data[1 + i] % blockSize;
    }
    p.parameters = data[5] == 0xFF || blockSize == 0 ? nullptr : block + data[5] % (blockSize + 1);
    PRESContentFilteredTopicPolicy built;
    memset(&built, 0, sizeof(built));
    PRESReturnCode_t reason = 0;
    if (g_fuzz.participant != nullptr &&
        PRESParticipant_createContentFilteredTopicPolicy(g_fuzz.participant, &reason, 1, &p, &built, nullptr, nullptr,
                                                         nullptr, g_fuzz.worker) &&
        built.doFilter && built.finalize != nullptr) {
        built.finalize(1, built.filterObject, built.handle);
    }
    const char *parameters[PRES_CONTENT_FILTER_MAX_PARAMETERS];
    if (PRESContentFilterProperty_splitParameters(&p, parameters)) {
        (void)PRESContentFilterProperty_equals(&p, &p);
        PRESContentFilteredTopicPolicy policy;
        memset(&policy, 0, sizeof(policy));
        PRESContentFilterProperty_computeSignatures(&p, &policy);
    }
    delete[] block;
    return 0;
}
