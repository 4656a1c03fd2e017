/* The participant's string table through a participant built as creation
 * builds it: counting references, removing records, long texts, copies into
 * buffers and packed sequences, and name patterns. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/participant/StringTable.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "support/LogCapture.h"

namespace {

using participanttest::ParticipantFixture;

// Helpers around the participant's string calls. add() and lookup() check or fold the pair of
// return value and reason, while count() and records() read the table itself through stringCursor,
// so that a test can compare what the calls report with what is stored.
class StringTable : public ParticipantFixture {
protected:
    // Adds one reference to the text and returns the weak reference. The caller names the expected
    // reason, and both outputs must agree with it: 1 with PRES_RETURN_OK, 0 with anything else.
    // After a refusal the reference returned is of no use.
    VRAKWeakReference add(const std::string &text, PRESReturnCode_t expected = PRES_RETURN_OK)
    {
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        PRESReturnCode_t reason = 0;
        const int32_t ok = PRESParticipant_addStringWeakReference(participant, &reason, &ref, text.c_str(), worker_);
        EXPECT_EQ(ok, expected == PRES_RETURN_OK ? 1 : 0) << text.substr(0, 20);
        EXPECT_EQ(reason, expected);
        return ref;
    }

    // Folds the two outputs of a lookup into one code. The caller may pass ref to keep the record
    // found; otherwise it goes into a local that is dropped.
    PRESReturnCode_t lookup(const std::string &text, VRAKWeakReference *ref = nullptr)
    {
        VRAKWeakReference local = VRAK_WEAK_REFERENCE_INITIALIZER;
        PRESReturnCode_t reason = 0;
        const int32_t ok = PRESParticipant_lookupStringWeakReference(
            participant, &reason, ref != nullptr ? ref : &local, text.c_str(), worker_);
        // The return value decides, not the reason: a successful lookup leaves PRES_RETURN_ERROR
        // in the reason, so returning it directly would report each hit as an error.
        return ok ? PRES_RETURN_OK : reason;
    }

    int32_t count(const VRAKWeakReference &ref) { return countOf(participant->stringCursor, ref); }
    int32_t records() { return recordCount(participant->stringCursor); }
};

// Follows one text through its life: two adds give one record with count 2, the first removal
// leaves 1, and the second takes the record out of the table.
TEST_F(StringTable, CountsAddsAndRemovesTheRecordAtTheLastDrop)
{
    // Counts are compared with this starting value, because the table is not empty on a new
    // participant.
    const int32_t before = records(); /* the default filter's name */
    const VRAKWeakReference a = add("Topic");
    const VRAKWeakReference b = add("Topic");
    EXPECT_EQ(VRAKWeakReference_compare(&a, &b), 0) << "one record per text";
    EXPECT_EQ(records(), before + 1);
    EXPECT_EQ(count(a), 2);

    VRAKWeakReference found = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESReturnCode_t reason = 0;
    ASSERT_EQ(PRESParticipant_lookupStringWeakReference(participant, &reason, &found, "Topic", worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "a successful lookup leaves the entry value";
    EXPECT_EQ(VRAKWeakReference_compare(&found, &a), 0);
    EXPECT_EQ(count(a), 2) << "a lookup does not count";

    // Both removals go through a. That is enough to give back the add behind b as well, since the
    // two references name the same record.
    ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &a, worker_), 1);
    EXPECT_EQ(count(a), 1);
    EXPECT_EQ(lookup("Topic"), PRES_RETURN_OK);
    ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &a, worker_), 1);
    EXPECT_EQ(lookup("Topic"), PRES_RETURN_NOT_FOUND);
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(logtest::logged("FAILED")) << "a missing text is no error: " << logtest::allLogged();

    // The reference outlives its record here. Removing through it must fail and be logged, unlike
    // a lookup of a missing text, and reading through it gives null instead of old memory.
    EXPECT_EQ(PRESParticipant_removeStringWeakReference(participant, &a, worker_), 0) << "stale reference";
    EXPECT_TRUE(logtest::logged("string"));
    EXPECT_EQ(PRESParticipant_getStringFromStringWeakReference(participant, &a, worker_), nullptr);
}

/* The table hashes and compares whole keys once it holds enough records
 * for its key directory: a text is still read only up to its end, also
 * where it ends in the last byte of its block (as a literal or a string
 * of exactly its size does; a read past it is a sanitizer build's error). */
