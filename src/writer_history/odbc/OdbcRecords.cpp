/* The row buffers of a durable writer history and the copies between them
 * and the instance and sample records (see OdbcRecords.h for the
 * encodings). The row buffers are heap blocks owned by the history,
 * allocated once at its creation and bound to every statement; a copy and
 * the statement that uses it run under the writer's exclusive area without
 * another statement of the history in between.
 *
 * Reading back: a fetched row is checked whole (checkSampleRow,
 * checkInstanceRow) before any field of the record changes.
 */
#include "writer_history/odbc/OdbcRecords.h"

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common_plugin/OdbcInput.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr uint32_t kKeyHashLength = MIG_RTPS_KEY_HASH_MAX_LENGTH;

void logError(const char *method, const char *text) noexcept
{
    WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, text);
}

void guidFromColumn(struct MIGRtpsGuid *guid, const struct MIGRtpsGuid *column) noexcept
{
    MIGRtpsGuid_ntohcopy(guid, column);
}

/* A variable-length value into a row buffer of capacity bytes: the bytes
 * and the indicator, NULL for an absent or empty value. */
bool copyBytesToRow(void *row, int64_t capacity, int64_t *indicator, const void *bytes, int32_t length) noexcept
{
    // An empty value and an absent one are stored alike as NULL, so the difference is lost on
    // reading back. The row bytes keep their old content, which does not matter because the
    // indicator overrides them.
    if (bytes == nullptr || length <= 0) {
        *indicator = WRITER_HISTORY_ODBC_SQL_NULL_DATA;
        return true;
    }
    // A value that does not fit is refused rather than cut short. With a capacity of 256, a length
    // of 256 is copied and 257 is refused, leaving the indicator as it was.
    if (length > capacity || row == nullptr) return false;
    memcpy(row, bytes, (size_t)length);
    *indicator = length;
    return true;
}

/* A fixed-size binary column: NULL (0) or exactly size bytes (1); -1
 * refused. */
int32_t fixedColumn(int64_t indicator, int64_t size) noexcept
{
    int64_t length = 0;
    // The shared check runs first and its refusal covers bad indicators. A NULL is then told apart
    // from a value, and a value shorter than the column is refused as well: for a size of 16, an
    // indicator of 12 gives -1.
    if (!WriterHistoryOdbc_checkColumnLength(indicator, size, &length)) return -1;
    if (indicator == WRITER_HISTORY_ODBC_SQL_NULL_DATA) return 0;
    return length == size ? 1 : -1;
}

/* A key hash column: exactly 20 bytes whose length word reads 16. */
bool checkKeyHashColumn(const struct MIGRtpsKeyHash *column, int64_t indicator) noexcept
{
    // Comparing with 1 refuses a NULL column as well as a wrong size. The length word is stored in
    // network order, so 16 reads as 0x10000000 on a little-endian host until it is swapped.
    return fixedColumn(indicator, WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE) == 1 &&
           __builtin_bswap32(column->length) == kKeyHashLength;
}

/* The lengths of a fetched sample row, checked. */
struct SampleRowLengths {
    // A negative entry means a NULL column or an encapsulation with no payload column, while 0 is
    // a present but empty payload.
    int64_t payload[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX];
    int64_t protocolParameters;
    int32_t guids[WRITER_HISTORY_ODBC_GUID_COUNT]; /* 0 NULL, 1 present */
};

// Returns null when the row is acceptable, otherwise a short text naming the first bad column for
// the log. It changes nothing but the lengths in out, which are complete only after a null return.
const char *checkSampleRow(const struct WriterHistoryOdbc *h, SampleRowLengths *out) noexcept
{
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    const struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    const struct WriterHistoryOdbcSample *row = rows->sample;
    // For an unkeyed writer the key hash column is not examined, and copySampleFieldsFromRow puts
    // a zero hash in its place.
    if (s->keyed && !checkKeyHashColumn(&row->keyHash, rows->lengths.keyHashFetch)) return "instance key hash";
    for (int32_t g = 0; g < WRITER_HISTORY_ODBC_GUID_COUNT; ++g) {
        out->guids[g] = fixedColumn(rows->lengths.guidFetch[g], WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE);
        if (out->guids[g] < 0) return "guid length";
    }
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        out->payload[i] = WRITER_HISTORY_ODBC_SQL_NULL_DATA;
        // An encapsulation with no sample size keeps the NULL marker set above. Its indicator in
        // the row is not looked at.
        if (s->sampleDataSize[i] == 0) continue;
        int64_t length = 0;
        if (!WriterHistoryOdbc_checkColumnLength(rows->lengths.payload[i], s->sampleDataSize[i], &length)) {
            return "payload length";
        }
        // The marker keeps NULL apart from a real length of 0, since copyFromODBCSample asks the
        // owner for a buffer in the second case but not in the first.
        out->payload[i] = rows->lengths.payload[i] == WRITER_HISTORY_ODBC_SQL_NULL_DATA ? -1 : length;
    }
    // The indicator must fit within the inline QoS size, which is the size of both the row buffer
    // and the pool buffers. This bounds the later copy into the sample.
    if (!WriterHistoryOdbc_checkColumnLength(rows->lengths.protocolParameters, s->inlineQosSize,
                                             &out->protocolParameters)) {
        return "protocol parameters length";
    }
    // A range test, so it relies on the kinds being numbered without gaps between these two ends.
    // A new kind outside them would make its stored rows unreadable until the range is widened.
    if (row->kind < WRITER_HISTORY_ODBC_KIND_WRITE || row->kind > WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET) {
        return "sample kind";
    }
    if (row->sampleState < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP ||
        row->sampleState > WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE) {
        return "sample state";
    }
    // Values above 1 are refused instead of being taken as true.
    if (row->isAppAck > 1 || row->isDurAck > 1) return "acknowledgement byte";
    return nullptr;
}

