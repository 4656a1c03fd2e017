/* Two participants with their services made by the framework-free set-up
 * of the benchmarks (PsServiceProcess.h), in one process on loopback: a
 * writer and a reader created and enabled through the services, each
 * side given the other's endpoint by hand, match (counts 1 on both sides)
 * and samples written on one side are taken intact on the other; both
 * sides then come down cleanly. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsKeyedReaderPeer.h"
#include "PsServiceProcess.h"
#include "pres/psService/records/PsWriter.h"
#include "commend/FacadeTestSupport.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuid PSPROC_WRITER_PARTICIPANT = {0x01C5B4A0u, 1, 1, 0x000001C1u};
const MIGRtpsGuid PSPROC_READER_PARTICIPANT = {0x01C5B4A0u, 2, 1, 0x000001C1u};
constexpr const char *PSPROC_TOPIC = "ServiceProcess";
const unsigned char PSPROC_SAMPLE[6] = {0x2B, 'p', 'r', 'o', 'c', 0x7E};

/* Takes what the reader holds; the count of intact samples taken, -1 when
 * a take failed. */
int32_t psprocTakeAll(PRESPsReader *reader, VRAKWorker *worker)
{
    int32_t intact = 0;
    const bool ok = pstwoside::takeAll(reader, worker, [&](const PRESSampleInfo &, const void *data) {
        const auto *sample = static_cast<const psreaderpeer::ReaderSample *>(data);
        intact += memcmp(sample->bytes, PSPROC_SAMPLE, sizeof(PSPROC_SAMPLE)) == 0 ? 1 : 0;
    });
    return ok ? intact : -1;
}

TEST(PsServiceProcess, writerAndReaderMatchAndSamplesAreTakenIntact)
{
    const uint32_t writerPort = facadetest::freeLoopbackPort();
    const uint32_t readerPort = facadetest::freeLoopbackPort();
    ASSERT_NE(writerPort, 0u);
    ASSERT_NE(readerPort, 0u);
    for (int32_t reliability : {PRES_RELIABILITY_KIND_BEST_EFFORT, PRES_RELIABILITY_KIND_RELIABLE}) {
        SCOPED_TRACE(reliability);
        pstwoside::ServiceProcess writerSide, readerSide;
        const auto noHook = [](PRESPsService *) {};
        ASSERT_TRUE(writerSide.start(PSPROC_WRITER_PARTICIPANT, writerPort, PSPROC_TOPIC, noHook))
            << logtest::allLogged();
        ASSERT_TRUE(readerSide.start(PSPROC_READER_PARTICIPANT, readerPort, PSPROC_TOPIC, noHook))
            << logtest::allLogged();
        /* The application's samples on the reader's side: the six bytes as
         * they came. */
        const PRESTypePlugin samples6 = psreaderpeer::readerPlugin();
        PRESTypePlugin &plugin = readerSide.side.plugin;
        plugin.createSample = samples6.createSample;
        plugin.deleteSample = samples6.deleteSample;
        plugin.getSample = samples6.getSample;
        plugin.returnSample = samples6.returnSample;
        plugin.deserialize = samples6.deserialize;
        PRESPsWriter *writer = pstwoside::enabledWriter(writerSide.service(), writerSide.side, reliability, false,
                                                        nullptr, writerSide.worker());
        PRESPsReader *reader = pstwoside::enabledReader(readerSide.service(), readerSide.side, reliability, false,
                                                        nullptr, readerSide.worker());
        ASSERT_NE(writer, nullptr) << logtest::allLogged();
        ASSERT_NE(reader, nullptr) << logtest::allLogged();
        ASSERT_TRUE(writerSide.addRemoteParticipant(pstwoside::prefixOf(PSPROC_READER_PARTICIPANT)));
        ASSERT_TRUE(readerSide.addRemoteParticipant(pstwoside::prefixOf(PSPROC_WRITER_PARTICIPANT)));
        PRESReturnCode_t reason = PRES_RETURN_OK;
        PRESPsRemoteReaderParameter r = pstwoside::remoteReaderAt(PSPROC_TOPIC, "Six", readerPort, reliability);
        PRESPsRemoteWriterParameter w = pstwoside::remoteWriterAt(PSPROC_TOPIC, "Six", writerPort, reliability);
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(writerSide.service(), &reason, &reader->guid, &r, 0, 0,
                                                       writerSide.worker()),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(PRESPsService_assertRemoteEndpointEx(readerSide.service(), &reason, &writer->guid, &w, 0, 0,
                                                       readerSide.worker()),
                  1)
            << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] {
            return pstwoside::publicationMatched(writer, writerSide.worker()) == 1 &&
                   pstwoside::subscriptionMatched(reader, readerSide.worker()) == 1;
        })) << logtest::allLogged();
        int32_t taken = 0;
        ASSERT_TRUE(testsupport::pollUntil([&] {
            EXPECT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)PSPROC_SAMPLE,
                                                 nullptr, writerSide.worker()),
                      1);
            const int32_t n = psprocTakeAll(reader, readerSide.worker());
            EXPECT_GE(n, 0);
            taken += n > 0 ? n : 0;
            return taken >= 10;
        })) << logtest::allLogged();
        EXPECT_TRUE(readerSide.stop());
        EXPECT_TRUE(writerSide.stop());
    }
}

} // namespace
