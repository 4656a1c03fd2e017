/* The activity context's text form and parameter lists. */
#include "osapi/context/ActivityContext.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/LogFixture.h"

namespace {


/* Resources and their parameter arrays live as long as the test. */
class ActivityContextTest : public logtest::TextLogFixture {
protected:
    // Support has to be switched on before the record is asserted, because with support off the
    // assert call also returns 1 but hands back a null record. That is why the pointer is checked
    // separately from the result. The record belongs to the thread running the test, so other
    // threads need their own.
    void SetUp() override
    {
        TextLogFixture::SetUp();
        ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
        struct ORXOsapiContextTss *tss = nullptr;
        ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                          ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
                  1);
        ASSERT_NE(tss, nullptr);
        // The mask outlives a single test, and some tests here change it, so it is put back to the
        // default both before and after each one.
        ORXOsapiActivityContext_setAttributeMask(ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_MASK_DEFAULT);
    }
    void TearDown() override
    {
        ORXOsapiActivityContext_setAttributeMask(ORX_OSAPI_ACTIVITY_CONTEXT_ATTRIBUTE_MASK_DEFAULT);
        // The thread's record goes first, while support is still on. Disable must then return 0,
        // which shows that the one enable in SetUp was matched and no test left another open.
        ORXOsapiContextSupport_finalizeContextTss();
        EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
        TextLogFixture::TearDown();
    }

    // For a name entry the parameter pointer is the string itself, not an array of slots as in
    // formatted(). Only the pointer is stored, so the text must outlive the entry.
    const ORXOsapiActivityContextResource *name(const char *text)
    {
        resources_.push_back({ORX_OSAPI_ACTIVITY_KIND_NAME, "%s", text});
        return &resources_.back();
    }
    // Here the text takes the place of the format and there are no parameters. The pointer is kept
    // as it is, so a caller passing c_str() must keep that string alive and unmoved.
    const ORXOsapiActivityContextResource *fixed(const char *text)
    {
        resources_.push_back({ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, text, nullptr});
        return &resources_.back();
    }
    // The parameters are moved into params_ before the resource is built, because the resource
    // holds the address of the stored array, not of the argument. Strings and GUIDs go in as
    // pointers made by ptr(), numbers as plain values.
    const ORXOsapiActivityContextResource *formatted(int32_t kind, const char *format, std::vector<uint64_t> params)
    {
        params_.push_back(std::move(params));
        resources_.push_back({kind, format, params_.back().data()});
        return &resources_.back();
    }
    // Reads the calling thread's context text. The '#' fill makes leftover bytes visible if the
    // call writes less than it should. A size of 0 still allocates one byte, so data() points at
    // real storage. The default of 1024 is more than the 511 characters at which the text is cut.
    static std::string text(size_t size = 1024)
    {
        std::vector<char> buffer(size > 0 ? size : 1, '#');
        ORXOsapiActivityContext_getString(buffer.data(), size);
        return std::string(buffer.data());
    }
    // Widens an address to the 64-bit slot type in which parameter arrays carry strings and GUIDs.
    static uint64_t ptr(const void *p) { return (uint64_t)(uintptr_t)p; }

    // Deques rather than vectors: push_back on a deque does not move the elements already there,
    // so the addresses handed to earlier enter calls stay valid while later entries are added.
    std::deque<ORXOsapiActivityContextResource> resources_;
    std::deque<std::vector<uint64_t>> params_;
};

// GUID_A and GUID_A_WRITER share their first three words and differ in the fourth, which is what
// lets the second be shortened after the first. GUID_B has another prefix but the same fourth word
// as GUID_A.
const uint32_t GUID_A[4] = {0x01010101, 0x02020202, 0x03030303, 0x000001C1};
const uint32_t GUID_A_WRITER[4] = {0x01010101, 0x02020202, 0x03030303, 0x00000102};
const uint32_t GUID_B[4] = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, 0x000001C1};

