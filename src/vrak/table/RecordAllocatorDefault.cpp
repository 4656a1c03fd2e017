/* The default record allocator: one fast buffer pool of whole records per
 * table, without a lock of its own (the table area serializes it) and
 * without zeroing (a reused record keeps its old bytes until written).
 */
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Table.h"

namespace {

// Adding alignment - 1 before the integer division carries any remainder up: 13 with alignment 8
// gives 20 / 8 * 8 = 16, while 16 stays 16.
int32_t roundUp(int32_t value, int32_t alignment)
{
    // Also keeps an alignment of 0 away from the division below.
    if (alignment <= 1) {
        return value;
    }
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

extern "C" {

int32_t VRAKRecordAllocatorDefault_initialize(struct VRAKTable *table,
                                              const struct VRAKFastBufferPoolGrowthProperty *growth, int32_t keySize,
                                              int32_t keyAlignment, int32_t adminAreaSize, int32_t adminAreaAlignment,
                                              int32_t readOnlySize, int32_t readOnlyAlignment, int32_t readWriteSize,
                                              int32_t readWriteAlignment) noexcept
{
    static const char *const METHOD_NAME = "VRAKRecordAllocatorDefault_initialize";
    if (keySize < 0 || readOnlySize < 0 || readWriteSize < 0) {
        return 0;
    }
    // Each area starts at the end of the one before, rounded up to its own alignment. A 12-byte
    // key, a 24-byte admin area aligned to 8, 5 read-only bytes aligned to 1 and 8 read-write
    // bytes aligned to 8 give offsets 0, 16, 40 and 48, and a record of 56 bytes.
    table->keyOffset = 0;
    table->adminAreaOffset = roundUp(keySize, adminAreaAlignment);
    table->readOnlyAreaOffset = roundUp(table->adminAreaOffset + adminAreaSize, readOnlyAlignment);
    table->readWriteAreaOffset = roundUp(table->readOnlyAreaOffset + readOnlySize, readWriteAlignment);
    const int32_t recordSize = table->readWriteAreaOffset + readWriteSize;
    // The offsets are relative to the record's start, so the buffer itself must meet the strictest
    // of the four alignments.
    int32_t alignment = keyAlignment > 0 ? keyAlignment : 1;
    if (adminAreaAlignment > alignment) alignment = adminAreaAlignment;
    if (readOnlyAlignment > alignment) alignment = readOnlyAlignment;
    if (readWriteAlignment > alignment) alignment = readWriteAlignment;

    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = *growth;
    property.multiThreadedAccess = 0;
    property.zeroBufferContent = 0;
    property.ignoreMaximal = 1;
    property.dynamicAlloc = 0;
    table->recordPool =
        VRAKFastBufferPool_newWithParams(recordSize, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                         "poolElementAlignment", VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME);
    // recordPool stays null here, which makes the failure path of VRAKTable_new skip finalizeFnc.
    if (table->recordPool == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_TABLE, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                    "fast buffer pool");
        return 0;
    }
    return 1;
}

void VRAKRecordAllocatorDefault_finalize(struct VRAKFastBufferPool *pool) noexcept
{
    if (pool != nullptr) {
        VRAKFastBufferPool_delete(pool);
    }
}

// Writes *failed only on failure, so the caller sets it to 0 beforehand.
void *VRAKRecordAllocatorDefault_getRecord(struct VRAKFastBufferPool *pool, int32_t *failed) noexcept
{
    void *record = VRAKFastBufferPool_getBuffer(pool);
    if (record == nullptr && failed != nullptr) {
        *failed = 1;
    }
    return record;
}

// VRAKTable_new copies this structure into each table. returnRecordFnc must stay the pool's own
// function: trimRecordPoolEA compares that pointer to recognize the default pool, and a wrapper
// would end the trimming.
const struct VRAKRecordAllocator VRAK_RECORD_ALLOCATOR_DEFAULT = {
    .initializeFnc = VRAKRecordAllocatorDefault_initialize,
    .finalizeFnc = VRAKRecordAllocatorDefault_finalize,
    .getRecordFnc = VRAKRecordAllocatorDefault_getRecord,
    .returnRecordFnc = VRAKFastBufferPool_returnBuffer,
};

} // extern "C"
