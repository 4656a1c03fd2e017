/* The shared pieces of the library's own CDR forms; see CdrBody.h. */
#include "zephc/CdrBody.h"

#include "cdr/stream/Stream.h"
#include "pres/participant/InterParticipantData.h"

namespace zephc {

bool isPlainCdrEncapsulation(uint16_t id) noexcept
{
    return id == ORX_CDR_ENCAPSULATION_ID_CDR_BE || id == ORX_CDR_ENCAPSULATION_ID_CDR_LE;
}

// With serializeEncapsulation 0 this succeeds at once: nothing is written and the id is not even
// checked.
int32_t writeBodyEncapsulation(ORXCdrStream *stream, int32_t serializeEncapsulation, uint16_t encapsulationId) noexcept
{
    if (!serializeEncapsulation) return 1;
    // The id test comes first and short-circuits, so a refused id returns 0 with nothing written
    // to the stream.
    return isPlainCdrEncapsulation(encapsulationId) &&
                   PRESBuiltinChannelEncapsulation_serialize(stream, encapsulationId)
               ? 1
               : 0;
}

int32_t readBodyEncapsulation(ORXCdrStream *stream, int32_t deserializeEncapsulation) noexcept
{
    if (!deserializeEncapsulation) return 1;
    uint16_t id = 0;
    // The id is peeked and checked before the header is consumed: id 3, for example, returns 0
    // without the deserialize call.
    return ORXCdrStream_peekEncapsulationId(stream, &id) && isPlainCdrEncapsulation(id) &&
                   PRESBuiltinChannelEncapsulation_deserialize(stream)
               ? 1
               : 0;
}

} // namespace zephc