TEST_F(ActivityContextTest, EmptyContextGivesNothing)
{
    // The old content is a marker: with no entries the call returns 0 and does not even write a
    // terminator.
    char buffer[8] = "xyz";
    EXPECT_EQ(ORXOsapiActivityContext_getString(buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "xyz");
}

// The second name begins with the first plus "::", so only "Publisher" is printed after the bar.
// The third equals the second and prints nothing, yet it still counts towards the depth of 3.
TEST_F(ActivityContextTest, NestedNamesPrintRelativeAndRepeatsVanish)
{
    ORXOsapiActivityContext_enter(name("Participant"));
    ORXOsapiActivityContext_enter(name("Participant::Publisher"));
    EXPECT_EQ(text(), "Participant|Publisher");
    ORXOsapiActivityContext_enter(name("Participant::Publisher"));
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), 3u);
    // A null buffer of size 0 asks for the length alone: 11 for "Participant", 1 for the bar and 9
    // for "Publisher" make 21, without the terminator.
    EXPECT_EQ(ORXOsapiActivityContext_getString(nullptr, 0), 21u);
    EXPECT_EQ(text(), "Participant|Publisher");

    /* Leaving and entering something else rebuilds only the new entry. */
    ORXOsapiActivityContext_leave();
    // Two leaves are needed, one for the unprinted repeat and one for "Participant::Publisher".
    // "Participant" is then on top again, so the next name loses just that prefix and keeps its
    // own inner "::".
    ORXOsapiActivityContext_leave();
    ORXOsapiActivityContext_enter(name("Participant::Subscriber::Reader"));
    EXPECT_EQ(text(), "Participant|Subscriber::Reader");
}

// From "/a/b/c" to "/a/d" the common part is "/a", so the text climbs over c and b with "../../"
// and then goes down to d. "Other" is not a path and prints in full.
TEST_F(ActivityContextTest, PathNamesClimbOutOfThePreviousPath)
{
    ORXOsapiActivityContext_enter(name("/a/b/c"));
    ORXOsapiActivityContext_enter(name("/a/d"));
    ORXOsapiActivityContext_enter(name("Other"));
    EXPECT_EQ(text(), "/a/b/c|../../d|Other");
}

// Going from 0x3F to 0x3D clears 0x02 and Topic disappears. Clearing 0x01 as well gives 0x3C, and
// the first three GUID words go while the colon and the fourth word stay. With 0x21 the GUID is
// whole but no attribute is left, and the braces remain, empty.
TEST_F(ActivityContextTest, AttributeMaskDropsPiecesAndShortensGuids)
{
    const struct {
        uint32_t mask;
        const char *expected;
    } cases[] = {
        {0x3F, "0x01010101,0x02020202,0x03030303:0x000001C1{Topic=Square,Type=Shape,Domain=7}"},
        {0x3D, "0x01010101,0x02020202,0x03030303:0x000001C1{Type=Shape,Domain=7}"},
        {0x3C, ":0x000001C1{Type=Shape,Domain=7}"},
        {0x21, "0x01010101,0x02020202,0x03030303:0x000001C1{}"},
    };
    for (const auto &c : cases) {
        ORXOsapiActivityContext_setAttributeMask(c.mask);
        /* A fresh entry each time: built text is kept while the entry stays. */
        ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED,
                                                ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_TO_TY_KI_DO_gssd->text,
                                                {ptr(GUID_A), ptr("Square"), ptr("Shape"), (uint64_t)7}));
        EXPECT_EQ(text(), c.expected) << std::hex << c.mask;
        ORXOsapiActivityContext_leave();
    }
}

// The second entry shares three words with the first and starts at the colon. The third repeats
// the second's GUID and adds neither text nor a bar. The fourth is dropped whole for the same
// reason, so its peer GUID_B does not show up either.
TEST_F(ActivityContextTest, GuidEntriesShortenAndRepeat)
{
    const char *format = ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_DO_gsd->text;
    ORXOsapiActivityContext_enter(
        formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, {ptr(GUID_A), ptr("DP"), 0}));
    ORXOsapiActivityContext_enter(
        formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, {ptr(GUID_A_WRITER), ptr("DW"), 0}));
    ORXOsapiActivityContext_enter(
        formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, {ptr(GUID_A_WRITER), ptr("DW"), 0}));
    /* Another format, but the same GUID: still a repeat. */
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED,
                                            ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_ID_RECEIVE_gsg->text,
                                            {ptr(GUID_A_WRITER + 0), ptr("DATA"), ptr(GUID_B)}));
    EXPECT_EQ(text(), "0x01010101,0x02020202,0x03030303:0x000001C1{Entity=DP,Domain=0}"
                      "|:0x00000102{Entity=DW,Domain=0}");
}

// One entry yields two pieces here: the bar before "RECEIVE FROM" and the "Entity=DR" part come
// from the template, since the parameters are just the two GUIDs and the message kind.
TEST_F(ActivityContextTest, ReceiveTemplatePrintsThePeer)
{
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED,
                                            ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_ID_RECEIVE_gsg->text,
                                            {ptr(GUID_A_WRITER), ptr("DATA"), ptr(GUID_B)}));
    EXPECT_EQ(text(), "0x01010101,0x02020202,0x03030303:0x00000102{Entity=DR,MessageKind=DATA}"
                      "|RECEIVE FROM 0x0A0A0A0A,0x0B0B0B0B,0x0C0C0C0C:0x000001C1");
}

