/* The writer services' view of a history sample: the reader of a directed
 * write reaches both the generator sample (read by the reliable and
 * best-effort writers) and the anonymous writer's record laid over it. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/records/PsWriter_impl.h"
#include "writer_history/session/SessionManager.h"

namespace pswritersampleviewtest {
namespace {

using zeph::pres::detail::WriterSampleView;
using zeph::pres::detail::writerHistorySampleView;

bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

TEST(PsWriterSampleView, TheDirectedReaderReachesEveryWriterService)
{
    const MIGRtpsGuid reader = {0x01020304u, 5, 6, 0x107u};
    const MIGRtpsGuid none = {0, 0, 0, 0};
    const struct {
        const char *name;
        bool withExtra;
        MIGRtpsGuid readerGuid;
    } cases[] = {
        {"directed", true, reader},
        {"undirected with an extra record", true, none},
        {"undirected without one", false, none},
    };
    for (const auto &c : cases) {
        ZEPH_WriterHistory_SampleExtra extra;
        memset(&extra, 0, sizeof(extra));
        extra.readerGuid = c.readerGuid;
        /* A session sample as the manager lays it out: the pointer to its
         * serialized data (none here) follows the record. */
        struct {
            ZEPH_WriterHistory_Sample sample;
            ZEPH_WriterHistory_SerializedData *items;
        } block;
        memset(&block, 0, sizeof(block));
        ZEPH_WriterHistory_Sample &sample = block.sample;
        sample.kind = ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE;
        sample.sn = {0, 7};
        sample.extra = c.withExtra ? &extra : nullptr;
        WriterSampleView out;
        memset(&out, 0xA5, sizeof(out)); /* what the view must overwrite */
        writerHistorySampleView(&out, &sample, 1, nullptr);
        EXPECT_TRUE(sameGuid(out.view.readerGuid, c.readerGuid)) << c.name;
        EXPECT_TRUE(sameGuid(out.directedReaderGuid, c.readerGuid)) << c.name;
        EXPECT_EQ(out.targetLocators, nullptr) << c.name;
        EXPECT_EQ(out.targetLocatorCount, 0) << c.name;
        EXPECT_EQ(out.historySample, &sample) << c.name;
    }
}

} // namespace
} // namespace pswritersampleviewtest