/* The payload of one encapsulation, through the owner's get-buffer
 * operation. */
bool copyPayloadFromRow(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample, int32_t i, int64_t length,
                        const char *method) noexcept
{
    struct ZEPH_WriterHistory_SerializedData *data = &sample->serializedData[i];
    const uint16_t id = h->settings.encapsulationIds[i];
    // The requested length goes in through the buffer, and the owner may overwrite it with the
    // size it actually gives. That is why the row's length is kept separately in the parameter.
    data->buffer.length = (int32_t)length;
    if (h->listener.getBuffer == nullptr || !h->listener.getBuffer(h->serializationAllocator, &data->buffer, id)) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Buffer for the new sample. Encapsulation %u\n", (unsigned)id);
        return false;
    }
    // A buffer is required even for a payload of length 0, so a success with a null pointer is
    // refused.
    if (data->buffer.pointer == nullptr) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Buffer for the new sample. The size of the buffer is not exactly the size "
                                      "indicated in null user data in encapsulation %d\n",
                                      (int)id);
        return false;
    }
    /* The owner's buffer may be sized by sample (buckets): a row longer
     * than the buffer given is refused, never copied past its end. */
    if (length > (int64_t)data->buffer.length) {
        WRITER_HISTORY_ODBC_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Buffer for the new sample of %lld bytes in encapsulation %d (%d given)\n",
                                      (long long)length, (int)id, (int)data->buffer.length);
        // The buffer is returned here and then cleared, so that freeSample does not return it to
        // the owner a second time.
        if (h->listener.returnBuffer != nullptr) h->listener.returnBuffer(h->serializationAllocator, &data->buffer, id);
        data->buffer = {0, nullptr};
        return false;
    }
    // Restores the true payload length after the owner may have reported a larger buffer. If 100
    // bytes are stored and 128 are given, the sample's length is 100.
    data->buffer.length = (int32_t)length;
    memcpy(data->buffer.pointer, h->rows.sample->serializedData[i].buffer.pointer, (size_t)length);
    return true;
}

/* The changeable and plain fields of a checked row. */
void copySampleFieldsFromRow(const struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                             const SampleRowLengths &lengths) noexcept
{
    // The sequence numbers and times are read from the row record, not from the fetch area, so
    // copySampleBigintsFromODBC must have converted them first.
    const struct WriterHistoryOdbcSample *row = h->rows.sample;
    sample->sn = row->sn;
    // The driver's sequence number starts out equal to the stored one.
    sample->driverSn = row->sn;
    sample->setFirstSn = row->setFirstSn;
    sample->groupSetFirstSn = row->groupSetFirstSn;
    sample->virtualSn = row->virtualSn;
    sample->sourceTimestamp = row->sourceTimestamp;
    sample->deadline = row->deadline;
    sample->writerTimestampSec = row->writerTimestampSec;
    sample->writerTimestampFrac = row->writerTimestampFrac;
    sample->coherentSetSampleCount = row->coherentSetSampleCount;
    sample->flags = row->flags;
    sample->bitmap = row->bitmap;
    sample->kind = row->kind;
    sample->sampleState = row->sampleState;
    sample->priority = row->priority;
    sample->statusInfoFlags = row->statusInfoFlags;
    sample->isAppAck = row->isAppAck;
    sample->isDurAck = row->isDurAck;
    memcpy(sample->identity, row->identity, sizeof(sample->identity));
    if (h->settings.keyed) {
        // The stored hash is in network order, and the copy turns it back into host order.
        // checkSampleRow has already confirmed its length.
        MIGRtpsKeyHash_ntohcopy(&sample->keyHash, &row->keyHash);
    } else {
        // Gives the same zero hash with length 16 that allocateSample sets up, whatever the sample
        // record held before.
        memset(&sample->keyHash, 0, sizeof(sample->keyHash));
        sample->keyHash.length = kKeyHashLength;
    }
    // The order of these two lists must match the order of the GUID indicators, because one index
    // g selects the length, the column and the field. The virtual GUID comes first.
    const struct MIGRtpsGuid *columns[WRITER_HISTORY_ODBC_GUID_COUNT] = {
        &row->virtualGuid, &row->sourceGuid, &row->relatedSourceGuid, &row->relatedReaderGuid};
    struct MIGRtpsGuid *fields[WRITER_HISTORY_ODBC_GUID_COUNT] = {
        &sample->virtualGuid, &sample->sourceGuid, &sample->relatedSourceGuid, &sample->relatedReaderGuid};
    for (int32_t g = 0; g < WRITER_HISTORY_ODBC_GUID_COUNT; ++g) {
        // A NULL virtual GUID means the writer's own. The other three become zero, which matches
        // copyToODBCSample, where a zero GUID is stored as NULL.
        if (lengths.guids[g]) {
            guidFromColumn(fields[g], columns[g]);
        } else if (g == WRITER_HISTORY_ODBC_GUID_VIRTUAL) {
            *fields[g] = h->writerGuid;
        } else {
            memset(fields[g], 0, sizeof(*fields[g]));
        }
    }
}

