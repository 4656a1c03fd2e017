/* Flat-data samples: allocation, creation, cloning, headers and streams.
 *
 * A sample is one heap block (ORXXCdrHeap_allocate) owned by whoever created
 * it and freed with ORXXCdrFlatData_deleteSample. Nothing here keeps state
 * between calls except the interpreter table of FlatData_impl.h, written at
 * start-up and read through an atomic pointer. Streams set up here are caller
 * records laid over the caller's buffer: the buffer, alignment origin and
 * cursor at its start, the host byte order noted, padding left unwritten.
 *
 * The header is always big-endian; the byte order of the data is bit 0 of
 * the id (1: little-endian), which is how both XCDR1 and XCDR2 samples tell
 * it, so the operations that only read the header accept either version.
 */
#include "xcdr/flat_data/FlatData.h"

#include <atomic>
#include <string.h>

#include "xcdr/flat_data/FlatData_impl.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/stream/Stream.h"

namespace zeph::xcdr::detail {

namespace {
std::atomic<const FlatDataInterpreterOps *> g_flatDataInterpreterOps{nullptr};
} // namespace

void flatDataSetInterpreterOps(const FlatDataInterpreterOps *ops) noexcept
{
    g_flatDataInterpreterOps.store(ops, std::memory_order_release);
}

void flatDataInstallInterpreterOpsIfNone(const FlatDataInterpreterOps *ops) noexcept
{
    const FlatDataInterpreterOps *none = nullptr;
    (void)g_flatDataInterpreterOps.compare_exchange_strong(none, ops, std::memory_order_acq_rel,
                                                           std::memory_order_acquire);
}

const FlatDataInterpreterOps *flatDataGetInterpreterOps() noexcept
{
    return g_flatDataInterpreterOps.load(std::memory_order_acquire);
}

} // namespace zeph::xcdr::detail

using namespace zeph::xcdr::detail;

namespace {

const char *const FLAT_METHOD_NAME = "orx::flat";
/* Anything above this cannot be cloned: its buffer would exceed the largest
 * serialized size. */
const uint64_t FLAT_CLONE_MAX_DATA_SIZE = 0x7FFFFBFBu;

void logError2s(const char *file, int32_t line, const char *method, uint32_t messageId, const char *first,
                const char *second) noexcept
{
    ORXXCdrLogParam p[2] = {};
    p[0].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[0].stringValue = first;
    p[1].kind = ORX_XCDR_LOG_PARAM_STRING;
    p[1].stringValue = second;
    ORXXCdrLog_logWithParams(file, method, line, ORX_XCDR_LOG_LEVEL_ERROR, messageId, 2, p);
}

const char *typeNameOf(const FlatDataInterpreterOps *ops, const ORXXCdrInterpreterPrograms *programs) noexcept
{
    const char *name = nullptr;
    if (ops != nullptr && ops->getTypeName != nullptr && programs != nullptr) {
        name = ops->getTypeName(programs);
    }
    return name != nullptr ? name : "anonymous";
}

/* Sets stream over [buffer, buffer + length) as every flat-data stream is set
 * up: origin and cursor at the start, host byte order, no zero fill. */
void setStream(ORXCdrStream *stream, char *buffer, uint32_t length) noexcept
{
    ORXXCdrStream_initWithBuffer(stream, buffer, length);
}

/* Writes a header with id; the data's byte order follows bit 0 of the id. */
int32_t writeHeader(ORXCdrStream *stream, uint16_t id) noexcept
{
    return ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(
               stream, id, (uint8_t)ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(id))
               ? 1
               : 0;
}

/* Reads the 4-byte header at buffer into stream (id, options, byte order);
 * leaves the stream's window on the header. */
int32_t readHeader(ORXCdrStream *stream, const char *buffer) noexcept
{
    setStream(stream, const_cast<char *>(buffer), ORX_CDR_ENCAPSULATION_HEADER_SIZE);
    return ORXXCdrStream_deserializeAndSetCdrEncapsulation(stream) ? 1 : 0;
}

/* The 32-bit word at at, in the byte order of the stream's data. */
uint32_t loadU32(const ORXCdrStream *stream, const char *at) noexcept
{
    uint32_t v;
    memcpy(&v, at, sizeof(v));
    return stream->needByteSwap ? __builtin_bswap32(v) : v;
}

char *mutableSampleForSize(uint32_t maxSize) noexcept
{
    /* A mutable sample always holds at least its member-list length word,
     * whatever size the type reports. */
    const uint32_t dataSize = maxSize < 4u ? 4u : maxSize;
    char *buffer = ORXXCdrFlatData_allocateSample(dataSize);
    if (buffer == nullptr) {
        return nullptr;
    }
    if (!ORXXCdrFlatData_initializeMutableSample(buffer)) {
        ORXXCdrFlatData_deleteSample(buffer);
        return nullptr;
    }
    return buffer;
}

} // namespace

