/* Fuzz target: serialized TypeCodes as a peer sends them. Input: one byte
 * of options, then the bytes of one or two serialized TypeCodes back to
 * back. Each is taken in through deserialize from an exactly sized block,
 * then:
 * - equality is reflexive and symmetric (when both can be compared);
 * - IDL and XML printing fill exactly the measured length, and the XML
 *   (wrapped in one element) is well-formed for expat;
 * - the default sample measures what write mode then writes. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <expat.h>

#include "cdr/print/TypeCodePrint.h"
#include "cdr/typeCode/TypeCode.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

VRAKFastBufferPool *g_pool = nullptr;

/* An exactly sized heap copy, so that ASan flags a read past its end. */
struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    const ORXCdrTypeCode *tc() const { return (const ORXCdrTypeCode *)bytes.get(); }
};

/* Deserializes from data; the TypeCode and the bytes it took. */
bool takeIn(const uint8_t *data, size_t size, Block *out, size_t *used)
{
    std::unique_ptr<char[]> wire(new char[size > 0 ? size : 1]);
    memcpy(wire.get(), data, size);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, wire.get(), (uint32_t)size);
    ORXCdrTypeCode *received = nullptr;
    if (!ORXCdrTypeCode_deserialize(&received, &stream, g_pool) || received == nullptr) {
        return false;
    }
    const uint32_t total = ORXCdrTypeCode_get_stream_length(received);
    if (total > size) {
        std::abort(); /* it claims more than it was given */
    }
    out->bytes.reset(new char[total]);
    out->size = total;
    memcpy(out->bytes.get(), received, total);
    VRAKFastBufferPool_returnBuffer(g_pool, received);
    *used = (size_t)(stream.cursor - wire.get());
    return true;
}

void checkPrinting(const ORXCdrTypeCode *tc, int32_t formatKind, uint8_t ordinals)
{
    ORXCdrTypeCodePrintFormat format{1, ordinals, formatKind};
    uint32_t size = 0;
    if (!ORXCdrTypeCodePrint_to_string_w_format(tc, nullptr, &size, format)) {
        return;
    }
    if (size == 0 || size > (1u << 24)) {
        std::abort();
    }
    std::unique_ptr<char[]> text(new char[size]);
    uint32_t capacity = size;
    if (!ORXCdrTypeCodePrint_to_string_w_format(tc, text.get(), &capacity, format) ||
        strnlen(text.get(), size) != size - 1) {
        std::abort();
    }
    if (formatKind != ORX_CDR_TYPECODE_PRINT_XML) {
        return;
    }
    const std::string document = "<types>" + std::string(text.get()) + "</types>";
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return;
    }
    const XML_Status status = XML_Parse(parser, document.data(), (int)document.size(), 1);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) {
        std::abort(); /* a name or label broke out of its attribute */
    }
}

void checkSample(const ORXCdrTypeCode *tc)
{
    uint32_t size = 0;
    uint32_t parameterized = 0;
    ORXCdrTypeCode_initSerializedSample(tc, 1, &parameterized, nullptr);
    if (!ORXCdrTypeCode_initSerializedSample(tc, 0, &size, nullptr) || size > (1u << 20)) {
        return;
    }
    std::unique_ptr<char[]> sample(new char[size + 8u]);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, sample.get(), size + 8u);
    if (!ORXCdrTypeCode_initSerializedSample(tc, 0, nullptr, &stream) ||
        (uint32_t)(stream.cursor - sample.get()) != size) {
        std::abort(); /* write mode disagrees with the measure */
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    g_pool = VRAKFastBufferPool_newWithParams(70000, 8, nullptr, nullptr, nullptr, nullptr, &property, nullptr, 0);
    return g_pool != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_pool == nullptr && LLVMFuzzerInitialize(nullptr, nullptr) != 0) {
        return 0;
    }
    if (size < 1 || size > 70000) {
        return 0;
    }
    const uint8_t options = data[0];
    Block first;
    size_t used = 0;
    if (!takeIn(data + 1, size - 1, &first, &used)) {
        return 0;
    }
    uint8_t equal = 0;
    if (ORXCdrTypeCode_equal(first.tc(), first.tc(), &equal) && equal != 1) {
        std::abort();
    }
    checkPrinting(first.tc(), ORX_CDR_TYPECODE_PRINT_IDL, options & 1u);
    checkPrinting(first.tc(), ORX_CDR_TYPECODE_PRINT_XML, options & 1u);
    checkSample(first.tc());

    /* a second TypeCode after the first, aligned to 4 as the stream left it */
    Block second;
    size_t rest = 0;
    const size_t next = 1 + ((used + 3u) & ~(size_t)3u);
    if (next < size && takeIn(data + next, size - next, &second, &rest)) {
        uint8_t ab = 0;
        uint8_t ba = 0;
        const int32_t okAb = ORXCdrTypeCode_equal(first.tc(), second.tc(), &ab);
        const int32_t okBa = ORXCdrTypeCode_equal(second.tc(), first.tc(), &ba);
        if (okAb && okBa && ab != ba) {
            std::abort(); /* equality is not symmetric */
        }
    }
    return 0;
}