TEST_F(StringTable, ReadsTextsOnlyUpToTheirEnd)
{
    std::vector<VRAKWeakReference> many;
    // 300 records take the table past the size from which it hashes and compares whole keys; with
    // only a few, the reads this test is after would not happen.
    for (int i = 0; i < 300; ++i) many.push_back(add("Filler" + std::to_string(i)));
    for (size_t length = 1; length <= 40; ++length) {
        // The block is exactly the text and its NUL on the heap, so a read of even one more byte
        // leaves it. The fill letter runs with the length: 1 gives 'b', 26 gives 'a'.
        std::vector<char> block(length + 1, 'a' + (char)(length % 26));
        block[length] = '\0';
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The reason output is optional: add and lookup are both called with null for it here.
        ASSERT_EQ(PRESParticipant_addStringWeakReference(participant, nullptr, &ref, block.data(), worker_), 1)
            << length;
        VRAKWeakReference found = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(PRESParticipant_lookupStringWeakReference(participant, nullptr, &found, block.data(), worker_), 1)
            << length;
        EXPECT_EQ(VRAKWeakReference_compare(&found, &ref), 0) << length;
        // Each text is removed in its own round, so the table has the same number of records for
        // each length tried.
        ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &ref, worker_), 1) << length;
    }
    for (const VRAKWeakReference &ref : many)
        ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &ref, worker_), 1);
}

// The longest text that can be stored has 255 characters. A longer one must be refused as a whole:
// if it were cut, "x...xA" and "x...xB" would fall onto one record and share its count.
TEST_F(StringTable, RefusesTextsLongerThanTheKeyInsteadOfCuttingThem)
{
    const int32_t before = records();
    // With one more letter this becomes 256 characters, the first length that no longer fits.
    const std::string prefix(255, 'x');
    add(prefix + "A", PRES_RETURN_BAD_PARAMETER);
    add(prefix + "B", PRES_RETURN_BAD_PARAMETER);
    add(std::string(300, 'y'), PRES_RETURN_BAD_PARAMETER);
    EXPECT_EQ(records(), before) << "nothing stored for refused texts";
    EXPECT_EQ(lookup(prefix + "A"), PRES_RETURN_NOT_FOUND);

    // Now the 255-character text itself is stored. The longer text that begins with it must still
    // be unknown, which shows that a lookup does not cut its key either.
    const VRAKWeakReference longest = add(prefix);
    EXPECT_EQ(lookup(prefix), PRES_RETURN_OK) << "255 characters fit";
    EXPECT_EQ(lookup(prefix + "A"), PRES_RETURN_NOT_FOUND) << "not found by a longer text sharing its start";
    EXPECT_EQ(std::string(PRESParticipant_getStringFromStringWeakReference(participant, &longest, worker_)), prefix);

    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    PRESReturnCode_t reason = 0;
    // A null text is refused with the same reason as one that is too long.
    EXPECT_EQ(PRESParticipant_addStringWeakReference(participant, &reason, &ref, nullptr, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
}

// The count is a signed 32-bit number that stops at both ends instead of wrapping. Only a removal
// takes a record away; changing the count never does, however low it goes.
TEST_F(StringTable, CountsSaturateAndCountChangesNeverRemove)
{
    const VRAKWeakReference ref = add("Saturated");
    // The count is 1 after the add, so adding INT32_MAX would overflow by one; it stops at
    // INT32_MAX.
    ASSERT_EQ(PRESParticipant_changeCountInStringWeakReference(participant, &ref, INT32_MAX, worker_), 1);
    EXPECT_EQ(count(ref), INT32_MAX);
    add("Saturated");
    EXPECT_EQ(count(ref), INT32_MAX) << "an add at the limit keeps the limit";

    const VRAKWeakReference five = add("Five");
    ASSERT_EQ(PRESParticipant_changeCountInStringWeakReference(participant, &five, 4, worker_), 1);
    // 1 + 4 is 5, and 5 - 10 is -5. The record stays, because this call only changes the number.
    ASSERT_EQ(PRESParticipant_changeCountInStringWeakReference(participant, &five, -10, worker_), 1);
    EXPECT_EQ(count(five), -5);
    EXPECT_EQ(lookup("Five"), PRES_RETURN_OK) << "the record stays at a count below 1";
    ASSERT_EQ(PRESParticipant_changeCountInStringWeakReference(participant, &five, INT32_MIN, worker_), 1);
    EXPECT_EQ(count(five), INT32_MIN);
    // At INT32_MIN there is nothing left to subtract. The removal must take the record away here
    // and not wrap to a large positive count, which would keep it for good.
    ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &five, worker_), 1);
    EXPECT_EQ(lookup("Five"), PRES_RETURN_NOT_FOUND) << "a drop at or below zero removes";
}

