// A CDR stream over a caller's buffer, for the tests and fuzz targets of
// the builtin sample codecs.
#ifndef tests_support_StreamOverBuffer_h
#define tests_support_StreamOverBuffer_h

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

} // namespace typeplugintest

#endif
