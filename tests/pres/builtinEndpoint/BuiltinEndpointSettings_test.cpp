/* The shared QoS mapping of the builtin endpoints: what each setting
 * writes, and that a setting left at "keep" leaves the record alone. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace {

// Each record is initialized twice and the settings are applied to one of the two. The whole
// structs are then compared byte by byte, so a change to a field that no other test reads is
// caught as well. This relies on initialize giving both copies the same bytes.
TEST(BuiltinEndpointSettings, InitializedSettingsChangeNoRecord)
{
    PRESBuiltinEndpointSettings settings;
    PRESBuiltinEndpointSettings_initialize(&settings);
    PRESPsWriterProperty writer;
    PRESPsWriterProperty writerBefore;
    PRESPsSrWriterProperty_initialize(&writer);
    PRESPsSrWriterProperty_initialize(&writerBefore);
    PRESBuiltinEndpointSettings_applyToWriter(&settings, &writer);
    EXPECT_EQ(0, memcmp(&writer, &writerBefore, sizeof(writer)));

    PRESPsReaderProperty reader;
    PRESPsReaderProperty readerBefore;
    PRESPsSrReaderProperty_initialize(&reader);
    PRESPsSrReaderProperty_initialize(&readerBefore);
    PRESBuiltinEndpointSettings_applyToReader(&settings, &reader);
    EXPECT_EQ(0, memcmp(&reader, &readerBefore, sizeof(reader)));

    PRESPsRemoteEndpointParameter remote;
    // The remote record gets a fill pattern instead of an initializer. With 0x5A in each byte,
    // even a setting that wrote a zero into its field would show up as a difference.
    memset(&remote, 0x5A, sizeof(remote));
    PRESPsRemoteEndpointParameter remoteBefore = remote;
    PRESBuiltinEndpointSettings_applyToRemote(&settings, &remote);
    EXPECT_EQ(0, memcmp(&remote, &remoteBefore, sizeof(remote)));
}

/* The announcement writer's row: best effort with 100 ms blocking,
 * manual by topic with an infinite lease, anonymous protocol. */
PRESBuiltinEndpointSettings announcementWriterSettings()
{
    PRESBuiltinEndpointSettings s;
    PRESBuiltinEndpointSettings_initialize(&s);
    s.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    s.reliabilityKind = PRES_BUILTIN_RELIABILITY_BEST_EFFORT;
    // The blocking time is a finite, nonzero time while the lease is infinite, so the two
    // durations cannot be mixed up without a check failing.
    ORXNtpTime_packFromMillisec(&s.maxBlockingTime, 100);
    s.livelinessKind = PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC;
    ORXNtpTime_setInfinite(&s.leaseDuration);
    s.assertionsPerLeaseDuration = 2;
    s.historyDepth = 1;
    s.protocolWord = PRES_BUILTIN_PROTOCOL_ANONYMOUS | PRES_BUILTIN_PROTOCOL_ANONYMOUS_SWITCH;
    return s;
}

TEST(BuiltinEndpointSettings, EachSettingReachesItsFieldInEveryRecord)
{
    // One constant settings object feeds all three appliers, so the checks below compare three
    // record types against the same source.
    const PRESBuiltinEndpointSettings s = announcementWriterSettings();
    PRESPsWriterProperty writer;
    PRESPsSrWriterProperty_initialize(&writer);
    PRESBuiltinEndpointSettings_applyToWriter(&s, &writer);
    PRESPsReaderProperty reader;
    PRESPsSrReaderProperty_initialize(&reader);
    PRESBuiltinEndpointSettings_applyToReader(&s, &reader);
    PRESPsRemoteEndpointParameter remote;
    // Starting from zero means that the 100 ms blocking time and the infinite lease found later
    // must have been written by applyToRemote.
    memset(&remote, 0, sizeof(remote));
    PRESBuiltinEndpointSettings_applyToRemote(&s, &remote);

    // Writer and reader hold the same common parameter type, so one loop checks the shared
    // policies of both. What differs between them is checked after the loop.
    const DISCBuiltinEndpointParameter *locals[2] = {&writer.parameter.common, &reader.parameter.common};
    for (const DISCBuiltinEndpointParameter *p : locals) {
        EXPECT_EQ(PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL, p->durabilityQosPolicy.kind);
        EXPECT_EQ(PRES_BUILTIN_RELIABILITY_BEST_EFFORT, p->reliabilityQosPolicy.kind);
        // The expected time is taken from the settings, not worked out again from 100 ms, so
        // rounding in the conversion to NTP time does not matter. Compare gives 0 for equal times.
        EXPECT_EQ(0, ORXNtpTime_compare(&s.maxBlockingTime, &p->reliabilityQosPolicy.maxBlockingTime));
        EXPECT_EQ(PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC, p->livelinessQosPolicy.kind);
        EXPECT_TRUE(ORXNtpTime_isInfinite(&p->livelinessQosPolicy.leaseDuration));
        EXPECT_EQ(2, p->livelinessQosPolicy.assertionsPerLeaseDuration);
    }
    EXPECT_EQ(6, writer.endpointKindMask);
    EXPECT_EQ(6, reader.endpointKindMask);
    EXPECT_EQ(PRES_BUILTIN_HISTORY_KEEP_LAST, writer.historyQosPolicy.kind);
    EXPECT_EQ(1, writer.historyQosPolicy.depth);
    EXPECT_EQ(1, reader.historyQosPolicy.depth);

    // The remote record holds the durability kind as a plain field, without a policy struct around
    // it, unlike the two local records.
    EXPECT_EQ(PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL, remote.durabilityKind);
    EXPECT_EQ(PRES_BUILTIN_RELIABILITY_BEST_EFFORT, remote.reliabilityQosPolicy.kind);
    EXPECT_EQ(0, ORXNtpTime_compare(&s.maxBlockingTime, &remote.reliabilityQosPolicy.maxBlockingTime));
    EXPECT_EQ(PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC, remote.livelinessQosPolicy.kind);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&remote.livelinessQosPolicy.leaseDuration));
}

// The mask is edited in place and the result tells whether a bit was really removed. With the
// valid flag set, 0x20 and 0x40 together become 0x40 alone and the result is 1. If 0x20 was not
// set, the result is 0 and the mask stays the same.
TEST(BuiltinEndpointSettings, KeyProtectionIsClearedOnlyFromAValidMask)
{
    struct Case {
        uint32_t mask;
        int32_t cleared;
        uint32_t after;
    };
    const Case cases[] = {
        {PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID | 0x20u | 0x40u, 1, PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID | 0x40u},
        {PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID | 0x40u, 0, PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID | 0x40u},
        {0x20u, 0, 0x20u}, /* not valid: the bits mean nothing and stay */
        {0u, 0, 0u},
    };
    for (const Case &c : cases) {
        // The call changes its argument, so it works on a copy and c.mask is still there for the
        // failure text.
        uint32_t mask = c.mask;
        EXPECT_EQ(c.cleared, PRESBuiltinEndpointSettings_clearKeyProtection(&mask)) << std::hex << c.mask;
        EXPECT_EQ(c.after, mask) << std::hex << c.mask;
    }
}

} // namespace