// The references are dropped in array order and the first bad one ends the call. What was dropped
// before it stays dropped, so a caller cannot simply repeat the call with the same array.
TEST_F(StringTable, DropsOfSeveralReferencesStopAtTheFirstFailure)
{
    const VRAKWeakReference a = add("A");
    const VRAKWeakReference gone = add("Gone");
    const VRAKWeakReference c = add("C");
    // Leaves a stale reference for the middle of the array, with a good one on each side.
    ASSERT_EQ(PRESParticipant_removeStringWeakReference(participant, &gone, worker_), 1);
    const VRAKWeakReference refs[3] = {a, gone, c};
    EXPECT_EQ(PRESParticipant_removeStringWeakReferences(participant, refs, 3, worker_), 0);
    EXPECT_TRUE(logtest::logged("FAILED TO REMOVE")) << logtest::allLogged();
    EXPECT_EQ(lookup("A"), PRES_RETURN_NOT_FOUND) << "dropped before the failure";
    EXPECT_EQ(count(c), 1) << "untouched after the failure";
}

TEST_F(StringTable, CopiesTheTextOnlyWhenItFitsWithItsNul)
{
    const VRAKWeakReference ref = add("abc");
    // Filled with a mark and terminated, so the buffer can be compared as a string after a refused
    // copy. "abc" needs four bytes: 3 is refused with nothing written, 4 succeeds.
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(PRESParticipant_copyStringFromStringWeakReference(participant, buffer, 3, &ref, worker_), 0);
    EXPECT_STREQ(buffer, "zzzzzzz") << "untouched";
    EXPECT_FALSE(logtest::logged("FAILED")) << "no message for a short buffer";
    EXPECT_EQ(PRESParticipant_copyStringFromStringWeakReference(participant, buffer, 4, &ref, worker_), 1);
    EXPECT_STREQ(buffer, "abc");
}

// Each text goes into the buffer with its own NUL: "a" takes 2 bytes and "bc" takes 3, 5 together.
// With 4 bytes, 2 are left after "a" and "bc" needs 3.
TEST_F(StringTable, CopiesTextsIntoAPackedSequence)
{
    const VRAKWeakReference refs[2] = {add("a"), add("bc")};
    struct Case {
        uint32_t maximum;
        int32_t ok;
        uint32_t length;
    } const cases[] = {
        {16, 1, 5}, /* "a\0bc\0": five bytes, the last NUL counted */
        {5, 1, 5},  /* exactly full after the last text */
        {4, 0, 0},  /* "bc" does not fit */
        {2, 0, 0},  /* full after the first text, one still to copy */
    };
    for (const Case &c : cases) {
        std::vector<char> storage(c.maximum, '#');
        // 77 is a length no case can produce, so finding it afterwards proves that a failed copy
        // did not set the length.
        PRESSequenceString sequence = {c.maximum, 77, storage.data()};
        EXPECT_EQ(PRESParticipant_copyStringSequenceFromStringWeakReferences(participant, &sequence, refs, 2, worker_),
                  c.ok)
            << "maximum " << c.maximum;
        EXPECT_EQ(sequence.length, c.ok ? c.length : 77u) << "maximum " << c.maximum;
        if (c.ok) {
            // The expected text is built with an explicit size, since it has NUL bytes inside and
            // would otherwise end after "a".
            EXPECT_EQ(std::string(storage.data(), 5), std::string("a\0bc\0", 5));
        }
    }
}