extern "C" {

char *ORXXCdrFlatData_allocateSample(uint64_t dataSize) noexcept
{
    if (dataSize > ORX_XCDR_FLAT_DATA_MAX_SERIALIZED_SIZE) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
                   "serialized size maximum allowed size");
        return nullptr;
    }
    /* dataSize fits in 31 bits here, so the 32-bit sum cannot wrap. */
    const uint32_t size = (((uint32_t)dataSize + 3u) & ~3u) + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    if (size > ORX_XCDR_FLAT_DATA_MAX_SERIALIZED_SIZE) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
                   "serialized size maximum allowed size");
        return nullptr;
    }
    char *buffer = (char *)ORXXCdrHeap_allocate(size);
    if (buffer == nullptr) {
        logError1d(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, (int32_t)size);
        return nullptr;
    }
    return buffer;
}

char *ORXXCdrFlatData_createSampleFinal(uint64_t dataSize, const struct ORXXCdrInterpreterPrograms *programs) noexcept
{
    char *buffer = ORXXCdrFlatData_allocateSample(dataSize);
    if (buffer == nullptr) {
        return nullptr;
    }
    ORXCdrStream stream = {};
    setStream(&stream, buffer, ORX_CDR_ENCAPSULATION_HEADER_SIZE);
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&stream, ORX_CDR_ENCAPSULATION_ID_CDR2_LE, 1)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s,
                   "FlatData sample encapsulation header initialization");
        ORXXCdrFlatData_deleteSample(buffer);
        return nullptr;
    }
    /* allocateSample refused anything above 31 bits. */
    if (!ORXXCdrFlatData_initializeSample(buffer + ORX_CDR_ENCAPSULATION_HEADER_SIZE, (uint32_t)dataSize, programs)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s,
                   "FlatData sample initialization");
        ORXXCdrFlatData_deleteSample(buffer);
        return nullptr;
    }
    return buffer;
}

int32_t ORXXCdrFlatData_initializeSample(char *data, uint32_t dataSize,
                                         const struct ORXXCdrInterpreterPrograms *programs) noexcept
{
    const FlatDataInterpreterOps *ops = flatDataGetInterpreterOps();
    const ORXXCdrProgram *program = nullptr;
    if (ops != nullptr && ops->getInitializeSampleProgram != nullptr && programs != nullptr) {
        program = ops->getInitializeSampleProgram(programs);
    }
    if (program == nullptr || ops->initializeSample == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "get initialize program");
        return 0;
    }
    if (data == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, "data == NULL");
        return 0;
    }
    memset(data, 0, dataSize);
    if (!ops->initializeSample(program, data)) {
        logError2s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_ss, "FlatData initialization",
                   typeNameOf(ops, programs));
        return 0;
    }
    return 1;
}

char *ORXXCdrFlatData_createSampleMutable(const struct ORXXCdrInterpreterPrograms *programs) noexcept
{
    const FlatDataInterpreterOps *ops = flatDataGetInterpreterOps();
    uint32_t maxSize = 0;
    if (ops == nullptr || ops->getMaxSerializedSizeXcdr2 == nullptr || programs == nullptr ||
        !ops->getMaxSerializedSizeXcdr2(programs, &maxSize)) {
        logError2s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_GET_FAILURE_ss, "get max serialized size",
                   typeNameOf(ops, programs));
        return nullptr;
    }
    if (maxSize >= 0x7FFFFFFFu) {
        return nullptr;
    }
    /* An unbounded type reports 0x7FFFFBFF, which allocateSample refuses. */
    return mutableSampleForSize(maxSize);
}

int32_t ORXXCdrFlatData_initializeMutableSample(char *buffer) noexcept
{
    if (buffer == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, "buffer == NULL");
        return 0;
    }
    ORXCdrStream stream = {};
    setStream(&stream, buffer, ORX_CDR_ENCAPSULATION_HEADER_SIZE);
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(&stream, ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE, 1)) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s,
                   "FlatData sample encapsulation header initialization");
        return 0;
    }
    /* No members yet: the top-level member list is empty. */
    const uint32_t zero = 0;
    memcpy(buffer + ORX_CDR_ENCAPSULATION_HEADER_SIZE, &zero, sizeof(zero));
    return 1;
}

char *ORXXCdrFlatData_cloneSample(const char *source, uint64_t dataSize) noexcept
{
    if (dataSize > FLAT_CLONE_MAX_DATA_SIZE) {
        return nullptr;
    }
    if (source == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, "source == NULL");
        return nullptr;
    }
    char *buffer = ORXXCdrFlatData_allocateSample(dataSize);
    if (buffer == nullptr) {
        return nullptr;
    }
    memcpy(buffer, source, (size_t)dataSize + ORX_CDR_ENCAPSULATION_HEADER_SIZE);
    return buffer;
}

