/* Endpoint data accessors on the service rig's writer and reader rows. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/access/PsEndpointData.h"
#include "pres/psService/PsServiceRig.h"

namespace {

class PsEndpointDataTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
    }
    /* Runs f on the reader row's read-write area. */
    template <typename F>
    void withReaderRW(F f)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerCursor, &cursor, nullptr, rig_.worker));
        ASSERT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &rig_.reader.readerRef));
        auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        f(rw);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    psrig::Rig rig_;
};

TEST_F(PsEndpointDataTest, AWriterGivesItsHistoryDriverAndEndpointDataEvenWhenNotEnabled)
{
    for (const int32_t state : {PRES_PS_ENTITY_STATE_ENABLED, PRES_PS_ENTITY_STATE_ENABLED + 1}) {
        SCOPED_TRACE(state);
        rig_.writer.state = state;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        EXPECT_EQ(PRESPsWriter_getWriterHistory(&rig_.writer, &reason, rig_.worker), rig_.driver);
        EXPECT_EQ(reason, PRES_RETURN_OK);
        EXPECT_EQ(PRESPsWriter_getWriterHistory(&rig_.writer, nullptr, rig_.worker), rig_.driver);
        EXPECT_EQ(PRESPsWriter_getEndpointData(&rig_.writer, rig_.worker), &rig_.sizes);
    }
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsEndpointDataTest, AWriterWithoutRowGivesNullAndAnError)
{
    PRESPsWriter stranger = rig_.writer;
    memset(&stranger.writerRef, 0, sizeof(stranger.writerRef));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESPsWriter_getWriterHistory(&stranger, &reason, rig_.worker), nullptr);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_EQ(PRESPsWriter_getEndpointData(&stranger, rig_.worker), nullptr);
    EXPECT_TRUE(logged(PRES_PS_SERVICE_WRITER_TABLE));
}

TEST_F(PsEndpointDataTest, AReaderGivesItsEndpointDataOnlyWhileEnabled)
{
    int endpointData = 0;
    withReaderRW([&](PRESPsServiceReaderRW *rw) {
        rw->typePluginEndpointData = &endpointData;
        EXPECT_EQ(PRESPsServiceReaderRW_getEndpointData(rw), &endpointData);
    });
    EXPECT_EQ(PRESPsReader_getEndpointData(&rig_.reader, rig_.worker), &endpointData);
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED + 1;
    EXPECT_EQ(PRESPsReader_getEndpointData(&rig_.reader, rig_.worker), nullptr);
    EXPECT_TRUE(logged(PRES_PS_SERVICE_READER_TABLE));
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_EQ(PRESPsServiceReaderRW_getEndpointData(nullptr), nullptr);
}

} // namespace