TEST_F(StringTable, SequenceVariantsHandleTheFirstStringOnly)
{
    char packed[] = "First\0Second";
    // The array holds 13 bytes: 6 for "First" with its NUL and 7 for "Second" with its own. The
    // length given is 12, without the last NUL.
    PRESSequenceString sequence = {sizeof(packed), sizeof(packed) - 1, packed};
    // Room for exactly one reference. The calls store at most one, so a caller needs no larger
    // array for a sequence with several strings.
    VRAKWeakReference refs[1];
    int32_t n = -1;
    ASSERT_EQ(PRESParticipant_addStringWeakReferences(&sequence, refs, &n, participant, worker_), 1);
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(PRESParticipant_getStringFromStringWeakReference(participant, &refs[0], worker_), "First");
    EXPECT_EQ(lookup("Second"), PRES_RETURN_NOT_FOUND);
    ASSERT_EQ(PRESParticipant_lookupStringWeakReferences(&sequence, refs, &n, participant, worker_), 1);
    EXPECT_EQ(n, 1);

    PRESSequenceString empty = {sizeof(packed), 0, packed};
    // Set to -1 before the call so that the 0 checked below must have been written by it.
    n = -1;
    EXPECT_EQ(PRESParticipant_lookupStringWeakReferences(&empty, refs, &n, participant, worker_), 1);
    EXPECT_EQ(n, 0) << "a lookup of an empty sequence stores nothing";
    // A sequence without any buffer is accepted by the add as well: success, with no reference
    // stored.
    PRESSequenceString noBuffer = {0, 0, nullptr};
    EXPECT_EQ(PRESParticipant_addStringWeakReferences(&noBuffer, refs, &n, participant, worker_), 1);
    EXPECT_EQ(n, 0);

    // Here a missing text fails and is logged, whereas the single lookup takes it as a normal
    // answer and writes no message.
    char unknown[] = "Unknown";
    PRESSequenceString missing = {sizeof(unknown), sizeof(unknown) - 1, unknown};
    EXPECT_EQ(PRESParticipant_lookupStringWeakReferences(&missing, refs, &n, participant, worker_), 0);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(logtest::logged("FAILED TO FIND")) << logtest::allLogged();

    char unterminated[4] = {'a', 'b', 'c', 'd'};
    PRESSequenceString open = {4, 4, unterminated};
    EXPECT_EQ(PRESParticipant_addStringWeakReferences(&open, refs, &n, participant, worker_), 0)
        << "a first string without NUL inside the buffer is refused, not read past";
    EXPECT_EQ(lookup("abcd"), PRES_RETURN_NOT_FOUND);
}

TEST(StringTablePattern, MatchesTheNameOrAnyAlias)
{
    // 14 bytes: "Other" starts at 0 and "FooType" at 6. With a length of 5 only the first alias is
    // inside the sequence, though the buffer holds both.
    char aliases[] = "Other\0FooType";
    const PRESSequenceString withAliases = {sizeof(aliases), sizeof(aliases) - 1, aliases};
    const PRESSequenceString noAliases = {0, 0, nullptr};
    const PRESSequenceString lengthCutsAliases = {sizeof(aliases), 5, aliases};
    struct Case {
        const char *pattern;
        const char *name;
        const PRESSequenceString *aliases;
        int32_t expected;
    } const cases[] = {
        {"Foo*", "Bar", &withAliases, 1},
        {"Foo*", "Bar", &noAliases, 0},
        {"Foo*", "Bar", nullptr, 0},
        {"Foo*", "FooBar", &noAliases, 1},
        {"Oth?r", "Bar", &withAliases, 1},
        {"Foo*", "Bar", &lengthCutsAliases, 0}, /* the second alias starts past the length */
        {"*", nullptr, &noAliases, 0},
        {nullptr, "Bar", &withAliases, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PRESParticipant_fnMatchAnyString(c.pattern, c.name, c.aliases), c.expected)
            << (c.pattern ? c.pattern : "(null)") << " / " << (c.name ? c.name : "(null)");
    }
    // The pattern equals these three bytes, so a match would mean that a text without a NUL had
    // been accepted as an alias. Since none lies inside the buffer, it counts as no alias at all.
    char open[3] = {'F', 'o', 'o'};
    const PRESSequenceString unterminated = {3, 3, open};
    EXPECT_EQ(PRESParticipant_fnMatchAnyString("Foo", "Bar", &unterminated), 0) << "not read past the buffer";
}

TEST(StringTableHash, IsTheLengthModuloTheBuckets)
{
    // The text has six characters: 6 modulo 4 is 2, and with a single bucket the result is 0 for
    // any text.
    EXPECT_EQ(PRESParticipant_hashString("sixsix", 4), 2);
    EXPECT_EQ(PRESParticipant_hashString("sixsix", 1), 0);
}

} // namespace
