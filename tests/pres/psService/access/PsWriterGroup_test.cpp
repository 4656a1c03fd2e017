/* A writer group's lock and the listing of its writers
 * (PsWriterGroupRig.h). */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pres/psService/access/PsWriterGroup.h"
#include "pres/psService/PsWriterGroupRig.h"
#include "support/Poll.h"
#include "vrak/table/Cursor.h"

namespace {

class PsWriterGroupTest : public grouprig::WriterGroupTest {
protected:
    /* The writers listed between begin and end. */
    std::vector<PRESPsWriter *> list(int32_t *expected)
    {
        std::vector<PRESPsWriter *> out;
        VRAKCursor *iterator = nullptr;
        EXPECT_EQ(PRESPsWriterGroup_beginGetPsWriters(&rig_.group, &iterator, expected, rig_.worker), 1);
        if (iterator == nullptr) return out;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        for (PRESPsWriter *w; (w = PRESPsWriterGroup_getNextPsWriter(&rig_.group, &reason, iterator, rig_.worker));) {
            out.push_back(w);
        }
        EXPECT_EQ(reason, PRES_RETURN_OK);
        EXPECT_EQ(PRESPsWriterGroup_endGetPsWriters(&rig_.group, iterator, rig_.worker), 1);
        return out;
    }
};

TEST_F(PsWriterGroupTest, ListsTheGroupsWritersInKeyOrderWhateverTheirState)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    int32_t expected = -1;
    std::vector<PRESPsWriter *> writers = list(&expected);
    EXPECT_EQ(expected, 2);
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_EQ(writers[0], &rig_.writer);
    EXPECT_EQ(writers[1], &b_.entity) << "the writer of the other group is not listed";

    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    writers = list(nullptr);
    EXPECT_EQ(writers.size(), 2u);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* Between begin and end the group's area is held: another worker's lock
 * waits for the end. */
TEST_F(PsWriterGroupTest, BeginHoldsTheGroupsAreaUntilEnd)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    VRAKWorker *other = rig_.newWorker("other");
    ASSERT_NE(other, nullptr);
    VRAKCursor *iterator = nullptr;
    ASSERT_EQ(PRESPsWriterGroup_beginGetPsWriters(&rig_.group, &iterator, nullptr, rig_.worker), 1);
    std::atomic<int> stage{0};
    std::thread t([&] {
        VRAKCursor *second = nullptr;
        stage = 1;
        EXPECT_EQ(PRESPsWriterGroup_beginGetPsWriters(&rig_.group, &second, nullptr, other), 1);
        stage = 2;
        EXPECT_EQ(PRESPsWriterGroup_endGetPsWriters(&rig_.group, second, other), 1);
    });
    ASSERT_TRUE(testsupport::pollUntil([&] { return stage.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 1) << "the other worker waits for the group's area";
    EXPECT_EQ(PRESPsWriterGroup_endGetPsWriters(&rig_.group, iterator, rig_.worker), 1);
    t.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST_F(PsWriterGroupTest, TheAreaIsRefusedOnlyForAGroupBeingDestroyedOrDestroyed)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 1);
    const struct {
        int32_t state;
        bool available;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, true}};
    for (const auto &c : cases) {
        rig_.group.state = c.state;
        EXPECT_EQ(PRESPsWriterGroup_getEA(&rig_.group, rig_.worker) != nullptr, c.available) << c.state;
        VRAKCursor *iterator = nullptr;
        EXPECT_EQ(PRESPsWriterGroup_beginGetPsWriters(&rig_.group, &iterator, nullptr, rig_.worker),
                  c.available ? 1 : 0)
            << c.state;
        if (iterator != nullptr) {
            EXPECT_EQ(PRESPsWriterGroup_endGetPsWriters(&rig_.group, iterator, rig_.worker), 1);
        }
    }
    rig_.group.state = PRES_PS_ENTITY_STATE_ENABLED;
    EXPECT_TRUE(logged("already destroyed"));
}

} // namespace

namespace {

/* Under GROUP access scope every write takes the group's next number: one
 * that names its own virtual writer is numbered as given and still moves
 * the group on; a record without GUID sets the group's number unless its
 * number is unknown. */
TEST_F(PsWriterGroupTest, EveryGroupScopeWriteTakesTheGroupsNextNumber)
{
    start(PRES_PS_ACCESS_SCOPE_GROUP, 0);
    rig_.group.groupVirtualSn = {0, 10};
    struct Step {
        bool hasRecord;
        PRESVirtualWriter record;
        uint32_t groupSnAfter;
    };
    const Step steps[] = {
        {true, {{7, 7, 7, 0x1C2}, {0, 1}}, 11},        {true, {{0, 0, 0, 0}, {0, 20}}, 20},    {false, {}, 21},
        {true, {{0, 0, 0, 0}, {-1, 0xFFFFFFFFu}}, 22}, {true, {{7, 7, 7, 0x1C2}, {0, 2}}, 23},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.groupSnAfter);
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, s.hasRecord ? &s.record : nullptr,
                                             (void *)sample, nullptr, rig_.worker),
                  1);
        EXPECT_EQ(rig_.group.groupVirtualSn.high, 0);
        EXPECT_EQ(rig_.group.groupVirtualSn.low, s.groupSnAfter);
    }
}

} // namespace
