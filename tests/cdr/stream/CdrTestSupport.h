/* A stream over a byte vector, in either byte order, for the CDR tests. */
#ifndef tests_cdr_stream_CdrTestSupport_h
#define tests_cdr_stream_CdrTestSupport_h

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "osapi/utility/RateLimiter.h"
#include "xcdr/stream/Stream.h"

namespace cdrtest {

using Bytes = std::vector<unsigned char>;

/* bigEndian: data stored most significant byte first (a swapping stream on
 * this little-endian host). */
inline void setUp(ORXCdrStream *s, void *buffer, size_t size, bool bigEndian = false)
{
    // Some tests declare a stream without an initialiser, so every field is zeroed here before the
    // init call.
    std::memset(s, 0, sizeof(*s));
    ORXCdrStream_init(s);
    s->bufferStart = static_cast<char *>(buffer);
    s->alignmentOrigin = s->bufferStart;
    s->cursor = s->bufferStart;
    s->length = static_cast<uint32_t>(size);
    s->endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    // Must agree with endianness above: on a little-endian host only big-endian data needs
    // swapping.
    s->needByteSwap = bigEndian ? 1 : 0;
    s->encapsulationId = bigEndian ? ORX_CDR_ENCAPSULATION_ID_CDR_BE : ORX_CDR_ENCAPSULATION_ID_CDR_LE;
}

// The stream points into bytes, so resizing bytes, or copying a Buffer, leaves a stream that
// refers to other storage.
struct Buffer {
    Bytes bytes;
    ORXCdrStream stream{};
    // The 0xEE fill lets a test tell bytes that were never written from bytes written as zero.
    explicit Buffer(size_t size, bool bigEndian = false, unsigned char fill = 0xEE) : bytes(size, fill)
    {
        setUp(&stream, bytes.data(), bytes.size(), bigEndian);
    }
    explicit Buffer(const Bytes &data, bool bigEndian = false) : bytes(data)
    {
        setUp(&stream, bytes.data(), bytes.size(), bigEndian);
    }
    // Counts from the current bufferStart, not from bytes.data(). While a parameter header has
    // narrowed the window, this is the offset inside the value, and written() would return the
    // wrong range.
    size_t used() const { return static_cast<size_t>(stream.cursor - stream.bufferStart); }
    Bytes written() const { return Bytes(bytes.begin(), bytes.begin() + used()); }
    ORXCdrStream *operator->() { return &stream; }
    ORXCdrStream *get() { return &stream; }
};

/* Fixture: log output captured; the CDR module logs errors and warnings. */
class CdrTest : public logtest::ModuleLogFixture<ORXCdrLog_g_instrumentationMask, ORXCdrLog_g_submoduleMask> {
protected:
    void SetUp() override { ModuleLogFixture::SetUp(); }
    static bool logged(const std::string &text)
    {
        // Matches a substring of any captured line, so lines left from an earlier step also count
        // until captured() is cleared.
        for (const auto &c : logtest::captured()) {
            if (c.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    static size_t logCount() { return logtest::captured().size(); }
};

} // namespace cdrtest

#endif