char *ORXXCdrFlatData_initializeStream(struct ORXCdrStream *stream, char *buffer, uint64_t offset,
                                       uint32_t length) noexcept
{
    if (stream == nullptr || buffer == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
                   stream == nullptr ? "stream == NULL" : "buffer == NULL");
        return nullptr;
    }
    (void)readHeader(stream, buffer); /* a 4-byte window always holds the header */
    char *start = buffer + offset;
    stream->length = length;
    stream->bufferStart = start;
    stream->alignmentOrigin = start;
    stream->cursor = start;
    return start;
}

char *ORXXCdrFlatData_initializeStreamChecked(struct ORXCdrStream *stream, char *buffer, uint32_t sampleSize,
                                              uint64_t offset, uint32_t length) noexcept
{
    if (stream == nullptr || buffer == nullptr || sampleSize < ORX_CDR_ENCAPSULATION_HEADER_SIZE ||
        offset > sampleSize || length > sampleSize - offset) {
        return nullptr;
    }
    return ORXXCdrFlatData_initializeStream(stream, buffer, offset, length);
}

int32_t ORXXCdrFlatSample_initializeEncapsulationAndStream(char *buffer, struct ORXCdrStream *stream,
                                                           uint16_t encapsulationId, uint32_t length) noexcept
{
    if (stream == nullptr || buffer == nullptr) {
        logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
                   stream == nullptr ? "stream == NULL" : "buffer == NULL");
        return 0;
    }
    setStream(stream, buffer, length);
    return writeHeader(stream, encapsulationId);
}

int32_t ORXXCdrFlatSample_initializeEncapsulation(char *buffer, uint16_t encapsulationId) noexcept
{
    ORXCdrStream stream = {};
    return ORXXCdrFlatSample_initializeEncapsulationAndStream(buffer, &stream, encapsulationId,
                                                              ORX_CDR_ENCAPSULATION_HEADER_SIZE);
}

uint16_t ORXXCdrFlatSample_getEncapsulation(const char *buffer) noexcept
{
    if (buffer == nullptr) {
        return 0;
    }
    const uint8_t *bytes = (const uint8_t *)buffer;
    return (uint16_t)(bytes[0] * 256u + bytes[1]);
}

int32_t ORXXCdrFlatSample_getEncapsulationChecked(const char *buffer, uint32_t sampleSize,
                                                  uint16_t *encapsulationIdOut) noexcept
{
    if (buffer == nullptr || encapsulationIdOut == nullptr || sampleSize < ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        return 0;
    }
    *encapsulationIdOut = ORXXCdrFlatSample_getEncapsulation(buffer);
    return 1;
}

uint32_t ORXXCdrFlatSample_getMutableSampleSize(const char *buffer, uint64_t offset) noexcept
{
    if (buffer == nullptr) {
        return 0;
    }
    ORXCdrStream stream = {};
    (void)readHeader(&stream, buffer);
    const uint32_t word = loadU32(&stream, buffer + offset);
    /* word + 4 would wrap to a small size that looks valid; 0 never is one. */
    return word > 0xFFFFFFFFu - 4u ? 0u : word + 4u;
}

int32_t ORXXCdrFlatSample_getMutableSampleSizeChecked(const char *buffer, uint32_t sampleSize, uint64_t offset,
                                                      uint32_t *sizeOut) noexcept
{
    if (buffer == nullptr || sizeOut == nullptr || sampleSize < ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        return 0;
    }
    /* The length word lies in the data, after the header, and wholly inside
     * the sample. */
    if (offset < ORX_CDR_ENCAPSULATION_HEADER_SIZE || offset > sampleSize - 4u) {
        return 0;
    }
    ORXCdrStream stream = {};
    (void)readHeader(&stream, buffer);
    const uint32_t word = loadU32(&stream, buffer + offset);
    /* The object (its word and the word's count of bytes) must end inside
     * the sample: offset + 4 <= sampleSize was checked above. */
    if (word > sampleSize - (uint32_t)offset - 4u) {
        return 0;
    }
    *sizeOut = word + 4u;
    return 1;
}

void ORXXCdrFlatData_logPreconditionError(const char *file, int32_t line, const char *text) noexcept
{
    logError1s(file, line, FLAT_METHOD_NAME, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s, text);
}

void ORXXCdrFlatData_logCreationError(const char *file, int32_t line, const char *text) noexcept
{
    logError1s(file, line, FLAT_METHOD_NAME, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, text);
}

void ORXXCdrFlatData_logBuilderOutOfResources(const char *file, int32_t line) noexcept
{
    ORXXCdrLog_logWithParams(file, FLAT_METHOD_NAME, line, ORX_XCDR_LOG_LEVEL_ERROR,
                             ORX_XCDR_LOG_MSG_BUILDER_OUT_OF_RESOURCES, 0, nullptr);
}

uint16_t ORXXCdrEncapsulationId_getNativePlainCdr2(void) noexcept { return ORX_CDR_ENCAPSULATION_ID_CDR2_LE; }

uint16_t ORXXCdrEncapsulationId_getNativePlCdr2(void) noexcept { return ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE; }

} // extern "C"
