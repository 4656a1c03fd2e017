/* The bzip2 plug-in: whole-buffer compression with libbz2 (standard .bz2
 * stream format). No state; the library allocates only inside each call. */
#include "osapi/compression/Compression.h"
#include "osapi/compression/Compression_impl.h"

#include <bzlib.h>

#include "log/common/Log.h"

namespace {

/* Block size in 100 kB units for levels 1..10; -1 gives the largest. */
constexpr int32_t BZIP2_BLOCK_MIN = 1;
constexpr int32_t BZIP2_BLOCK_MAX = 9;

void logTemplate(const char *method, const struct ORXLogMessage *tmpl)
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR,
               ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, NULL, method, tmpl);
}

void logText(const char *method, const struct ORXLogMessage *tmpl, const char *text)
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR,
               ORX_OSAPI_SUBMODULE_MASK_COMPRESSION, NULL, method, tmpl, text);
}

} // namespace

int32_t ORXOsapi_Bzip2_compress(const struct ORXOsapiCompressionPlugin *, void *output,
                                int32_t *length, const void *input, uint32_t inputLength,
                                int32_t level) ORX_NOEXCEPT
{
    if (!compressiondetail::checkBufferArguments(__func__, output, length, input, inputLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (!compressiondetail::isValidLevel(level, __func__)) {
        logText(__func__, ORX_OSAPI_COMPRESSION_FAILURE_s, "compression level for Bzip2");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    if (level == 0) {
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_WRONG_LEVEL);
        logText(__func__, ORX_LOG_ANY_FAILURE_s, "compression level not supported for Bzip2");
        return ORX_OSAPI_COMPRESSION_RETCODE_UNSUPPORTED;
    }
    const int blockSize = level == ORX_OSAPI_COMPRESSION_LEVEL_DEFAULT
                              ? BZIP2_BLOCK_MAX
                              : compressiondetail::translateLevel(level, BZIP2_BLOCK_MIN,
                                                                  BZIP2_BLOCK_MAX);
    unsigned int outLength = (unsigned int)*length;
    const int rc = BZ2_bzBuffToBuffCompress((char *)output, &outLength, (char *)input,
                                            inputLength, blockSize, 0, 0);
    *length = (int32_t)outLength;
    if (*length < 0) {
        logText(__func__, ORX_LOG_ANY_FAILURE_s, "lengthInOut exceeds max. integer value");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    switch (rc) {
    case BZ_OK:
        return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    case BZ_OUTBUFF_FULL:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_OUT_BUFFER_TOO_SMALL;
    case BZ_MEM_ERROR:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    default:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
}

int32_t ORXOsapi_Bzip2_uncompress(const struct ORXOsapiCompressionPlugin *, void *output,
                                  int32_t *length, const void *input,
                                  uint32_t inputLength) ORX_NOEXCEPT
{
    if (!compressiondetail::checkBufferArguments(__func__, output, length, input, inputLength)) {
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    unsigned int outLength = (unsigned int)*length;
    const int rc =
        BZ2_bzBuffToBuffDecompress((char *)output, &outLength, (char *)input, inputLength, 0, 0);
    *length = (int32_t)outLength;
    if (*length < 0) {
        logText(__func__, ORX_LOG_ANY_FAILURE_s, "lengthInOut exceeds max. integer value");
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
    switch (rc) {
    case BZ_OK:
        return ORX_OSAPI_COMPRESSION_RETCODE_OK;
    case BZ_OUTBUFF_FULL:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_OUT_BUFFER_SIZE_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    /* A bad header, a failed block check and an input that ends early are
     * all damaged data as far as the caller is concerned. */
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC:
    case BZ_UNEXPECTED_EOF:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_CORRUPT_INPUT_DATA_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    case BZ_MEM_ERROR:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ALLOC_MEM_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    default:
        logTemplate(__func__, ORX_OSAPI_COMPRESSION_LOG_ERROR);
        return ORX_OSAPI_COMPRESSION_RETCODE_ERROR;
    }
}
