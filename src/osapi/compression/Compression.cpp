/* The compression plug-in records, the plug-in lookup, the log templates and
 * what the plug-ins share (argument checks, level translation).
 *
 * The three records are constants valid from load; there is no mutable
 * state here. bzip2 and LZ4 offer buffer streams that gather a batch and
 * compress it whole at the flush (BufferedStream.cpp); their destroy does
 * nothing and returns -2.
 */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <limits.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"

// Holds the shared base under the compression plug-ins. A one-shot call such as the bzip2 compress
// first passes its arguments through the check helpers here, then runs its library, stores the
// produced length and turns the library's outcome into a log message and a return code. The
// helpers report 1 for "carry on" and 0 for "stop, already logged", while the plug-in operations
// themselves report 0 for success. Callers reach the operations through constant records, which
// the lookup at the end hands out by id.
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_FAILURE_s[1] = {{0x202B000, "compression error: %s\n"}};
// A namespace-scope const has internal linkage in C++ by default; the extern declarations in
// Compression.h are what make these templates and the plug-in records visible to other translation
// units.
const struct ORXLogMessage ORX_OSAPI_UNCOMPRESSION_FAILURE_s[1] = {{0x202B001, "uncompression error: %s\n"}};
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL[1] = {
    {0x202B002, "Passed non valid compression level\n"}};
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_ERROR[1] = {{0x202B004, "Error in the compression library\n"}};
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR[1] = {
    {0x202B005, "There is not enough memory to compress the data\n"}};
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR[1] = {
    {0x202B006, "The output buffer length is not enough\n"}};
const struct ORXLogMessage ORX_OSAPI_COMPRESSION_LOG_CORRUPT_INPUT_DATA_ERROR[1] = {
    {0x202B007, "The input data was corrupted\n"}};

namespace zeph::osapi::detail {

// The tests form one chain, so only the first problem is logged and length is known to be non-null
// before it is read. Null buffers pass when their size is 0: output null with *length 0, or input
// null with inputLength 0.
int32_t checkBufferArguments(const char *method, const void *output, const int32_t *length, const void *input,
                             uint32_t inputLength) noexcept
{
    const char *problem = nullptr;
    if (length == nullptr) {
        problem = "output length pointer is NULL";
    } else if (*length < 0) {
        problem = "output capacity is negative";
    } else if (output == nullptr && *length != 0) {
        problem = "output buffer is NULL";
    } else if (input == nullptr && inputLength != 0) {
        problem = "input buffer is NULL";
    } else if (inputLength > (uint32_t)INT32_MAX) {
        // Later code keeps lengths in int32_t, so 2147483647 bytes is the longest input that
        // passes and 2147483648 is refused.
        problem = "input length exceeds max. integer value";
    }
    if (problem != nullptr) {
        logText(method, ORX_LOG_ANY_FAILURE_s, problem);
        return 0;
    }
    return 1;
}

// Accepts -1 to 10. Level 0 is valid here; a plug-in that cannot offer it refuses it separately
// with refuseStoredLevel.
int32_t isValidLevel(int32_t level, const char *method) noexcept
{
    if (level < ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT || level > ORX_OSAPI_COMPRESSION_LEVEL_MAX) {
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL);
        return 0;
    }
    return 1;
}

// The source range starts at 1, not at ORX_OSAPI_COMPRESSION_LEVEL_MIN, so -1 and 0 must be dealt
// with before the call. The bzip2 compress does this by refusing 0 and choosing its largest block
// for -1, which leaves only 1 to 10 to scale.
int32_t translateLevel(int32_t level, int32_t outMinimum, int32_t outMaximum) noexcept
{
    return (int32_t)ORXOsapiUtility_linearNormalization(level, 1, ORX_OSAPI_COMPRESSION_LEVEL_MAX, outMinimum,
                                                        outMaximum);
}

// For templates without a conversion, as no argument follows tmpl. Callers hand down their own
// __func__ as method, so the message names the operation that was called and not a helper.
void logTemplate(const char *method, const struct ORXLogMessage *tmpl) noexcept
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
               method, tmpl);
}

// tmpl must take exactly one string; text is passed as its argument, so a percent sign in text is
// not read as a format.
void logText(const char *method, const struct ORXLogMessage *tmpl, const char *text) noexcept
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
               method, tmpl, text);
}

