/* What the library's own builtin sample types share in their CDR forms:
 * plain CDR encapsulations only, and a body that aligns from its own first
 * byte with zero padding.
 *
 * Threads: none kept; a stream is used by one thread at a time. */
#ifndef zephc_CdrBody_h
#define zephc_CdrBody_h

#ifndef __cplusplus
#error "zephc/CdrBody.h is C++ only: the library's API is a C++ one"
#endif

#include <stdint.h>

#include "xcdr/stream/Stream.h"

namespace zephc {

/* The largest size a codec reports; larger counts saturate at it. */
inline constexpr uint64_t CDR_SIZE_CAP = 0x7FFFFBFFu;

/* Plain CDR, big- or little-endian (ids 0 and 1). */
bool isPlainCdrEncapsulation(uint16_t id) noexcept;

/* Writes the header of encapsulationId when asked: 0 for an id other than
 * plain CDR or too little room. */
int32_t writeBodyEncapsulation(ORXCdrStream *stream, int32_t serializeEncapsulation, uint16_t encapsulationId) noexcept;
/* Reads the header when asked: 0 for an id other than plain CDR or a cut
 * header. */
int32_t readBodyEncapsulation(ORXCdrStream *stream, int32_t deserializeEncapsulation) noexcept;

/* The sample is always a whole body: its values align from its first
 * byte, after the encapsulation header, whatever the stream's origin was;
 * padding is written as zeros, so that no byte of an earlier use of the
 * buffer goes out. The stream's origin and padding mode are put back when
 * the codec is done. */
class BodyOrigin {
public:
    explicit BodyOrigin(ORXCdrStream *stream)
        : stream_(stream), savedOrigin_(stream->alignmentOrigin), savedZero_(stream->zeroOnAlign)
    {
        stream->alignmentOrigin = stream->cursor;
        stream->zeroOnAlign = 1;
    }
    ~BodyOrigin()
    {
        stream_->alignmentOrigin = savedOrigin_;
        stream_->zeroOnAlign = savedZero_;
    }
    BodyOrigin(const BodyOrigin &) = delete;
    BodyOrigin &operator=(const BodyOrigin &) = delete;

private:
    ORXCdrStream *stream_;
    char *savedOrigin_;
    int32_t savedZero_;
};

} // namespace zephc

#endif /* zephc_CdrBody_h */