bool allocateRowBuffer(char **pointer, int32_t size) noexcept
{
    *pointer = nullptr;
    // Size 0 counts as success with a null pointer, so columns that are not in use need no special
    // case in the callers.
    if (size <= 0) return true;
    return ORXOsapiHeap_allocateArray(pointer, size, char);
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

// Packs a time into one 64-bit column, with the seconds in the upper half and the fraction in the
// lower. Infinite and invalid times are mapped to reserved values first, because their seconds do
// not fit the 32 bits available.
int64_t WriterHistoryOdbc_timeToBigint(const struct ORXNtpTime *time) noexcept
{
    // The largest seconds value still stored as a real time is 4294967294. From 4294967295 upwards
    // the time counts as infinite.
    if (time->sec > (int64_t)0xFFFFFFFE) return WRITER_HISTORY_ODBC_TIME_INFINITE;
    // Both fraction spellings, all zeros and all ones, count as the same invalid time, so they are
    // stored as one value.
    if (time->sec == -1 && (time->frac == 0 || time->frac == 0xFFFFFFFFu)) return WRITER_HISTORY_ODBC_TIME_INVALID;
    // A time of 2 seconds and fraction 0x80000000 becomes 0x280000000, which is 10737418240.
    // Seconds of 2147483648 and above set the sign bit, so the stored number is negative, yet it
    // still unpacks correctly.
    return (int64_t)(((uint64_t)(uint32_t)time->sec << 32) | time->frac);
}

struct ORXNtpTime WriterHistoryOdbc_bigintToTime(int64_t value) noexcept
{
    struct ORXNtpTime time;
    // The shift is done unsigned so that a negative column value does not smear its sign into the
    // seconds. For 0x280000000 this gives 2, and the low half gives back the fraction 0x80000000.
    time.sec = (int64_t)(uint32_t)((uint64_t)value >> 32);
    time.frac = (uint32_t)value;
    return time;
}

// Checks before copying, so the caller's key hash is unchanged when 0 is returned for a NULL, a
// wrong size or a wrong length word.
int32_t WriterHistoryOdbc_keyHashFromColumn(struct MIGRtpsKeyHash *keyHash, const struct MIGRtpsKeyHash *column,
                                            int64_t indicator) noexcept
{
    if (!checkKeyHashColumn(column, indicator)) return 0;
    MIGRtpsKeyHash_ntohcopy(keyHash, column);
    return 1;
}

// Writes the column in network order in either case. The result tells whether any part of the GUID
// is nonzero, which the caller uses to choose between a value and NULL.
int32_t WriterHistoryOdbc_guidToColumn(struct MIGRtpsGuid *column, const struct MIGRtpsGuid *guid) noexcept
{
    MIGRtpsGuid_htoncopy(column, guid);
    return guid->hostId != 0 || guid->appId != 0 || guid->instanceId != 0 || guid->objectId != 0;
}

// Allocates one instance row and one sample row sized from the settings, then presets the
// fixed-size lengths. A later copy into these buffers checks against the same settings, so the
// sizes must not change while the rows exist.
int32_t WriterHistoryOdbcRowBuffers_initialize(struct WriterHistoryOdbc *h) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcRowBuffers_initialize";
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    // Checked before anything is allocated, because the count sizes the arrays here and indexes
    // fixed arrays of WRITER_HISTORY_ODBC_ENCAPSULATION_MAX entries elsewhere, such as those in
    // checkSampleRow.
    if (s->encapsulationCount < 1 || s->encapsulationCount > WRITER_HISTORY_ODBC_ENCAPSULATION_MAX) {
        logError(METHOD_NAME, "encapsulation count out of range");
        return 0;
    }
    // The two structures come first because the arrays hang off their members. The short-circuit
    // keeps a failed structure from being dereferenced.
    bool ok = ORXOsapiHeap_allocateStructure(&rows->instance, struct WriterHistoryOdbcInstance) &&
              ORXOsapiHeap_allocateStructure(&rows->sample, struct WriterHistoryOdbcSample) &&
              ORXOsapiHeap_allocateArray(&rows->instance->keyData, s->encapsulationCount, struct VRAKBuffer) &&
              ORXOsapiHeap_allocateArray(&rows->sample->serializedData, s->encapsulationCount,
                                         struct ZEPH_WriterHistory_SerializedData);
    for (int32_t i = 0; ok && i < s->encapsulationCount; ++i) {
        // An encapsulation with key or sample size 0 ends up with a null row pointer, and the copy
        // functions skip it by testing the same size.
        ok = allocateRowBuffer(&rows->instance->keyData[i].pointer, s->keyDataSize[i]) &&
             allocateRowBuffer(&rows->sample->serializedData[i].buffer.pointer, s->sampleDataSize[i]);
        if (ok) {
            rows->instance->keyData[i].length = s->keyDataSize[i];
            rows->sample->serializedData[i].encapsulationId = s->encapsulationIds[i];
            rows->sample->serializedData[i].buffer.length = s->sampleDataSize[i];
        }
    }
    ok = ok && allocateRowBuffer(&rows->sample->protocolParameters, s->inlineQosSize);
    if (!ok) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "allocate ODBC row buffers");
        WriterHistoryOdbcRowBuffers_finalize(h);
        return 0;
    }
    /* The sample row's key hash of an unkeyed writer: 16 zero bytes, length
     * 16 in network order. */
    rows->sample->keyHash.length = __builtin_bswap32(kKeyHashLength);
    // The instance row and the parameter area get the same network-order length as the sample row,
    // so their hashes are well formed before a first copy.
    rows->instance->keyHash.length = __builtin_bswap32(kKeyHashLength);
    rows->parameters.keyHash.length = __builtin_bswap32(kKeyHashLength);
    // These columns have fixed sizes, so their lengths are set once here. Of the parameter
    // lengths, those for the three optional GUIDs are later switched between this size and NULL by
    // copyToODBCSample.
    rows->lengths.keyHashParameter = WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE;
    rows->lengths.keyHashFetch = WRITER_HISTORY_ODBC_KEY_HASH_COLUMN_SIZE;
    for (int32_t g = 0; g < WRITER_HISTORY_ODBC_GUID_COUNT; ++g) {
        rows->lengths.guidParameter[g] = WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE;
        rows->lengths.guidFetch[g] = WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE;
    }
    return 1;
}

