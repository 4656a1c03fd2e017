/* The bzip2 plug-in: whole-buffer compression with libbz2 (standard .bz2
 * stream format), and buffer streams that compress a gathered batch as one
 * such stream (BufferedStream.cpp). The one-shots keep no state; the
 * library allocates only inside each call. */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <bzlib.h>
#include <limits.h>

#include "log/common/Log.h"

namespace {

/* Block size in 100 kB units for levels 1..10; -1 gives the largest. */
constexpr int32_t BZIP2_BLOCK_MIN = 1;
constexpr int32_t BZIP2_BLOCK_MAX = 9;

using zeph::osapi::detail::LibraryOutcome;

LibraryOutcome bzip2OutcomeOf(int rc, bool compressing) noexcept
{
    switch (rc) {
    case BZ_OK: return LibraryOutcome::Ok;
    case BZ_OUTBUFF_FULL: return compressing ? LibraryOutcome::OutputTooSmall : LibraryOutcome::OutputBufferError;
    case BZ_MEM_ERROR: return LibraryOutcome::OutOfMemory;
    /* A bad header, a failed block check and an input that ends early are
     * all damaged data as far as the caller is concerned. */
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC:
    case BZ_UNEXPECTED_EOF: return compressing ? LibraryOutcome::OtherError : LibraryOutcome::CorruptInput;
    default: return LibraryOutcome::OtherError;
    }
}

/* libbz2's documented worst case: 1% more than the input plus 600 bytes. */
uint64_t bzip2Bound(uint64_t inputLength) { return inputLength + inputLength / 100 + 600; }

const zeph::osapi::detail::BufferedStreamCodec BZIP2_STREAM_CODEC = {
    .plugin = &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2,
    .maxInput = (uint64_t)INT32_MAX,
    .bound = bzip2Bound,
};

} // namespace

ORX_OSAPI_COMPRESSION_DEFINE_BUFFERED_STREAM(ORXOsapi_Bzip2, BZIP2_STREAM_CODEC)

int32_t ORXOsapi_Bzip2_compress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                                const void *input, uint32_t inputLength, int32_t level) ORX_NOEXCEPT
{
    if (!zeph::osapi::detail::checkCompressArguments(__func__, output, length, input, inputLength, level,
                                                     "compression level for Bzip2")) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!zeph::osapi::detail::refuseStoredLevel(__func__, level, "compression level not supported for Bzip2")) {
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    const int blockSize = level == ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT
                              ? BZIP2_BLOCK_MAX
                              : zeph::osapi::detail::translateLevel(level, BZIP2_BLOCK_MIN, BZIP2_BLOCK_MAX);
    unsigned int outLength = (unsigned int)*length;
    const int rc = BZ2_bzBuffToBuffCompress((char *)output, &outLength, (char *)input, inputLength, blockSize, 0, 0);
    if (!zeph::osapi::detail::storeOutputLength(__func__, length, outLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return zeph::osapi::detail::resultOf(__func__, bzip2OutcomeOf(rc, true));
}

int32_t ORXOsapi_Bzip2_uncompress(const struct ORXOsapiCompressionPlugin *, void *output, int32_t *length,
                                  const void *input, uint32_t inputLength) ORX_NOEXCEPT
{
    if (!zeph::osapi::detail::checkBufferArguments(__func__, output, length, input, inputLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    unsigned int outLength = (unsigned int)*length;
    const int rc = BZ2_bzBuffToBuffDecompress((char *)output, &outLength, (char *)input, inputLength, 0, 0);
    if (!zeph::osapi::detail::storeOutputLength(__func__, length, outLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    return zeph::osapi::detail::resultOf(__func__, bzip2OutcomeOf(rc, false));
}
