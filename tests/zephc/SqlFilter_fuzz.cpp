/* Fuzz target: SQL filter expressions with parameters through the filter
 * class's compile (zephc/SqlFilter.h). The input is the expression, then
 * up to 100 parameters, separated by NUL bytes; its first byte picks the
 * topic type (final, appendable or mutable). No input may read outside
 * what it was given (AddressSanitizer), leak or crash. An expression that
 * compiles is evaluated on a fixed sample in memory and on its XCDR1 and
 * XCDR2 serialized forms, and the three answers must agree. */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "SqlFilterTypes.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"
#include "zephc/SqlFilter.h"
#include "zephc/SqlFilter_impl.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

/* One type's fixed sample with its two serialized forms. */
struct Fixed {
    const ORXCdrTypeCode *tc = nullptr;
    const void *sample = nullptr;
    std::vector<char> forms[2];
};

template <typename T>
void fillFixed(T &s)
{
    DDS_LongSeq_ensure_length(&s.longs, 2, 2);
    *DDS_LongSeq_get_reference(&s.longs, 0) = 11;
    *DDS_LongSeq_get_reference(&s.longs, 1) = 12;
    s.service_id = 4;
    s.target.rtps_host_id = 1;
    s.target.rtps_app_id = 2;
    DDS_String_replace(&s.text, "it's");
    s.kind = ZephSql_HIGH;
    s.urgent = 1;
    s.level = 200;
    s.small = -7;
    s.big = 18446744073709551615ull;
    s.ratio = 0.5;
    s.gain = -1000.0f;
    s.letter = 'x';
    s.wide = -9;
    DDS_String_replace(&s.note, "note");
    DDS_String_replace(&s.after, "end");
}

std::vector<char> serialized(const ORXCdrTypeCode *tc, const void *sample, DDS_DataRepresentationId_t representation)
{
    uint32_t length = 0;
    zephFuzzCheck(zeph::zephc::detail::serialize(tc, nullptr, &length, sample, representation) != 0);
    std::vector<char> out(length);
    zephFuzzCheck(zeph::zephc::detail::serialize(tc, out.data(), &length, sample, representation) != 0);
    out.resize(length);
    return out;
}

template <typename T>
Fixed makeFixed(const ORXCdrTypeCode *tc)
{
    static T sample;
    Fixed f;
    zephFuzzCheck(tc != nullptr);
    fillFixed(sample);
    f.tc = tc;
    f.sample = &sample;
    f.forms[0] = serialized(tc, &sample, DDS_XCDR_DATA_REPRESENTATION);
    f.forms[1] = serialized(tc, &sample, DDS_XCDR2_DATA_REPRESENTATION);
    return f;
}

const Fixed &fixedOf(uint8_t pick)
{
    static const Fixed types[3] = {
        makeFixed<ZephSql_RequestF>(ZephSql_RequestF_get_typecode()),
        makeFixed<ZephSql_RequestA>(ZephSql_RequestA_get_typecode()),
        makeFixed<ZephSql_RequestM>(ZephSql_RequestM_get_typecode()),
    };
    return types[pick % 3];
}

bool onForm(const zeph::zephc::detail::SqlFilter &filter, const std::vector<char> &form)
{
    std::vector<char> copy(form); /* the stream's buffer is not const */
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, copy.data() + 4, (uint32_t)copy.size() - 4);
    stream.encapsulationId = (uint16_t)(((uint8_t)copy[0] << 8) | (uint8_t)copy[1]);
    return zeph::zephc::detail::sqlFilterEvaluateSerialized(filter, stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 16384) return 0;
    const Fixed &fixed = fixedOf(data[0]);
    /* Segments after the first byte: the expression, then parameters. */
    std::vector<std::string> segments(1);
    for (size_t i = 1; i < size && segments.size() <= 102; ++i) {
        if (data[i] == 0) {
            segments.emplace_back();
        } else {
            segments.back() += (char)data[i];
        }
    }
    std::vector<const char *> parameters;
    for (size_t i = 1; i < segments.size(); ++i) parameters.push_back(segments[i].c_str());
    int32_t error = -1;
    void *compiled = ZEPHC_SqlFilter_compile(0, nullptr, segments[0].c_str(), parameters.data(),
                                             (int32_t)parameters.size(), fixed.tc, nullptr, nullptr, &error);
    zephFuzzCheck((compiled != nullptr) == (error == 0));
    zephFuzzCheck(compiled != nullptr || error == ZEPHC_SQL_FILTER_COMPILE_ERROR);
    if (compiled != nullptr) {
        const auto &filter = *static_cast<const zeph::zephc::detail::SqlFilter *>(compiled);
        const bool inMemory = zeph::zephc::detail::sqlFilterEvaluateSample(filter, fixed.sample);
        zephFuzzCheck(onForm(filter, fixed.forms[0]) == inMemory);
        zephFuzzCheck(onForm(filter, fixed.forms[1]) == inMemory);
    }
    ZEPHC_SqlFilter_finalize(0, nullptr, compiled);
    return 0;
}