// Frees the inner blocks before the arrays that hold their addresses, and the arrays before the
// structures. It uses the configured encapsulation count, which must still be the one the rows
// were allocated with.
void WriterHistoryOdbcRowBuffers_finalize(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    const int32_t count = h->settings.encapsulationCount;
    if (rows->instance != nullptr) {
        // Tested separately because initialization may have stopped after the structure and before
        // its array.
        if (rows->instance->keyData != nullptr) {
            for (int32_t i = 0; i < count; ++i) ORXOsapiHeap_freeArray(rows->instance->keyData[i].pointer);
            ORXOsapiHeap_freeArray(rows->instance->keyData);
        }
        ORXOsapiHeap_freeStructure(rows->instance);
    }
    if (rows->sample != nullptr) {
        if (rows->sample->serializedData != nullptr) {
            for (int32_t i = 0; i < count; ++i) ORXOsapiHeap_freeArray(rows->sample->serializedData[i].buffer.pointer);
            ORXOsapiHeap_freeArray(rows->sample->serializedData);
        }
        ORXOsapiHeap_freeArray(rows->sample->protocolParameters);
        ORXOsapiHeap_freeStructure(rows->sample);
    }
    // Cleared so that a second call finds nothing to free.
    rows->instance = nullptr;
    rows->sample = nullptr;
}

// Converts the row record's 64-bit fields into the parameter area. It reads the row record, not
// the caller's sample, so it has to run after the sample has been copied into the row.
int32_t WriterHistoryOdbcPlugin_copySampleBigintsToODBC(struct WriterHistoryOdbc *h) noexcept
{
    const struct WriterHistoryOdbcSample *row = h->rows.sample;
    struct WriterHistoryOdbcParameterArea *p = &h->rows.parameters;
    p->sn = WriterHistoryOdbc_snToBigint(&row->sn);
    p->setFirstSn = WriterHistoryOdbc_snToBigint(&row->setFirstSn);
    p->groupSetFirstSn = WriterHistoryOdbc_snToBigint(&row->groupSetFirstSn);
    p->virtualSn = WriterHistoryOdbc_snToBigint(&row->virtualSn);
    p->sourceTimestamp = WriterHistoryOdbc_timeToBigint(&row->sourceTimestamp);
    p->writerTimestampSec = row->writerTimestampSec;
    // The fraction is an unsigned 32-bit value and fits a signed 64-bit column without change, so
    // unlike the two packed times the writer timestamp is kept in two columns.
    p->writerTimestampFrac = (int64_t)row->writerTimestampFrac;
    p->deadline = WriterHistoryOdbc_timeToBigint(&row->deadline);
    return 1;
}

// The reverse step after a fetch: moves the fetched 64-bit values into the row record. It belongs
// between the fetch and copyFromODBCSample, which would otherwise copy the numbers and times of an
// earlier row.
int32_t WriterHistoryOdbcPlugin_copySampleBigintsFromODBC(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcSample *row = h->rows.sample;
    const struct WriterHistoryOdbcFetchArea *f = &h->rows.fetch;
    row->sn = WriterHistoryOdbc_bigintToSn(f->sn);
    row->setFirstSn = WriterHistoryOdbc_bigintToSn(f->setFirstSn);
    row->groupSetFirstSn = WriterHistoryOdbc_bigintToSn(f->groupSetFirstSn);
    row->virtualSn = WriterHistoryOdbc_bigintToSn(f->virtualSn);
    row->sourceTimestamp = WriterHistoryOdbc_bigintToTime(f->sourceTimestamp);
    row->writerTimestampSec = f->writerTimestampSec;
    // Keeps the low 32 bits, which is the full value when copySampleBigintsToODBC wrote the
    // column.
    row->writerTimestampFrac = (uint32_t)f->writerTimestampFrac;
    row->deadline = WriterHistoryOdbc_bigintToTime(f->deadline);
    return 1;
}

