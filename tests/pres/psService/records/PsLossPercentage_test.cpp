/* The simulated-loss property of a reader: a table of values in both
 * formats, malformed ones included. */
#include <gtest/gtest.h>

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsLossPercentage.h"
#include "support/LogFixture.h"

namespace {

// Feeds property strings to PRESLocalEndpoint_getLossPercentage and compares the loss kind and the
// packed settings it writes into a reader's property. This helper packs the expected value the
// same way: four byte-sized fields in the low half, two 16-bit sequence numbers above. The table
// covers the parsing of single values, each with the message it must log, if any. The last test
// covers which property wins when there are several, and when the participant's one counts. Both
// go through read, which spoils the output first.
uint64_t setting(uint32_t percentage, uint32_t duration, uint32_t firstFragment, uint32_t lastFragment,
                 uint32_t firstSn, uint32_t lastSn)
{
    // Widening before the shifts matters, since shifting a 32-bit value by 32 or more is
    // undefined. For "D:5:7:1" the result is 0x0007FFFFFFFF0105: percentage 5, duration 1,
    // fragments and first number unset, last number 7.
    return (uint64_t)percentage | ((uint64_t)duration << 8) | ((uint64_t)firstFragment << 16) |
           ((uint64_t)lastFragment << 24) | ((uint64_t)firstSn << 32) | ((uint64_t)lastSn << 48);
}

struct LossCase {
    const char *property;
    const char *value;
    // Two bits: 2 is added for D instead of R, 1 for F instead of S. "D:F" is therefore 3, and the
    // short format, which has no second letter, gives only 0 or 2.
    int32_t kind;
    // Zero for each refused value: a bad field discards the whole setting, not just itself.
    uint64_t setting;
    const char *message; /* null: none */
};

// These must be string literals, as one of the tests initializes char arrays from them.
#define SIMPLE PRES_PS_LOSS_PERCENTAGE_PROPERTY
#define EXTENDED PRES_PS_LOSS_PERCENTAGE_EXTENDED_PROPERTY

// The short format reads mode, percentage, last number, duration; the long one mode, unit,
// percentage, first and last number, first and last fragment, duration. Numbers that parse but are
// too large are clamped: "R:500:70000:300" gives 100, 0xFFFF and 255. A last number of -1 becomes
// 0xFFFF, the same as unset, while 99999999999 is refused outright.
const LossCase CASES[] = {
    {SIMPLE, "R:50:10:20", 0, setting(50, 20, 255, 255, 0xFFFF, 10), nullptr},
    {SIMPLE, "D:5:7:1", 2, setting(5, 1, 255, 255, 0xFFFF, 7), nullptr},
    {SIMPLE, "R:500:70000:300", 0, setting(100, 255, 255, 255, 0xFFFF, 0xFFFF), nullptr},
    {SIMPLE, "R:50:-1:20", 0, setting(50, 20, 255, 255, 0xFFFF, 0xFFFF), nullptr},
    {SIMPLE, "X:50:10:20", 0, 0, "defaulting to random sample loss"},
    {SIMPLE, "R:5", 0, 0, "not in the correct format"},
    {SIMPLE, "R:x0:10:20", 0, 0, "loss percentage from property"},
    {SIMPLE, "R:50::10:20", 0, 0, "last lost SN from property"},
    {SIMPLE, "R:50:10:x", 0, 0, "loss duration from property"},
    {SIMPLE, "R:50:99999999999:1", 0, 0, "last lost SN from property"},
    {SIMPLE, "R:5000000000:1:2", 0, 0, "loss percentage from property"},
    /* Ends where a separator or a number is due: refused, never read past. */
    {SIMPLE, "R:50:10", 0, 0, "not in the correct format"},
    {SIMPLE, "R:50:10:", 0, 0, "not in the correct format"},
    {SIMPLE, "R:123456", 0, 0, "not in the correct format"},
    {EXTENDED, "R:F:30:1:9:2:4:6", 1, setting(30, 6, 2, 4, 1, 9), nullptr},
    {EXTENDED, "D:S:30:1:9:2:4:6", 2, setting(30, 6, 2, 4, 1, 9), nullptr},
    {EXTENDED, "D:F:30:1:9:2:4:6", 3, setting(30, 6, 2, 4, 1, 9), nullptr},
    {EXTENDED, "R:X:30:1:9:2:4:6", 0, 0, "defaulting to random sample loss"},
    {EXTENDED, "R:S:30:9:1:2:4:6", 0, 0, "first lost SN is greater than last lost SN"},
    {EXTENDED, "R:S:30:1:9:5:4:6", 0, 0, "first lost fragment is greater than last lost fragment"},
    {EXTENDED, "R:S:30:1:9:2:4", 0, 0, "not in the correct format"},
    {EXTENDED, "R:S:30:1:9:2:x:6", 0, 0, "last lost fragment from property"},
    {EXTENDED, "R:S:30:y:9:2:4:6", 0, 0, "first lost SN from property"},
    /* Unset bounds (clamped to their maximum) are not ordered. */
    {EXTENDED, "R:S:30:70000:9:300:4:6", 0, setting(30, 6, 255, 4, 0xFFFF, 9), nullptr},
};

class PsLossPercentage : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void read(const PRESSequenceProperty *endpoint, const PRESSequenceProperty *participant, uint32_t objectId)
    {
        // The filler makes sure that both fields are really written, also when the result is zero.
        memset(&property_, 0xA5, sizeof(property_));
        PRESLocalEndpoint_getLossPercentage(endpoint, participant, &property_, objectId, nullptr);
    }
    COMMENDLocalReaderProperty property_;
};