// Fixed, filtered and formatted entries vanish when they repeat the entry before them. For the
// formatted kind the parameters count too: {1, 255} twice prints "Q1:ff" once, while {2, 255} with
// the same format prints again.
TEST_F(ActivityContextTest, DuplicateRulesOfTheOtherKinds)
{
    const char *topic = ORX_ADVLOG_CONTEXT_TEMPLATE_TOPIC_KI_s->text;
    ORXOsapiActivityContext_enter(fixed("API:create_topic"));
    ORXOsapiActivityContext_enter(fixed("API:create_topic"));
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FILTERED, topic, {ptr("Square")}));
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FILTERED, topic, {ptr("Square")}));
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FORMATTED, "Q%d:%x", {1, 255}));
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FORMATTED, "Q%d:%x", {1, 255}));
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FORMATTED, "Q%d:%x", {2, 255}));
    // An entry of this kind leaves no text and no separator, so a single bar stands between
    // "Q2:ff" and the entry after it.
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED, "hidden", {}));
    /* Kind 5 is not filtered: Topic= stays whatever the mask. */
    ORXOsapiActivityContext_setAttributeMask(0);
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_FORMATTED, "{Topic=%s}", {ptr("T")}));
    EXPECT_EQ(text(), "API:create_topic|Square{Entity=Topic}|Q1:ff|Q2:ff|{Topic=T}");
}

// The full text has 21 characters, so 22 bytes hold it with its terminator and 21 bytes are
// already one too few. When cut, the end is kept, because the innermost entries stand there.
TEST_F(ActivityContextTest, TooSmallBufferShowsTheEndAfterTwoDots)
{
    ORXOsapiActivityContext_enter(name("Participant"));
    ORXOsapiActivityContext_enter(name("Participant::Publisher"));
    const std::string full = "Participant|Publisher";
    for (size_t size : {(size_t)22, (size_t)21, (size_t)10, (size_t)3}) {
        // Four spare bytes behind the size that is passed on; the first of them must still be '#'
        // afterwards.
        std::vector<char> buffer(size + 4, '#');
        // The result is the full length even when the text was cut, so a caller can tell a cut by
        // a result that is not below the buffer size.
        EXPECT_EQ(ORXOsapiActivityContext_getString(buffer.data(), size), full.size());
        const std::string shown(buffer.data());
        if (size > full.size()) {
            EXPECT_EQ(shown, full);
        } else {
            EXPECT_EQ(shown.size() + 1, size);
            EXPECT_EQ(shown.substr(0, 2), "..");
            // Two dots and the terminator use three bytes, which leaves size - 3 for the tail.
            // With 10 bytes that is 7 characters, giving "..blisher"; with 3 bytes only the dots
            // fit.
            EXPECT_EQ(full.substr(full.size() - (size - 3)), shown.substr(2)) << size;
        }
        EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
    }
}

TEST_F(ActivityContextTest, EntriesBeyondCapacityAreCountedNotShown)
{
    // The strings are all made before the first one is entered. fixed() keeps the c_str() pointer,
    // and a growing vector moves its strings, which would leave earlier entries pointing at old
    // storage.
    std::vector<std::string> names;
    for (int i = 0; i < 33; ++i) {
        names.push_back("E" + std::to_string(100 + i));
    }
    for (const std::string &n : names) {
        ORXOsapiActivityContext_enter(fixed(n.c_str()));
    }
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), 33u);
    const std::string shown = text();
    EXPECT_NE(shown.find("E131"), std::string::npos);
    EXPECT_EQ(shown.find("E132"), std::string::npos);
    // The 32 shown entries, E100 to E131, have 4 characters each with 31 bars between them, 159 in
    // all. E132 is the 33rd and raises the depth only.
    EXPECT_EQ(shown.size(), 32u * 4 + 31);
    /* Leaving the hidden entry leaves the text as it was. */
    ORXOsapiActivityContext_leave();
    EXPECT_EQ(text(), shown);
}

// The two texts and the bar would need 601 characters, but the built text stops at 511. The mark
// has 14 characters and so starts at 497, leaving 196 places between the bar and the mark. The
// buffer of 2048 is larger than that, so the cut comes from the context and not from the caller.
TEST_F(ActivityContextTest, OverlongTextEndsWithTruncationMark)
{
    const std::string long1(300, 'a');
    const std::string long2(300, 'b');
    ORXOsapiActivityContext_enter(fixed(long1.c_str()));
    ORXOsapiActivityContext_enter(fixed(long2.c_str()));
    ORXOsapiActivityContext_enter(fixed("never"));
    const std::string shown = text(2048);
    EXPECT_EQ(shown.size(), 511u);
    EXPECT_EQ(shown.substr(0, 300), long1);
    EXPECT_EQ(shown.substr(497), "(msgTruncated)");
    EXPECT_EQ(text(2048), shown); /* stable on the next call */
}

