/* The LZ4 plug-in: LZ4 block format (no frame), fast compression and safe
 * decompression with liblz4, and buffer streams that compress a gathered
 * batch as one block (BufferedStream.cpp). The one-shots keep no state and
 * allocate nothing. */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <lz4.h>

#include "log/common/Log.h"

namespace {

/* Acceleration for levels 1..10: 30 (fastest) down to 1 (strongest). */
constexpr int32_t LZ4_ACCELERATION_FASTEST = 30;
constexpr int32_t LZ4_ACCELERATION_STRONGEST = 1;

/* The largest input of the block format (LZ4_MAX_INPUT_SIZE). */
constexpr uint32_t LZ4_INPUT_MAX = 0x7E000000u;

using zeph::osapi::detail::logText;

/* LZ4_COMPRESSBOUND, in 64 bits. */
uint64_t lz4Bound(uint64_t inputLength) { return inputLength + inputLength / 255 + 16; }

const zeph::osapi::detail::BufferedStreamCodec LZ4_STREAM_CODEC = {
    .plugin = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4,
    .maxInput = LZ4_INPUT_MAX,
    .bound = lz4Bound,
};

} // namespace

ORX_OSAPI_COMPRESSION_DEFINE_BUFFERED_STREAM(ORXOsapi_Lz4, LZ4_STREAM_CODEC)

int32_t ORXOsapi_Lz4_compress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                              const void *input, uint32_t inputLength, int32_t level) ORX_NOEXCEPT
{
    /* Compared unsigned: a length above INT32_MAX must not pass as negative. */
    if (inputLength > LZ4_INPUT_MAX) {
        logText(__func__, ORX_LOG_ANY_s, "LZ4 Compression, the input buffer it's over the maximin input size for LZ4");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!zeph::osapi::detail::checkCompressArguments(__func__, output, length, input, inputLength, level,
                                                     "compression level for Lz4")) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!zeph::osapi::detail::refuseStoredLevel(__func__, level, "compression level not supported for Lz4")) {
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    const int acceleration =
        level == ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT
            ? 1
            : zeph::osapi::detail::translateLevel(level, LZ4_ACCELERATION_FASTEST, LZ4_ACCELERATION_STRONGEST);
    const int produced =
        LZ4_compress_fast((const char *)input, (char *)output, (int)inputLength, *length, acceleration);
    *length = produced;
    return produced == 0 ? ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL : ORX_OSAPI_COMPRESSION_RETCODE_OK;
}

int32_t ORXOsapi_Lz4_uncompress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                                const void *input, uint32_t inputLength) ORX_NOEXCEPT
{
    if (!zeph::osapi::detail::checkBufferArguments(__func__, output, length, input, inputLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    /* The safe decoder never reads past the input nor writes past the capacity. */
    const int produced = LZ4_decompress_safe((const char *)input, (char *)output, (int)inputLength, *length);
    if (produced < 0) {
        *length = 0;
        logText(__func__, ORX_LOG_ANY_FAILURE_s, "LZ4 decompression fails");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    *length = produced;
    return ORX_OSAPI_COMPRESSION_RETCODE_OK;
}