// Fills just the payload columns. On a refusal some encapsulations may already hold the new bytes
// while others still hold those of an earlier sample, so a 0 result must keep the statement from
// running.
int32_t WriterHistoryOdbcPlugin_copyToODBCSampleForUpdatePayload(struct WriterHistoryOdbc *h,
                                                                 const struct WriterHistoryOdbcSample *sample) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyToODBCSampleForUpdatePayload";
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->sampleDataSize[i] == 0) continue;
        // A sample without a serialized-data array is stored with NULL in each payload column,
        // through the null pointer and zero length passed on below.
        const struct VRAKBuffer *payload =
            sample->serializedData != nullptr ? &sample->serializedData[i].buffer : nullptr;
        // With a configured size of 1024, a payload of 1024 bytes is stored and one of 1025 is
        // refused with the message below, which names the setting to raise.
        if (!copyBytesToRow(rows->sample->serializedData[i].buffer.pointer, s->sampleDataSize[i],
                            &rows->lengths.payload[i], payload != nullptr ? payload->pointer : nullptr,
                            payload != nullptr ? payload->length : 0)) {
            WRITER_HISTORY_ODBC_LOG(
                ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s,
                "sample cannot be stored in database. Increase database_sample_buffer_max_size value");
            return 0;
        }
    }
    return 1;
}

// Copies the fields that may change after a sample is first stored, without touching the payload.
// Fields outside this group keep their earlier values in the row record.
int32_t WriterHistoryOdbcPlugin_copyToODBCSampleForUpdate(struct WriterHistoryOdbc *h,
                                                          const struct WriterHistoryOdbcSample *sample) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyToODBCSampleForUpdate";
    struct WriterHistoryOdbcSample *row = h->rows.sample;
    // Done before the plain fields, so a list that is too long is refused with the rest of the row
    // record unchanged.
    if (!copyBytesToRow(row->protocolParameters, h->settings.inlineQosSize, &h->rows.lengths.protocolParameters,
                        sample->protocolParameters, sample->protocolParametersLength)) {
        logError(METHOD_NAME, "copy protocol parameters");
        return 0;
    }
    row->sn = sample->sn;
    row->deadline = sample->deadline;
    row->flags = sample->flags;
    row->bitmap = sample->bitmap;
    row->sampleState = sample->sampleState;
    row->isAppAck = sample->isAppAck;
    row->isDurAck = sample->isDurAck;
    // This converts the whole group of 64-bit fields, including those not set above, so their
    // parameters may reflect an earlier sample. copyToODBCSample therefore converts again once it
    // has set them.
    return WriterHistoryOdbcPlugin_copySampleBigintsToODBC(h);
}

// Prepares a complete row in three steps: payload, changeable fields, then the fields fixed at
// creation. The two steps that can fail come first, and either one makes the result 0.
int32_t WriterHistoryOdbcPlugin_copyToODBCSample(struct WriterHistoryOdbc *h,
                                                 const struct WriterHistoryOdbcSample *sample) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyToODBCSample";
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    struct WriterHistoryOdbcSample *row = rows->sample;
    if (!WriterHistoryOdbcPlugin_copyToODBCSampleForUpdatePayload(h, sample)) {
        logError(METHOD_NAME, "copy payload");
        return 0;
    }
    if (!WriterHistoryOdbcPlugin_copyToODBCSampleForUpdate(h, sample)) return 0;
    row->virtualSn = sample->virtualSn;
    row->setFirstSn = sample->setFirstSn;
    row->groupSetFirstSn = sample->groupSetFirstSn;
    row->coherentSetSampleCount = sample->coherentSetSampleCount;
    // The hash is stored in network order, the form checkKeyHashColumn expects when the row is
    // read again.
    MIGRtpsKeyHash_htoncopy(&row->keyHash, &sample->keyHash);
    row->writerTimestampSec = sample->writerTimestampSec;
    row->writerTimestampFrac = sample->writerTimestampFrac;
    row->sourceTimestamp = sample->sourceTimestamp;
    row->priority = sample->priority;
    row->statusInfoFlags = sample->statusInfoFlags;
    row->kind = sample->kind;
    memcpy(row->identity, sample->identity, sizeof(row->identity));
    /* The virtual GUID is always stored; the others are NULL when zero. */
    (void)WriterHistoryOdbc_guidToColumn(&row->virtualGuid, &sample->virtualGuid);
    // Set even for a zero GUID, so the result of the conversion is ignored. A NULL here would be
    // read back as the writer's own GUID.
    rows->lengths.guidParameter[WRITER_HISTORY_ODBC_GUID_VIRTUAL] = WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE;
    const struct MIGRtpsGuid *guids[] = {&sample->sourceGuid, &sample->relatedSourceGuid, &sample->relatedReaderGuid};
    struct MIGRtpsGuid *columns[] = {&row->sourceGuid, &row->relatedSourceGuid, &row->relatedReaderGuid};
    for (int32_t g = 0; g < 3; ++g) {
        // Slot 0 belongs to the virtual GUID, so the three optional ones go to slots 1 to 3. The
        // lists above must keep this order: source, related source, related reader.
        rows->lengths.guidParameter[g + 1] = WriterHistoryOdbc_guidToColumn(columns[g], guids[g])
                                                 ? WRITER_HISTORY_ODBC_GUID_COLUMN_SIZE
                                                 : WRITER_HISTORY_ODBC_SQL_NULL_DATA;
    }
    // A second conversion is needed because the one inside copyToODBCSampleForUpdate ran before
    // the virtual, set and timestamp fields reached the row.
    return WriterHistoryOdbcPlugin_copySampleBigintsToODBC(h);
}

