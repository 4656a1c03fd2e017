/* Fuzz target: the service request sample plug-in's deserialize, key and
 * key-hash operations and the reachability body's reading on arbitrary
 * payloads. Input: one flag byte (bit 0 asks for the encapsulation
 * header), then the payload. No input may read outside the payload
 * (AddressSanitizer), leak or crash; an accepted sample without header
 * reserializes to the bytes it came from, and an accepted report lists at
 * most the locators its body holds. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cdr/stream/Stream.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "support/AttachedTypePlugin.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

namespace {

void srfStream(ORXCdrStream *stream, char *buffer, uint32_t size)
{
    memset(stream, 0, sizeof(*stream));
    ORXXCdrStream_initWithBuffer(stream, buffer, size);
}

void srfCheckRoundTrip(const PRESServiceRequestSample *sample, const char *payload, size_t length)
{
    const uint32_t written = PRES_SERVICE_REQUEST_FIXED_SIZE + sample->bodyLength;
    zephFuzzCheck(length >= written);
    std::vector<char> out(written);
    ORXCdrStream stream;
    srfStream(&stream, out.data(), written);
    zephFuzzCheck(PRESServiceRequestSample_serialize(sample, &stream, 0, 0, 1) != 0);
    zephFuzzCheck(memcmp(out.data(), payload, written) == 0);
}

void srfCheckReport(const PRESServiceRequestSample *sample)
{
    PRESPsServiceLocatorReachability report;
    memset(&report, 0, sizeof(report));
    if (!PRESServiceRequestSample_toReachability(&report, sample)) {
        zephFuzzCheck(report.reachable.userField == nullptr);
        return;
    }
    uint32_t count = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&report.reachable); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        ++count;
    }
    zephFuzzCheck(count <= PRES_SERVICE_REQUEST_MAX_LOCATORS);
    zephFuzzCheck(sample->bodyLength == 4u + count * PRES_SERVICE_REQUEST_LOCATOR_SIZE);
    PRESServiceRequestSample_returnReachability(&report);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static typeplugintest::AttachedTypePlugin attached(PRESServiceRequestSampleTypePlugin_new,
                                                       PRESServiceRequestSampleTypePlugin_delete);
    if (size < 1 || attached.endpoint() == nullptr) return 0;
    const int32_t withHeader = (data[0] & 1u) != 0 ? 1 : 0;
    /* An exactly sized heap copy, so that a read past the payload is seen. */
    const size_t length = size - 1;
    char *payload = new char[length > 0 ? length : 1];
    if (length > 0) memcpy(payload, data + 1, length);
    PRESTypePlugin *p = attached.plugin();
    void *endpoint = attached.endpoint();

    void *handle = nullptr;
    void *sample = p->getSample(endpoint, &handle);
    if (sample != nullptr) {
        ORXCdrStream stream;
        srfStream(&stream, payload, (uint32_t)length);
        int32_t drop = 0;
        if (p->deserialize(endpoint, &sample, &drop, &stream, withHeader, 1, nullptr)) {
            const auto *request = static_cast<const PRESServiceRequestSample *>(sample);
            if (!withHeader) srfCheckRoundTrip(request, payload, length);
            srfCheckReport(request);
        }
        srfStream(&stream, payload, (uint32_t)length);
        (void)p->deserializeKey(endpoint, &sample, &drop, &stream, withHeader, 1, nullptr);
        p->returnSample(endpoint, sample, handle);
    }
    ORXCdrStream stream;
    srfStream(&stream, payload, (uint32_t)length);
    MIGRtpsKeyHash hash;
    (void)p->serializedSampleToKeyHash(endpoint, &stream, &hash, withHeader, nullptr);
    delete[] payload;
    return 0;
}
