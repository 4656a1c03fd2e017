#include <gtest/gtest.h>

#include "OdbcHistoryFixture.h"

namespace {

using odbchistory::Variant;

class OdbcSchemaTest : public odbchistory::SqliteHistoryFixture, public ::testing::WithParamInterface<Variant> {};

TEST_P(OdbcSchemaTest, Dump)
{
    useWriter(GetParam(), 0x100);
    ASSERT_TRUE(createTables()) << logtest::allLogged();
    printf("----%s\n%s\n", GetParam().name, schema().c_str());
    printf("WH: %s\n", odbctest::sqliteTool(".schema WH").c_str());
    ASSERT_EQ(WriterHistoryOdbcPlugin_prepareStatements(&history_), 1) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Variants, OdbcSchemaTest,
                         ::testing::Values(odbchistory::kKeyed, odbchistory::kUnkeyed, odbchistory::kAppAck,
                                           odbchistory::kDurableSubscription, odbchistory::kVolatile),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