// Turns a fetched row into a sample record that already has its buffers. A row refused by the
// checks leaves the sample unchanged, but a payload failure comes after the fields were copied. In
// that case the payloads obtained so far remain in the record for freeSample to return.
int32_t WriterHistoryOdbcPlugin_copyFromODBCSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                                                   struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyFromODBCSample";
    SampleRowLengths lengths;
    const char *refused = checkSampleRow(h, &lengths);
    // A row with inline QoS needs a sample allocated with a protocol-parameters buffer. A NULL or
    // empty column can go into a sample without one.
    if (refused == nullptr && lengths.protocolParameters > 0 && sample->protocolParameters == nullptr) {
        refused = "protocol parameters buffer";
    }
    if (refused != nullptr) {
        logError(METHOD_NAME, refused);
        return 0;
    }
    copySampleFieldsFromRow(h, sample, lengths);
    // Set before the header is filled, since the header takes its inline QoS length from this
    // field. It also replaces the full buffer size that allocateSample put there.
    sample->protocolParametersLength = (int32_t)lengths.protocolParameters;
    if (lengths.protocolParameters > 0) {
        memcpy(sample->protocolParameters, h->rows.sample->protocolParameters, (size_t)lengths.protocolParameters);
    }
    WriterHistoryOdbcSample_fillHeader(sample, h->settings.keyed);
    for (int32_t i = 0; i < h->settings.encapsulationCount; ++i) {
        struct ZEPH_WriterHistory_SerializedData *data = &sample->serializedData[i];
        data->encapsulationId = h->settings.encapsulationIds[i];
        // NULL in the row becomes an empty payload and the owner is not asked for memory. The old
        // pointer is overwritten without being returned, so the sample should not hold a payload
        // when it comes in.
        if (lengths.payload[i] < 0) {
            data->buffer.length = 0;
            data->buffer.pointer = nullptr;
            continue;
        }
        if (!copyPayloadFromRow(h, sample, i, lengths.payload[i], METHOD_NAME)) return 0;
    }
    return 1;
}

// Converts the instance row's 64-bit fields for binding. The deadline is passed as two plain
// numbers, whereas the other three times are packed into one value each.
int32_t WriterHistoryOdbcPlugin_copyInstanceBigintsToODBC(struct WriterHistoryOdbc *h) noexcept
{
    const struct WriterHistoryOdbcInstance *row = h->rows.instance;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    rows->parameters.nextDeadlineSec = row->nextDeadlineSec;
    rows->parameters.nextDeadlineFrac = row->nextDeadlineFrac;
    rows->instanceValues.dispose = WriterHistoryOdbc_timeToBigint(&row->disposeTime);
    rows->instanceValues.alive = WriterHistoryOdbc_timeToBigint(&row->aliveTime);
    rows->instanceValues.lastSourceTimestamp = WriterHistoryOdbc_timeToBigint(&row->lastSourceTimestamp);
    // When tracking is off this parameter is left alone, so it keeps whatever another operation
    // put there.
    if (h->settings.instanceSnTracked) rows->parameters.targetSn = WriterHistoryOdbc_snToBigint(&row->instanceSn);
    return 1;
}

// Must run after a fetch and before copyFromODBCInstance, which takes these fields from the
// instance row record.
int32_t WriterHistoryOdbcPlugin_copyInstanceBigintsFromODBC(struct WriterHistoryOdbc *h) noexcept
{
    struct WriterHistoryOdbcInstance *row = h->rows.instance;
    const struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    row->nextDeadlineSec = rows->fetch.nextDeadlineSec;
    row->nextDeadlineFrac = rows->fetch.nextDeadlineFrac;
    row->disposeTime = WriterHistoryOdbc_bigintToTime(rows->instanceValues.dispose);
    row->aliveTime = WriterHistoryOdbc_bigintToTime(rows->instanceValues.alive);
    row->lastSourceTimestamp = WriterHistoryOdbc_bigintToTime(rows->instanceValues.lastSourceTimestamp);
    // The instance's sequence number arrives in the same fetch field that samples and the writer
    // row use, so it has to be picked up before another fetch overwrites it.
    if (h->settings.instanceSnTracked) row->instanceSn = WriterHistoryOdbc_bigintToSn(rows->fetch.sn);
    return 1;
}

// Copies what changes during an instance's life and leaves the key data columns as they are. The
// key hash is included so the row identifies its instance even when copyKeyToODBCInstance was not
// called.
int32_t WriterHistoryOdbcPlugin_copyStateToODBCInstance(struct WriterHistoryOdbc *h,
                                                        const struct WriterHistoryOdbcInstance *instance) noexcept
{
    struct WriterHistoryOdbcInstance *row = h->rows.instance;
    row->registered = instance->registered;
    row->lastSourceTimestamp = instance->lastSourceTimestamp;
    row->disposed = instance->disposed;
    row->nextDeadlineSec = instance->nextDeadlineSec;
    row->nextDeadlineFrac = instance->nextDeadlineFrac;
    row->disposeTime = instance->disposeTime;
    row->aliveTime = instance->aliveTime;
    row->instanceSn = instance->instanceSn;
    MIGRtpsKeyHash_htoncopy(&row->keyHash, &instance->keyHash);
    return WriterHistoryOdbcPlugin_copyInstanceBigintsToODBC(h);
}

