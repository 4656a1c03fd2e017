/* A writer's filter settings: when it evaluates its remote readers'
 * filters itself, and which of the two filter optimizations it keeps. */
#include <gtest/gtest.h>

#include "pres/common/PropertyList.h"
#include "pres/psService/localEndpoint/PsWriterFilterSettings.h"
#include "pres/typePlugin/TypePlugin.h"

namespace {

// Both parts at their largest values make the lease infinite. The baseline needs this, since a
// finite lease such as the 5 seconds below turns all three results off.
const ORXNtpTime INFINITE_LEASE = {ORX_NTP_TIME_SEC_MAX, 0xFFFFFFFFu};
const ORXNtpTime FINITE_LEASE = {5, 0};

// Baseline input for which all three results are 1, so a case that changes one condition shows
// that condition's effect alone. Value initialization leaves batching, virtual heartbeats and
// plain CDR at 0 and the property list null.
PRESPsWriterFilterSettingsInput keyedWriter()
{
    PRESPsWriterFilterSettingsInput in{};
    // Of the values tried here only 0 turns filtering off; -1 and 4 both keep it.
    in.maxRemoteReaderFilters = -1;
    in.livelinessLeaseDuration = INFINITE_LEASE;
    in.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    in.keyKind = PRES_TYPEPLUGIN_USER_KEY;
    return in;
}

TEST(PsWriterFilterSettings, eachConditionTurnsOffWhatItGoverns)
{
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas in the table must stay without captures.
        void (*change)(PRESPsWriterFilterSettingsInput *);
        // Positional: writer-side filtering, key-only optimization, filter optimization. The
        // unkeyed writer's {1, 0, 1} thus loses only the key-only one.
        PRESPsWriterFilterSettings expected;
    };
    const Case cases[] = {
        {"a keyed writer keeps both", [](PRESPsWriterFilterSettingsInput *) {}, {1, 1, 1}},
        {"no remote-reader filters",
         [](PRESPsWriterFilterSettingsInput *in) { in->maxRemoteReaderFilters = 0; },
         {0, 0, 0}},
        {"a finite maximum still filters",
         [](PRESPsWriterFilterSettingsInput *in) { in->maxRemoteReaderFilters = 4; },
         {1, 1, 1}},
        {"a finite liveliness lease",
         [](PRESPsWriterFilterSettingsInput *in) { in->livelinessLeaseDuration = FINITE_LEASE; },
         {0, 0, 0}},
        {"batching", [](PRESPsWriterFilterSettingsInput *in) { in->batchEnabled = 1; }, {0, 0, 0}},
        {"a generated plug-in",
         [](PRESPsWriterFilterSettingsInput *in) { in->typePluginKind = PRES_TYPEPLUGIN_KIND_GENERATED; },
         {0, 0, 0}},
        {"a dynamic plug-in sending plain CDR",
         [](PRESPsWriterFilterSettingsInput *in) {
             // Two fields change together here: the expected {1, 1, 1} holds for the dynamic kind
             // combined with plain CDR.
             in->typePluginKind = PRES_TYPEPLUGIN_KIND_DYNAMIC;
             in->plainCdr = 1;
         },
         {1, 1, 1}},
        {"an unkeyed writer has no key-only filters",
         [](PRESPsWriterFilterSettingsInput *in) { in->keyKind = 0; },
         {1, 0, 1}},
        {"a GUID key keeps neither optimization",
         [](PRESPsWriterFilterSettingsInput *in) { in->keyKind = PRES_TYPEPLUGIN_GUID_KEY; },
         {1, 0, 0}},
        {"virtual heartbeats", [](PRESPsWriterFilterSettingsInput *in) { in->virtualHeartbeats = 1; }, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PRESPsWriterFilterSettingsInput in = keyedWriter();
        c.change(&in);
        // No case expects -1, so a result that the computation leaves unwritten fails the
        // comparison.
        PRESPsWriterFilterSettings out{-1, -1, -1};
        PRESPsWriterFilterSettings_compute(&out, &in);
        EXPECT_EQ(out.writerSideFiltering, c.expected.writerSideFiltering);
        EXPECT_EQ(out.keyOnlyFilterOptimization, c.expected.keyOnlyFilterOptimization);
        EXPECT_EQ(out.filterOptimization, c.expected.filterOptimization);
    }
}

/* The writer's properties turn either optimization off; a value that is
 * no boolean leaves the default. */
TEST(PsWriterFilterSettings, theWritersPropertiesTurnTheOptimizationsOff)
{
    struct Case {
        const char *keyOnly;
        const char *optimization;
        int32_t expectedKeyOnly;
        int32_t expectedOptimization;
    };
    // The two properties act independently. In the last row "maybe" is no boolean, so key-only
    // stays at its default 1, while "0" still turns the other off.
    const Case cases[] = {{"false", "true", 0, 1}, {"1", "no", 1, 0}, {"maybe", "0", 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyOnly);
        // The list points at this local array, which therefore has to outlive the compute call.
        PRESProperty items[2] = {
            {const_cast<char *>("dds.data_writer.enable_key_only_filter_optimization"), const_cast<char *>(c.keyOnly),
             0},
            {const_cast<char *>("dds.data_writer.enable_filter_optimization"), const_cast<char *>(c.optimization), 0}};
        PRESSequenceProperty list{};
        list.maximum = 2;
        list.length = 2;
        list.items = items;
        PRESPsWriterFilterSettingsInput in = keyedWriter();
        in.properties = &list;
        PRESPsWriterFilterSettings out{};
        PRESPsWriterFilterSettings_compute(&out, &in);
        // Neither property touches writer-side filtering, which stays 1 even when an optimization
        // is off.
        EXPECT_EQ(out.writerSideFiltering, 1);
        EXPECT_EQ(out.keyOnlyFilterOptimization, c.expectedKeyOnly);
        EXPECT_EQ(out.filterOptimization, c.expectedOptimization);
    }
}

} // namespace