// Buffers are checked before the level. A level of 11 with good buffers logs twice: the general
// wrong-level message, then the failure template filled with the plug-in's own levelText.
int32_t checkCompressArguments(const char *method, const void *output, const int32_t *length, const void *input,
                               uint32_t inputLength, int32_t level, const char *levelText) noexcept
{
    if (!checkBufferArguments(method, output, length, input, inputLength)) {
        return 0;
    }
    if (!isValidLevel(level, method)) {
        logText(method, ORX_OSAPI_COMPRESSION_FAILURE_s, levelText);
        return 0;
    }
    return 1;
}

// Returns 1 when the level may be used and 0 when it is refused. Only 0 is caught, so 11 would
// pass: the range check has to come first. It is kept apart from that check so the caller can
// answer -2 for level 0 and -1 for an invalid level.
int32_t refuseStoredLevel(const char *method, int32_t level, const char *unsupportedText) noexcept
{
    if (level != 0) {
        return 1;
    }
    logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL);
    logText(method, ORX_LOG_ANY_FAILURE_s, unsupportedText);
    return 0;
}

// Takes 64 bits so that a large count is compared before it is narrowed; on refusal *length keeps
// its old value. The bzip2 one-shots call this before they translate the library's result, so
// *length may change on a failed call too and is meaningful only with a result of 0.
int32_t storeOutputLength(const char *method, int32_t *length, uint64_t produced) noexcept
{
    if (produced > (uint64_t)INT32_MAX) {
        logText(method, ORX_LOG_ANY_FAILURE_s, "lengthInOut exceeds max. integer value");
        return 0;
    }
    *length = (int32_t)produced;
    return 1;
}

// The flag selects the allocator, so the block must later go to releaseInMode with the same flag;
// the owner has to remember it for as long as the block lives.
void *allocateInMode(int32_t withoutHeapHeader, size_t size) noexcept
{
    return withoutHeapHeader ? ORXOsapiHeap_mallocWithoutHeapHeader(size) : ORXOsapiHeap_malloc(size);
}

// Null is filtered out before either free function, so cleanup code can pass a block that was
// never allocated.
void releaseInMode(int32_t withoutHeapHeader, void *block) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (withoutHeapHeader) {
        ORXOsapiHeap_freeWithoutHeapHeader(block);
    } else {
        ORXOsapiHeap_free(block);
    }
}

// Logs at most one message per outcome. A full output buffer has three forms: OutputTooSmallQuiet
// gives -3 with no log, OutputTooSmall gives -3 with a log, and OutputBufferError logs the same
// text but gives -1. For bzip2, BZ_OUTBUFF_FULL therefore ends as -3 when compressing and as -1
// when uncompressing.
int32_t resultOf(const char *method, LibraryOutcome outcome) noexcept
{
    switch (outcome) {
    case LibraryOutcome::Ok: return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    case LibraryOutcome::OutputTooSmallQuiet: return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    case LibraryOutcome::OutputTooSmall:
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    case LibraryOutcome::OutputBufferError:
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    case LibraryOutcome::OutOfMemory:
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    case LibraryOutcome::CorruptInput:
        logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_CORRUPT_INPUT_DATA_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    // Leaves the switch for the general error below. With no default label, a compiler can warn
    // when a new outcome is not handled here.
    case LibraryOutcome::OtherError: break;
    }
    logTemplate(method, ORX_OSAPI_COMPRESSION_LOG_ERROR);
    return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
}

} // namespace zeph::osapi::detail

/* ---- bzip2 and LZ4 have nothing to release ------------------------------------------- */

int32_t ORXOsapi_Bzip2_destroy(const struct ORXOsapiCompressionPlugin *) ORX_NOEXCEPT
{
    return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
}

int32_t ORXOsapi_Lz4_destroy(const struct ORXOsapiCompressionPlugin *) ORX_NOEXCEPT
{
    return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
}

/* ---- The plug-in records ----------------------------------------------------------- */