// Fills the key columns and the key hash. A key longer than its column is refused. The row's key
// hash is then still the previous one, although key bytes of earlier encapsulations may have
// changed.
int32_t WriterHistoryOdbcPlugin_copyKeyToODBCInstance(struct WriterHistoryOdbc *h,
                                                      const struct WriterHistoryOdbcInstance *instance) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyKeyToODBCInstance";
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    for (int32_t i = 0; i < s->encapsulationCount; ++i) {
        if (s->keyDataSize[i] == 0) continue;
        // An instance without a key-data array is stored with NULL keys.
        const struct VRAKBuffer *key = instance->keyData != nullptr ? &instance->keyData[i] : nullptr;
        if (!copyBytesToRow(rows->instance->keyData[i].pointer, s->keyDataSize[i], &rows->lengths.keyData[i],
                            key != nullptr ? key->pointer : nullptr, key != nullptr ? key->length : 0)) {
            logError(METHOD_NAME, "key data too long");
            return 0;
        }
    }
    MIGRtpsKeyHash_htoncopy(&rows->instance->keyHash, &instance->keyHash);
    return 1;
}

int32_t WriterHistoryOdbcPlugin_copyToODBCInstance(struct WriterHistoryOdbc *h,
                                                   const struct WriterHistoryOdbcInstance *instance) noexcept
{
    // The key goes first because it is the step that can be refused. The state is then not copied
    // and the 64-bit parameters are not converted.
    if (!WriterHistoryOdbcPlugin_copyKeyToODBCInstance(h, instance)) return 0;
    return WriterHistoryOdbcPlugin_copyStateToODBCInstance(h, instance);
}

// Validates the hash, both flags and each key column before the instance changes, then copies. The
// instance must bring a key buffer for each key column that is not NULL.
int32_t WriterHistoryOdbcPlugin_copyFromODBCInstance(struct WriterHistoryOdbc *h,
                                                     struct WriterHistoryOdbcInstance *instance) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_copyFromODBCInstance";
    const struct WriterHistoryOdbcSettings *s = &h->settings;
    const struct WriterHistoryOdbcRowBuffers *rows = &h->rows;
    const struct WriterHistoryOdbcInstance *row = rows->instance;
    int64_t keyLengths[WRITER_HISTORY_ODBC_ENCAPSULATION_MAX] = {};
    // The key hash is checked whether or not the writer is keyed, unlike in checkSampleRow. The
    // flags must be exactly 0 or 1.
    bool accepted = checkKeyHashColumn(&row->keyHash, rows->lengths.keyHashFetch) &&
                    (row->registered == 0 || row->registered == 1) && (row->disposed == 0 || row->disposed == 1);
    for (int32_t i = 0; accepted && i < s->encapsulationCount; ++i) {
        if (s->keyDataSize[i] == 0) continue;
        // The length is checked against the configured key size, which is also the size
        // allocateInstance gives each buffer, so the copy further down stays within it.
        accepted = WriterHistoryOdbc_checkColumnLength(rows->lengths.keyData[i], s->keyDataSize[i], &keyLengths[i]) &&
                   (rows->lengths.keyData[i] == WRITER_HISTORY_ODBC_SQL_NULL_DATA ||
                    (instance->keyData != nullptr && instance->keyData[i].pointer != nullptr));
        // Marks NULL with a negative length, so that the copy loop can tell it from a present key
        // of length 0.
        if (rows->lengths.keyData[i] == WRITER_HISTORY_ODBC_SQL_NULL_DATA) keyLengths[i] = -1;
    }
    if (!accepted) {
        logError(METHOD_NAME, "instance row refused");
        return 0;
    }
    MIGRtpsKeyHash_ntohcopy(&instance->keyHash, &row->keyHash);
    instance->registered = row->registered;
    instance->disposed = row->disposed;
    instance->lastSourceTimestamp = row->lastSourceTimestamp;
    instance->nextDeadlineSec = row->nextDeadlineSec;
    instance->nextDeadlineFrac = row->nextDeadlineFrac;
    instance->disposeTime = row->disposeTime;
    instance->aliveTime = row->aliveTime;
    instance->instanceSn = row->instanceSn;
    instance->sampleCount = row->sampleCount;
    // The array can be missing only if no key column holds a value, as the checks above refuse
    // other rows. There is then nothing to copy.
    for (int32_t i = 0; i < s->encapsulationCount && instance->keyData != nullptr; ++i) {
        if (s->keyDataSize[i] == 0) continue;
        struct VRAKBuffer *key = &instance->keyData[i];
        if (keyLengths[i] < 0) {
            // A NULL key needs no buffer, so it goes back to its pool at once. Clearing the
            // pointer keeps freeInstance from returning it again.
            if (key->pointer != nullptr && h->keyDataPools[i] != nullptr) {
                VRAKFastBufferPool_returnBuffer(h->keyDataPools[i], key->pointer);
                key->pointer = nullptr;
            }
            key->length = 0;
            continue;
        }
        memcpy(key->pointer, row->keyData[i].pointer, (size_t)keyLengths[i]);
        // The length now gives the real key size, for example 10 in a buffer of 16, rather than
        // the capacity set at allocation.
        key->length = (int32_t)keyLengths[i];
    }
    // Records that this instance came from the database and has a row there.
    instance->rowExists = 1;
    return 1;
}

