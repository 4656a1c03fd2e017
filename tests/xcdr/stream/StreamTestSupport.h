/* Streams over small byte vectors for the XCDR stream tests. */
#ifndef tests_xcdr_stream_StreamTestSupport_h
#define tests_xcdr_stream_StreamTestSupport_h

#include <cstring>
#include <vector>

#include "xcdr/stream/Stream.h"

namespace xcdrtest {

using Bytes = std::vector<unsigned char>;

/* A stream over a copy of bytes (or over size bytes filled with fill),
 * set up as ORXCdrStream_init would, with the given encapsulation id and
 * byte order taken from its bit 0. */
struct TestStream {
    Bytes buffer;
    ORXCdrStream s{};

    explicit TestStream(Bytes bytes, uint16_t id = ORX_CDR_ENCAPSULATION_ID_CDR2_LE) : buffer(std::move(bytes))
    {
        ORXXCdrStream_initWithBuffer(&s, reinterpret_cast<char *>(buffer.data()), (uint32_t)buffer.size());
        setId(id);
    }
    TestStream(size_t size, unsigned char fill, uint16_t id = ORX_CDR_ENCAPSULATION_ID_CDR2_LE)
        : TestStream(Bytes(size, fill), id)
    {}

    void setId(uint16_t id)
    {
        s.encapsulationId = id;
        s.endianness = (id & 1u) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s.needByteSwap = (id & 1u) ? 0 : 1;
    }
    char *at(size_t offset) { return reinterpret_cast<char *>(buffer.data()) + offset; }
    uint32_t offset() const { return (uint32_t)(s.cursor - reinterpret_cast<const char *>(buffer.data())); }
    Bytes written() const { return Bytes(buffer.begin(), buffer.begin() + offset()); }
};

} // namespace xcdrtest

#endif /* tests_xcdr_stream_StreamTestSupport_h */