TEST_F(ActivityContextTest, ParamListStoresOneSlotPerConversion)
{
    uint64_t slots[4] = {};
    // The index is both input and output: storing starts at this slot, and on success it has moved
    // on by the number of conversions found.
    int32_t index = 0;
    const uint32_t guid[4] = {1, 2, 3, 4};
    ASSERT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "%g{Name=%s,Domain=%d}", guid, "n", -5), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(slots[0], ptr(guid));
    EXPECT_STREQ((const char *)(uintptr_t)slots[1], "n");
    // The -5 is kept as its 32-bit pattern without sign extension into the upper half of the slot.
    // Printing it with %d further down gives -5 again.
    EXPECT_EQ(slots[2], 0xFFFFFFFBu); /* 32-bit value */

    logtest::clearCaptured();
    // The index is still 3, so two more conversions would need slots 3 and 4 of a four-slot array.
    // The call returns 0, logs one fatal message and leaves the index where it was.
    EXPECT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "%d %d", 1, 2), 0);
    EXPECT_EQ(index, 3);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_EQ(logtest::captured()[0].levelIndex, (uint32_t)ORX_LOG_INDEX_FATAL);

    /* The stored list prints through a resource. */
    ORXOsapiActivityContext_enter(formatted(ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED,
                                            ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_NA_DO_gsd->text,
                                            {slots[0], slots[1], slots[2]}));
    EXPECT_EQ(text(), "0x00000001,0x00000002,0x00000003:0x00000004{Name=n,Domain=-5}");
}

/* Escaped percent signs, flags and widths take no slot; a format that
 * ends inside a conversion stores what came before it. */
TEST_F(ActivityContextTest, ParamListSkipsEscapesFlagsAndAnOpenEnd)
{
    uint64_t slots[4] = {};
    int32_t index = 0;
    ASSERT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "100%% of %d", 7), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(slots[0], 7u);

    index = 0;
    // The first two percent signs are an escape; the third opens "%-8s". With "%5x" that makes two
    // slots, and the flag, widths and bar take none.
    ASSERT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "%%%-8s|%5x", "a", 0x1F), 1);
    EXPECT_EQ(index, 2);
    EXPECT_STREQ((const char *)(uintptr_t)slots[0], "a");
    EXPECT_EQ(slots[1], 0x1Fu);

    index = 0;
    // The format breaks off after a flag. The 9 before it is stored and the call still succeeds.
    ASSERT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "%u then %-", 9u), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(slots[0], 9u);
    // The index is not reset here, so it comes in as 1 and must stay 1, because a lone percent
    // sign at the end stores nothing.
    ASSERT_EQ(ORXOsapiActivityContext_getParamList(slots, &index, 4, "ends in %"), 1);
    EXPECT_EQ(index, 1);
}

TEST_F(ActivityContextTest, EachThreadSeesOnlyItsOwnContext)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    // The strings are read after the joins.
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &results] {
            struct ORXOsapiContextTss *tss = nullptr;
            /* Even threads are tracked (freed by disable or at exit), odd
             * ones rely on the thread-exit destructor. */
            ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, t % 2 == 0,
                                                              ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
                      1);
            // These strings are declared ahead of the resources that point into them and live
            // until the thread function ends, longer than the entries made from them.
            const std::string own = "T" + std::to_string(t);
            const std::string inner = own + "::Inner";
            const ORXOsapiActivityContextResource outerResource = {ORX_OSAPI_ACTIVITY_KIND_NAME, "%s", own.c_str()};
            const ORXOsapiActivityContextResource innerResource = {ORX_OSAPI_ACTIVITY_KIND_NAME, "%s", inner.c_str()};
            for (int i = 0; i < 200; ++i) {
                ORXOsapiActivityContext_enter(&outerResource);
                ORXOsapiActivityContext_enter(&innerResource);
                char buffer[64];
                ORXOsapiActivityContext_getString(buffer, sizeof(buffer));
                results[t] = buffer;
                ORXOsapiActivityContext_leave();
                ORXOsapiActivityContext_leave();
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(results[t], "T" + std::to_string(t) + "|Inner");
    }
    // The main thread entered nothing, so its depth is 0 whatever the other threads did.
    EXPECT_EQ(ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY), 0u);
}

} // namespace