// Restores the writer's last sequence number and last source timestamp from the fetch area. That
// area is shared with sample and instance reads, so this must follow the fetch of the writer row
// directly.
int32_t WriterHistoryOdbcPlugin_copyWriterHistoryRowFromODBC(struct WriterHistoryOdbc *h) noexcept
{
    h->lastAvailableSn = WriterHistoryOdbc_bigintToSn(h->rows.fetch.sn);
    h->lastSourceTimestamp = WriterHistoryOdbc_bigintToTime(h->rows.fetch.sourceTimestamp);
    return 1;
}

// Keeps a second copy of the flags, bitmap and protocol parameters next to the current ones, so
// the sample holds both states of these fields.
int32_t WriterHistoryOdbcPlugin_storeChangeableSampleFields(struct WriterHistoryOdbcSample *sample) noexcept
{
    sample->storedFlags = sample->flags;
    sample->storedBitmap = sample->bitmap;
    // Starts at 0 so that an old length does not survive when there are no parameters or no buffer
    // for the copy.
    sample->storedProtocolParametersLength = 0;
    if (sample->protocolParametersLength > 0 && sample->protocolParameters != nullptr &&
        sample->storedProtocolParameters != nullptr) {
        // Both buffers come from the same pool and so have the same size, which is enough as long
        // as the current length is within it.
        memcpy(sample->storedProtocolParameters, sample->protocolParameters, (size_t)sample->protocolParametersLength);
        sample->storedProtocolParametersLength = sample->protocolParametersLength;
    }
    return 1;
}

// Builds the driver's view of the record from fields that must already be set. The header points
// into the sample itself for the key hash and the extra part, so the sample must stay at its
// address while the header is in use.
void WriterHistoryOdbcSample_fillHeader(struct WriterHistoryOdbcSample *sample, int32_t keyed) noexcept
{
    struct ZEPH_WriterHistory_Sample *header = &sample->header;
    header->sn = sample->sn;
    WriterHistorySessionSample_setSourceTime(header, &sample->sourceTimestamp);
    const struct ORXNtpTime written = {sample->writerTimestampSec, sample->writerTimestampFrac};
    WriterHistorySessionSample_setSampleTime(header, &written);
    // A null key hash tells the driver that the sample has no key, so the zero hash of an unkeyed
    // sample is not exposed.
    header->keyHash = keyed ? &sample->keyHash : nullptr;
    header->kind = (uint8_t)sample->kind;
    /* No block parts: the serialized-data pointer stands right after the
     * header, the record's own serializedData. */
    header->sampleBits = 0;
    header->sessionBits = 0;
    header->sessionId = 0; /* the history's one session */
    // The header shares the sample's buffer and does not own it; freeSample returns it through the
    // sample's pointer.
    header->inlineQos = sample->protocolParameters;
    /* A list longer than the driver's 16-bit length is not sent (the
     * history then hands the driver no inline-QoS pool either). */
    const int32_t length = sample->protocolParametersLength;
    // A list of 65535 bytes is passed with its length, and one of 65536 becomes 0. The range test
    // comes before the cast, which would otherwise cut the value to its low 16 bits.
    header->inlineQosLength =
        sample->protocolParameters != nullptr && length > 0 && length <= UINT16_MAX ? (uint16_t)length : 0;
    struct ZEPH_WriterHistory_SampleExtra *extra = &sample->headerExtra;
    // The optional parts are cleared explicitly, so that filling the header again for a reused
    // sample leaves nothing from its last use.
    extra->cookie = {0, nullptr};
    extra->batchStatus = nullptr;
    extra->sampleInfos = nullptr;
    extra->coherentSetSn = sample->setFirstSn;
    extra->coherentSetSampleCount = sample->coherentSetSampleCount;
    extra->priority = sample->priority;
    extra->cookieFromPool = 0;
    // The latest possible time, so the sample is not given an expiry here.
    extra->keepUntil = {ORX_NTP_TIME_SEC_MAX, ORX_NTP_TIME_FRAC_MAX};
    extra->readerGuid = {0, 0, 0, 0};
    // Set after the extra part has been filled. It points to the sample's embedded headerExtra, so
    // there is nothing separate to free.
    header->extra = extra;
    header->nextInSession = nullptr;
}

// Brings the sample's own fields into line after the driver has worked on the header. It covers
// two cases: a buffer the driver supplied, and a changed length in the buffer the sample already
// had.
void WriterHistoryOdbcSample_takeInlineQos(struct WriterHistoryOdbcSample *sample) noexcept
{
    struct ZEPH_WriterHistory_Sample *header = &sample->header;
    /* A sample made without a protocol-parameters buffer gets one of the
     * same pool from the driver (the history's inline-QoS pool), which it
     * keeps and gives back with its record. */
    if (sample->protocolParameters == nullptr && header->inlineQos != nullptr)
        sample->protocolParameters = header->inlineQos;
    // After an adoption both pointers are equal, so the length is taken over as well. If the
    // header points to a different buffer, the sample keeps its own length, which describes its
    // own buffer.
    if (header->inlineQos == sample->protocolParameters) sample->protocolParametersLength = header->inlineQosLength;
}
