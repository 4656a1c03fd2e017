// A CDR stream over a caller's buffer, for the tests and fuzz targets of
// the builtin sample codecs.
#ifndef tests_support_StreamOverBuffer_h
#define tests_support_StreamOverBuffer_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "xcdr/stream/Stream.h"

namespace typeplugintest {

inline ORXCdrStream streamOverBuffer(char *buffer, uint32_t size)
{
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    ORXXCdrStream_initWithBuffer(&stream, buffer, size);
    return stream;
}

/* A stream over size bytes at bytes, little-endian unless bigEndian, as
 * a received list is read and a written one laid out. */
inline void overBytes(ORXCdrStream *s, char *bytes, size_t size, bool bigEndian = false)
{
    memset(s, 0, sizeof(*s));
    s->bufferStart = bytes;
    s->alignmentOrigin = bytes;
    s->cursor = bytes;
    s->length = (uint32_t)size;
    s->endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    s->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s->needByteSwap = s->endianness != s->nativeEndianness ? 1 : 0;
}

} // namespace typeplugintest

#endif