// The list only borrows the items, so the caller's array must outlive it.
PRESSequenceProperty listOf(PRESProperty *items, uint32_t count)
{
    PRESSequenceProperty list;
    memset(&list, 0, sizeof(list));
    list.maximum = list.length = count;
    list.items = items;
    return list;
}

TEST_F(PsLossPercentage, valuesOfBothFormats)
{
    for (const LossCase &c : CASES) {
        SCOPED_TRACE(c.value);
        logtest::clearCaptured();
        PRESProperty item = {const_cast<char *>(c.property), const_cast<char *>(c.value), 0};
        PRESSequenceProperty list = listOf(&item, 1);
        // An ordinary reader's id, so the endpoint's own list is what counts.
        read(&list, nullptr, 0x00800007u);
        EXPECT_EQ(property_.lossKind, c.kind);
        EXPECT_EQ(property_.lossSettings, c.setting) << std::hex << property_.lossSettings;
        if (c.message != nullptr) {
            // Exactly one message per bad value, and it must quote that value so that a user can
            // find it.
            EXPECT_EQ(logtest::countLogged(c.message), 1) << logtest::allLogged();
            EXPECT_TRUE(logtest::logged(c.value));
        } else {
            EXPECT_EQ(logtest::captured().size(), 0u) << logtest::allLogged();
        }
    }
}

TEST_F(PsLossPercentage, extendedWinsAndTheParticipantOnlySetsTheStatelessReader)
{
    char extendedName[] = EXTENDED;
    char simpleName[] = SIMPLE;
    char participantName[] = PRES_PS_STATELESS_READER_LOSS_PERCENTAGE_PROPERTY;
    char extendedValue[] = "D:F:1:1:2:3:4:5";
    char simpleValue[] = "R:9:9:9";
    // The short property comes first, so the long one wins by rank and not by its place in the
    // list.
    PRESProperty items[2] = {{simpleName, simpleValue, 0}, {extendedName, extendedValue, 0}};
    PRESSequenceProperty endpoint = listOf(items, 2);
    read(&endpoint, nullptr, 0x00800007u);
    EXPECT_EQ(property_.lossKind, 3);

    PRESProperty participantItem = {participantName, simpleValue, 0};
    PRESSequenceProperty participant = listOf(&participantItem, 1);
    // The participant's property is ignored for any id but the stateless reader's.
    read(nullptr, &participant, 0x00800007u);
    EXPECT_EQ(property_.lossSettings, 0u);
    read(nullptr, &participant, PRES_PS_STATELESS_READER_OBJECT_ID);
    // "R:9:9:9" has no first number or fragments, so these are at their maximum.
    EXPECT_EQ(property_.lossSettings, setting(9, 9, 255, 255, 0xFFFF, 9));
    // Both lists may be null; the result is then no loss, written as zeros over the filler.
    read(nullptr, nullptr, PRES_PS_STATELESS_READER_OBJECT_ID);
    EXPECT_EQ(property_.lossKind, 0);
    EXPECT_EQ(property_.lossSettings, 0u);
}

} // namespace