const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB = {
    .pluginId = ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB,
    .fixedOverhead = 11,
    .compress = ORXOsapi_Zlib_compress,
    .uncompress = ORXOsapi_Zlib_uncompress,
    .destroy = ORXOsapi_Zlib_destroy,
    .initializeStream = ORXOsapi_Zlib_initializeStream,
    .writeFormattedString = ORXOsapi_Zlib_writeFormattedString,
    .finalizeStream = ORXOsapi_Zlib_finalizeStream,
    .writeBytes = ORXOsapi_Zlib_writeBytes,
    .flushStream = ORXOsapi_Zlib_flushStream,
    .setStream = ORXOsapi_Zlib_setStream,
    .getTotalBytesRead = ORXOsapi_Zlib_getTotalBytesRead,
    .getStreamMaxOverhead = ORXOsapi_Zlib_getStreamMaxOverhead,
    .discardLastWrite = ORXOsapi_Zlib_discardLastWrite,
};

// C++ requires designated initializers in member order, so these follow ORXOsapiCompressionPlugin.
// A slot added to the struct needs an entry in each record, because an omitted one becomes a null
// pointer that callers would jump through.
const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2 = {
    .pluginId = ORX_OSAPI_COMPRESSION_PLUGIN_ID_BZIP2,
    .fixedOverhead = 0,
    .compress = ORXOsapi_Bzip2_compress,
    .uncompress = ORXOsapi_Bzip2_uncompress,
    .destroy = ORXOsapi_Bzip2_destroy,
    .initializeStream = ORXOsapi_Bzip2_initializeStream,
    .writeFormattedString = ORXOsapi_Bzip2_writeFormattedString,
    .finalizeStream = ORXOsapi_Bzip2_finalizeStream,
    .writeBytes = ORXOsapi_Bzip2_writeBytes,
    .flushStream = ORXOsapi_Bzip2_flushStream,
    .setStream = ORXOsapi_Bzip2_setStream,
    .getTotalBytesRead = ORXOsapi_Bzip2_getTotalBytesRead,
    .getStreamMaxOverhead = ORXOsapi_Bzip2_getStreamMaxOverhead,
    .discardLastWrite = ORXOsapi_Bzip2_discardLastWrite,
};

// Every slot is filled, even destroy, which has nothing to do; callers can invoke an operation
// without testing its pointer first.
const struct ORXOsapiCompressionPlugin ORX_OSAPI_COMPRESSION_PLUGIN_LZ4 = {
    .pluginId = ORX_OSAPI_COMPRESSION_PLUGIN_ID_LZ4,
    .fixedOverhead = 15,
    .compress = ORXOsapi_Lz4_compress,
    .uncompress = ORXOsapi_Lz4_uncompress,
    .destroy = ORXOsapi_Lz4_destroy,
    .initializeStream = ORXOsapi_Lz4_initializeStream,
    .writeFormattedString = ORXOsapi_Lz4_writeFormattedString,
    .finalizeStream = ORXOsapi_Lz4_finalizeStream,
    .writeBytes = ORXOsapi_Lz4_writeBytes,
    .flushStream = ORXOsapi_Lz4_flushStream,
    .setStream = ORXOsapi_Lz4_setStream,
    .getTotalBytesRead = ORXOsapi_Lz4_getTotalBytesRead,
    .getStreamMaxOverhead = ORXOsapi_Lz4_getStreamMaxOverhead,
    .discardLastWrite = ORXOsapi_Lz4_discardLastWrite,
};

// Success is 1 here, unlike the operations' 0. Id 0 also succeeds but yields null, so a caller
// must test the pointer as well as the result before using the table.
int32_t ORXOsapiCompression_getCompressionPlugin(int32_t pluginId,
                                                 const struct ORXOsapiCompressionPlugin **plugin) ORX_NOEXCEPT
{
    const struct ORXOsapiCompressionPlugin *found = nullptr;
    int32_t ok = 1;
    switch (pluginId) {
    case ORX_OSAPI_COMPRESSION_PLUGIN_ID_NONE: break;
    case ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB: found = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB; break;
    case ORX_OSAPI_COMPRESSION_PLUGIN_ID_BZIP2: found = &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2; break;
    case ORX_OSAPI_COMPRESSION_PLUGIN_ID_LZ4: found = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4; break;
    default:
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, nullptr,
                   __func__, ORX_LOG_UNEXPECTED_VALUE_sd, "Compression plugin id", pluginId);
        ok = 0;
        break;
    }
    // Runs on failure too: an id of 7 stores null and does not leave an old pointer in place.
    // Passing a null plugin turns the call into a plain check of the id.
    if (plugin != nullptr) {
        *plugin = found;
    }
    return ok;
}
