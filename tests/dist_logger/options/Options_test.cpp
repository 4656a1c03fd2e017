/* The options record: defaults, the accessors' results and what they print,
 * copy, equality and finalize, and the failure paths of the string copies. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dist_logger/options/Options.h"
#include "support/AllocFailureWalk.h"
#include "OptionsTestSupport.h"

namespace {

using dloptions::makeDefault;
using dloptions::OptionsPtr;
using dloptions::printedBy;

// Gives a recognisable non-null address with no participant behind it. It may be stored and
// compared but must not be dereferenced.
DDS_DomainParticipant *fakeParticipant(uintptr_t n) { return reinterpret_cast<DDS_DomainParticipant *>(n); }

// The refused rows of the setter table repeat some of these values (600, 128, 0, -1), so a changed
// default has to be changed there too.
void expectDefaults(const ORX_DL_Options &o)
{
    EXPECT_EQ(o.filterLevel, 600);
    EXPECT_EQ(o.queueSize, 128);
    EXPECT_EQ(o.domainId, 0);
    EXPECT_EQ(o.enabled, 1);
    /* Off unless the application asks: any participant could command it. */
    EXPECT_EQ(o.remoteAdministrationEnabled, 0);
    EXPECT_EQ(o.echoToStdout, 1);
    EXPECT_EQ(o.logInfrastructureMessages, 1);
    EXPECT_EQ(o.domainParticipant, nullptr);
    EXPECT_EQ(o.reserved, 0u);
    EXPECT_EQ(o.qosLibrary, nullptr);
    EXPECT_EQ(o.qosProfile, nullptr);
    EXPECT_EQ(o.applicationKind, nullptr);
    EXPECT_EQ(o.threadSettings.mask, 0u);
    EXPECT_EQ(o.threadSettings.priority, 0);
    EXPECT_EQ(o.threadSettings.stack_size, -1);
    // The length function takes a non-const sequence, hence the cast; nothing is written through
    // it.
    EXPECT_EQ(DDS_LongSeq_get_length(const_cast<DDS_LongSeq *>(&o.threadSettings.cpu_list)), 0);
    EXPECT_EQ(o.threadSettings.cpu_rotation, 0);
}

TEST(DistLoggerOptions, CreateDefaultAndInitializeGiveTheDefaults)
{
    OptionsPtr heap = makeDefault();
    ASSERT_NE(heap, nullptr);
    expectDefaults(*heap);

    ORX_DL_Options local;
    // Filled with a non-zero pattern so that a field initialize forgets shows up as garbage, where
    // fresh stack memory might happen to hold zero. It also means initialize cannot treat the old
    // contents as strings to release.
    memset(&local, 0xA5, sizeof local);
    // Success is 0 here, as with the setters, whereas ORX_DL_Options_copy gives 1 for success.
    EXPECT_EQ(ORX_DL_Options_initialize(&local), 0);
    expectDefaults(local);
    EXPECT_TRUE(ORX_DL_Options_equals(heap.get(), &local));
    // The record is on the stack, so its contents are released with finalize; delete is for
    // records from createDefault.
    ORX_DL_Options_finalize(&local);
}

/* ---- Setters: a table of calls, their results, what they leave ----------- */

struct SetterCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    std::function<DDS_ReturnCode_t(ORX_DL_Options *)> call;
    // 0 when the value is taken. Refusals give 3, except for the overlong application kind and the
    // null thread settings, which give 1.
    DDS_ReturnCode_t result;
    // Looks at the record after the call: the new value when it was taken, the default when it was
    // refused.
    std::function<void(const ORX_DL_Options &)> check;
    // Compared with the whole output, newline included, so an extra line fails the row just as a
    // missing one does.
    const char *printed; /* "" for nothing */
};

// The two sides of the length limit: 256 characters are accepted and 257 refused.
const std::string KIND_256(256, 'k');
const std::string KIND_257(257, 'k');

// Each row runs on a fresh default record, so rows do not affect one another. The printed names
// follow the messages, not the function names: setQosLibrary prints setQoSLibrary. The value 7 for
// logInfrastructureMessages is expected back as 7, so flags are stored as given and not reduced to
// 0 or 1.
const SetterCase SETTER_CASES[] = {
    {"FilterLevelZero", [](ORX_DL_Options *o) { return ORX_DL_Options_setFilterLevel(o, 0); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.filterLevel, 0); }, ""},
    {"FilterLevelNegative", [](ORX_DL_Options *o) { return ORX_DL_Options_setFilterLevel(o, -1); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.filterLevel, 600); },
     "DL Error: ORX_DL_Options_setFilterLevel: Filter Level must be positive or zero\n"},
    {"DomainId", [](ORX_DL_Options *o) { return ORX_DL_Options_setDomainId(o, 232); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.domainId, 232); }, ""},
    {"DomainIdNegative", [](ORX_DL_Options *o) { return ORX_DL_Options_setDomainId(o, -3); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.domainId, 0); },
     "DL Error: ORX_DL_Options_setDomainId: Domain Id must be positive or zero\n"},
    {"QueueSizeOne", [](ORX_DL_Options *o) { return ORX_DL_Options_setQueueSize(o, 1); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.queueSize, 1); }, ""},
    {"QueueSizeZero", [](ORX_DL_Options *o) { return ORX_DL_Options_setQueueSize(o, 0); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.queueSize, 128); },
     "DL Error: ORX_DL_Options_setQueueSize: Queue Size must be positive\n"},
    {"QosLibrary", [](ORX_DL_Options *o) { return ORX_DL_Options_setQosLibrary(o, "lib"); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_STREQ(o.qosLibrary, "lib"); }, ""},
    {"QosLibraryNull", [](ORX_DL_Options *o) { return ORX_DL_Options_setQosLibrary(o, nullptr); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.qosLibrary, nullptr); },
     "DL Error: ORX_DL_Options_setQoSLibrary: QoS Library is NULL\n"},
    {"QosProfile", [](ORX_DL_Options *o) { return ORX_DL_Options_setQosProfile(o, "prof"); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_STREQ(o.qosProfile, "prof"); }, ""},
    {"QosProfileNull", [](ORX_DL_Options *o) { return ORX_DL_Options_setQosProfile(o, nullptr); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.qosProfile, nullptr); },
     "DL Error: ORX_DL_Options_setQoSProfile: QoS Profile is NULL\n"},
    {"ApplicationKind256", [](ORX_DL_Options *o) { return ORX_DL_Options_setApplicationKind(o, KIND_256.c_str()); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(std::string(o.applicationKind), KIND_256); }, ""},
    {"ApplicationKind257", [](ORX_DL_Options *o) { return ORX_DL_Options_setApplicationKind(o, KIND_257.c_str()); }, 1,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.applicationKind, nullptr); },
     "DL Error: ORX_DL_Options_setApplicationKind: Application Kind exceeded the maximum size\n"},
    {"ApplicationKindNull", [](ORX_DL_Options *o) { return ORX_DL_Options_setApplicationKind(o, nullptr); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.applicationKind, nullptr); },
     "DL Error: ORX_DL_Options_setApplicationKind: application kind is NULL\n"},
    {"Participant", [](ORX_DL_Options *o) { return ORX_DL_Options_setDomainParticipant(o, fakeParticipant(0x10)); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.domainParticipant, fakeParticipant(0x10)); }, ""},
    {"ParticipantNull", [](ORX_DL_Options *o) { return ORX_DL_Options_setDomainParticipant(o, nullptr); }, 3,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.domainParticipant, nullptr); },
     "DL Error: ORX_DL_Options_setDomainParticipant: domainParticipant is null\n"},
    {"RemoteAdministration", [](ORX_DL_Options *o) { return ORX_DL_Options_setRemoteAdministrationEnabled(o, 1); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.remoteAdministrationEnabled, 1); }, ""},
    {"EchoToStdout", [](ORX_DL_Options *o) { return ORX_DL_Options_setEchoToStdout(o, 0); }, 0,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.echoToStdout, 0); }, ""},
    {"LogInfrastructureMessages", [](ORX_DL_Options *o) { return ORX_DL_Options_setLogInfrastructureMessages(o, 7); },
     0, [](const ORX_DL_Options &o) { EXPECT_EQ(o.logInfrastructureMessages, 7); }, ""},
    {"ThreadSettings",
     [](ORX_DL_Options *o) {
         DDS_ThreadSettings_t s;
         // Has to come before the initialize, which sets defaults that a later memset would wipe
         // out.
         memset(&s, 0, sizeof s);
         DDS_ThreadSettings_t_initialize(&s);
         s.mask = DDS_THREAD_SETTINGS_STDIO;
         s.priority = DDS_THREAD_PRIORITY_LOW;
         s.stack_size = 65536;
         s.cpu_rotation = DDS_THREAD_SETTINGS_CPU_RR_ROTATION;
         // A failed check inside the helper ends the helper but not this lambda; the length check
         // on the stored list would then fail as well.
         dloptions::setCpuList(&s, {1, 3});
         // Held in a variable so that the local settings can be released before returning,
         // whatever the setter answered.
         const DDS_ReturnCode_t rc = ORX_DL_Options_setThreadSettings(o, &s);
         DDS_ThreadSettings_t_finalize(&s); /* the options hold their own copy */
         return rc;
     },
     0,
     [](const ORX_DL_Options &o) {
         auto &s = const_cast<DDS_ThreadSettings_t &>(o.threadSettings);
         EXPECT_EQ(s.mask, DDS_THREAD_SETTINGS_STDIO);
         // The literal pins the numeric value of DDS_THREAD_PRIORITY_LOW, which the call above set
         // by name; the rotation is checked in the same way with 1.
         EXPECT_EQ(s.priority, -3);
         EXPECT_EQ(s.stack_size, 65536);
         EXPECT_EQ(s.cpu_rotation, 1);
         // Stops the check here if the list is short, because the next line reads the element at
         // index 1.
         ASSERT_EQ(DDS_LongSeq_get_length(&s.cpu_list), 2);
         EXPECT_EQ(*DDS_LongSeq_get_reference(&s.cpu_list, 1), 3);
     },
     ""},
    {"ThreadSettingsNull", [](ORX_DL_Options *o) { return ORX_DL_Options_setThreadSettings(o, nullptr); }, 1,
     [](const ORX_DL_Options &o) { EXPECT_EQ(o.threadSettings.stack_size, -1); },
     "DL Error: ORX_DL_Options_setThreadSettings: couldn't copy thread settings\n"},
};

class DistLoggerOptionsSetter : public testing::TestWithParam<SetterCase> {};

TEST_P(DistLoggerOptionsSetter, ResultFieldAndPrintedLine)
{
    const SetterCase &c = GetParam();
    OptionsPtr o = makeDefault();
    // Starts at a value no row expects, so a call that never assigned it would not pass by
    // accident.
    DDS_ReturnCode_t rc = -1;
    // Just the setter runs under the capture. The row's check comes later, so its failure messages
    // go to the normal output and are not mixed into the text compared.
    const std::string printed = printedBy([&] { rc = c.call(o.get()); });
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(printed, c.printed);
    c.check(*o);
}

// Names the tests after their rows, so one can be picked by a filter ending in, for example,
// QueueSizeZero.
INSTANTIATE_TEST_SUITE_P(Table, DistLoggerOptionsSetter, testing::ValuesIn(SETTER_CASES),
                         [](const testing::TestParamInfo<SetterCase> &i) { return std::string(i.param.name); });

TEST(DistLoggerOptions, StringSettersReplaceTheOldStringWithACopy)
{
    OptionsPtr o = makeDefault();
    // An array and not a literal, so that the caller's text can be changed after the call. Turning
    // it into "First" must leave the record's "first" as it was.
    char text[] = "first";
    ASSERT_EQ(ORX_DL_Options_setApplicationKind(o.get(), text), 0);
    EXPECT_NE(o->applicationKind, text);
    text[0] = 'F';
    EXPECT_STREQ(ORX_DL_Options_getApplicationKind(o.get()), "first");
    ASSERT_EQ(ORX_DL_Options_setApplicationKind(o.get(), "second"), 0);
    EXPECT_STREQ(ORX_DL_Options_getApplicationKind(o.get()), "second");
    /* A refused text leaves the string held. */
    EXPECT_EQ(ORX_DL_Options_setQosLibrary(o.get(), "a"), 0);
    // That something is printed is enough here; the exact line is checked by the QosLibraryNull
    // row.
    EXPECT_EQ(printedBy([&] { ORX_DL_Options_setQosLibrary(o.get(), nullptr); }).empty(), false);
    EXPECT_STREQ(ORX_DL_Options_getQosLibrary(o.get()), "a");
    /* A setter given the field's own string (its getter's result). */
    EXPECT_EQ(ORX_DL_Options_setQosLibrary(o.get(), ORX_DL_Options_getQosLibrary(o.get())), 0);
    // The argument above was the very string the setter replaces. It has to be copied before the
    // old one is released, or the copy would read freed memory.
    EXPECT_STREQ(ORX_DL_Options_getQosLibrary(o.get()), "a");
}

/* ---- A null record: every accessor ---------------------------------------- */

struct NullRecordCase {
    const char *name;
    // Pointers, flags, numbers and return codes are all widened to one signed type so that they
    // fit one table: a null pointer becomes 0, and -1 stays -1.
    std::function<int64_t()> call; /* the result, pointers as integers */
    int64_t result;
    // The text between "DL Error: " and the fixed ending. It is spelled as printed, which can
    // differ from the function called: getQosProfile prints getQoSProfile.
    const char *operation; /* the name printed */
};

// On a null record the getters of filter level, domain id and queue size give -1, the other
// getters give 0 or null, and the setters give 11. Several setter rows pass a value that a real
// record would refuse too, such as filter level -1 or queue size 0. They still expect 11 and the
// null-record line, which fixes the order: the record is checked before the value.
const NullRecordCase NULL_RECORD_CASES[] = {
    {"getDomainParticipant", [] { return (int64_t)(uintptr_t)ORX_DL_Options_getDomainParticipant(nullptr); }, 0,
     "ORX_DL_Options_getDomainParticipant"},
    {"isRemoteAdministrationEnabled", [] { return (int64_t)ORX_DL_Options_isRemoteAdministrationEnabled(nullptr); }, 0,
     "ORX_DL_Options_isRemoteAdministrationEnabled"},
    {"getFilterLevel", [] { return (int64_t)ORX_DL_Options_getFilterLevel(nullptr); }, -1,
     "ORX_DL_Options_getFilterLevel"},
    {"getDomainId", [] { return (int64_t)ORX_DL_Options_getDomainId(nullptr); }, -1, "ORX_DL_Options_hetDomainId"},
    {"getQosLibrary", [] { return (int64_t)(uintptr_t)ORX_DL_Options_getQosLibrary(nullptr); }, 0,
     "ORX_DL_Options_getQoSLibrary"},
    {"getQosProfile", [] { return (int64_t)(uintptr_t)ORX_DL_Options_getQosProfile(nullptr); }, 0,
     "ORX_DL_Options_getQoSProfile"},
    {"getQueueSize", [] { return (int64_t)ORX_DL_Options_getQueueSize(nullptr); }, -1, "ORX_DL_Options_getQueueSize"},
    {"getThreadSettings", [] { return (int64_t)(uintptr_t)ORX_DL_Options_getThreadSettings(nullptr); }, 0,
     "ORX_DL_Options_getThreadSettings"},
    {"getApplicationKind", [] { return (int64_t)(uintptr_t)ORX_DL_Options_getApplicationKind(nullptr); }, 0,
     "ORX_DL_Options_getApplicationKind"},
    {"getEchoToStdout", [] { return (int64_t)ORX_DL_Options_getEchoToStdout(nullptr); }, 0,
     "ORX_DL_Options_getEchoToStdout"},
    {"getLogInfrastructureMessages", [] { return (int64_t)ORX_DL_Options_getLogInfrastructureMessages(nullptr); }, 0,
     "ORX_DL_Options_getLogInfrastructureMessages"},
    {"setDomainParticipant", [] { return (int64_t)ORX_DL_Options_setDomainParticipant(nullptr, nullptr); }, 11,
     "ORX_DL_Options_setDomainParticipant"},
    {"setRemoteAdministrationEnabled",
     [] { return (int64_t)ORX_DL_Options_setRemoteAdministrationEnabled(nullptr, 1); }, 11,
     "ORX_DL_Options_setRemoteAdministrationEnabled"},
    {"setFilterLevel", [] { return (int64_t)ORX_DL_Options_setFilterLevel(nullptr, -1); }, 11,
     "ORX_DL_Options_setFilterLevel"},
    {"setDomainId", [] { return (int64_t)ORX_DL_Options_setDomainId(nullptr, 1); }, 11, "ORX_DL_Options_setDomainId"},
    {"setQosLibrary", [] { return (int64_t)ORX_DL_Options_setQosLibrary(nullptr, "l"); }, 11,
     "ORX_DL_Options_setQoSLibrary"},
    {"setQosProfile", [] { return (int64_t)ORX_DL_Options_setQosProfile(nullptr, "p"); }, 11,
     "ORX_DL_Options_setQoSProfile"},
    {"setQueueSize", [] { return (int64_t)ORX_DL_Options_setQueueSize(nullptr, 0); }, 11,
     "ORX_DL_Options_setQueueSize"},
    {"setThreadSettings", [] { return (int64_t)ORX_DL_Options_setThreadSettings(nullptr, nullptr); }, 11,
     "ORX_DL_Options_setThreadSettings"},
    {"setApplicationKind", [] { return (int64_t)ORX_DL_Options_setApplicationKind(nullptr, "a"); }, 11,
     "ORX_DL_Options_setApplicationKind"},
    {"setEchoToStdout", [] { return (int64_t)ORX_DL_Options_setEchoToStdout(nullptr, 1); }, 11,
     "ORX_DL_Options_setEchoToStdout"},
    {"setLogInfrastructureMessages", [] { return (int64_t)ORX_DL_Options_setLogInfrastructureMessages(nullptr, 1); },
     11, "ORX_DL_Options_setLogInfrastructureMessages"},
};

class DistLoggerOptionsNullRecord : public testing::TestWithParam<NullRecordCase> {};

TEST_P(DistLoggerOptionsNullRecord, ResultAndPrintedLine)
{
    const NullRecordCase &c = GetParam();
    // A number that appears in no row, so a result left unassigned is noticed.
    int64_t result = 12345;
    const std::string printed = printedBy([&] { result = c.call(); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printed, std::string("DL Error: ") + c.operation + ": ORX_DL_Options is null\n");
}

INSTANTIATE_TEST_SUITE_P(Table, DistLoggerOptionsNullRecord, testing::ValuesIn(NULL_RECORD_CASES),
                         [](const testing::TestParamInfo<NullRecordCase> &i) { return std::string(i.param.name); });

TEST(DistLoggerOptions, OverlongApplicationKindIsCheckedBeforeTheRecord)
{
    DDS_ReturnCode_t rc = 0;
    // Both arguments are bad, and the length wins: the result is 1 with the length message. The
    // setApplicationKind row above passes the short "a" with a null record and gets 11, so the
    // order of these two checks is visible to callers.
    const std::string printed = printedBy([&] { rc = ORX_DL_Options_setApplicationKind(nullptr, KIND_257.c_str()); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(printed, "DL Error: ORX_DL_Options_setApplicationKind: Application Kind exceeded the maximum size\n");
}

/* ---- Equality and copy ------------------------------------------------------ */

struct FieldChange {
    const char *name;
    // Must move exactly one field away from its default, otherwise the test below could not tell
    // which field equality looked at.
    std::function<void(ORX_DL_Options *)> change;
};

// Numbers are set directly, often to the neighbour of the default: 600 becomes 601 and 128 becomes
// 129. Strings go through their setters because the record releases them when it is deleted, so a
// literal stored directly would be freed. The CPU list {0} differs from the default by its length,
// 1 against 0.
const FieldChange FIELD_CHANGES[] = {
    {"participant", [](ORX_DL_Options *o) { o->domainParticipant = fakeParticipant(8); }},
    {"reserved", [](ORX_DL_Options *o) { o->reserved = 1; }},
    {"enabled", [](ORX_DL_Options *o) { o->enabled = 0; }},
    {"remoteAdministration", [](ORX_DL_Options *o) { o->remoteAdministrationEnabled = 1; }},
    {"filterLevel", [](ORX_DL_Options *o) { o->filterLevel = 601; }},
    {"domainId", [](ORX_DL_Options *o) { o->domainId = 1; }},
    {"queueSize", [](ORX_DL_Options *o) { o->queueSize = 129; }},
    {"echo", [](ORX_DL_Options *o) { o->echoToStdout = 0; }},
    {"infrastructure", [](ORX_DL_Options *o) { o->logInfrastructureMessages = 0; }},
    {"mask", [](ORX_DL_Options *o) { o->threadSettings.mask = 1; }},
    {"priority", [](ORX_DL_Options *o) { o->threadSettings.priority = 2; }},
    {"stackSize", [](ORX_DL_Options *o) { o->threadSettings.stack_size = 0; }},
    {"cpuList", [](ORX_DL_Options *o) { dloptions::setCpuList(&o->threadSettings, {0}); }},
    {"rotation", [](ORX_DL_Options *o) { o->threadSettings.cpu_rotation = 1; }},
    {"qosLibrary", [](ORX_DL_Options *o) { ORX_DL_Options_setQosLibrary(o, "l"); }},
    {"qosProfile", [](ORX_DL_Options *o) { ORX_DL_Options_setQosProfile(o, "p"); }},
    {"applicationKind", [](ORX_DL_Options *o) { ORX_DL_Options_setApplicationKind(o, "app"); }},
};

class DistLoggerOptionsEquality : public testing::TestWithParam<FieldChange> {};

TEST_P(DistLoggerOptionsEquality, OneChangedFieldMakesRecordsDifferAndACopyEqual)
{
    OptionsPtr a = makeDefault();
    OptionsPtr b = makeDefault();
    // Shows that two defaults start out equal, so the difference found later comes from the one
    // change.
    ASSERT_TRUE(ORX_DL_Options_equals(a.get(), b.get()));
    GetParam().change(a.get());
    EXPECT_FALSE(ORX_DL_Options_equals(a.get(), b.get()));
    // Asked both ways round because the string rows leave a null on one side: equality has to cope
    // with it as first and as second record.
    EXPECT_FALSE(ORX_DL_Options_equals(b.get(), a.get()));
    // The destination comes first. The direction matters for the string rows: copying the
    // unchanged record over the changed one would keep the string that the origin lacks, and the
    // two would still differ.
    ASSERT_TRUE(ORX_DL_Options_copy(b.get(), a.get()));
    EXPECT_TRUE(ORX_DL_Options_equals(a.get(), b.get()));
}

INSTANTIATE_TEST_SUITE_P(Table, DistLoggerOptionsEquality, testing::ValuesIn(FIELD_CHANGES),
                         [](const testing::TestParamInfo<FieldChange> &i) { return std::string(i.param.name); });

TEST(DistLoggerOptions, EqualityWithNullAndStringsByContent)
{
    OptionsPtr a = makeDefault();
    OptionsPtr b = makeDefault();
    EXPECT_FALSE(ORX_DL_Options_equals(a.get(), nullptr));
    // Two nulls do not count as equal, although the pointers are the same.
    EXPECT_FALSE(ORX_DL_Options_equals(nullptr, nullptr));
    ORX_DL_Options_setQosProfile(a.get(), "same");
    ORX_DL_Options_setQosProfile(b.get(), "same");
    // Makes sure the two records hold separate strings, so the equality that follows can come from
    // the contents and not from a shared address.
    EXPECT_NE(a->qosProfile, b->qosProfile);
    EXPECT_TRUE(ORX_DL_Options_equals(a.get(), b.get()));
}

TEST(DistLoggerOptions, CopyIsDeepAndKeepsTheDestinationsStringsOriginLacks)
{
    OptionsPtr origin = makeDefault();
    OptionsPtr destination = makeDefault();
    // The strings cover three cases. The library is set in the origin alone and must be copied,
    // the profile in the destination alone and must stay, and the kind in both, where the origin's
    // replaces the old one.
    ORX_DL_Options_setQosLibrary(origin.get(), "originLibrary");
    ORX_DL_Options_setApplicationKind(origin.get(), "originKind");
    dloptions::setCpuList(&origin->threadSettings, {4, 5, 6});
    ORX_DL_Options_setQosProfile(destination.get(), "destinationProfile");
    ORX_DL_Options_setApplicationKind(destination.get(), "replaced");

    ASSERT_EQ(ORX_DL_Options_copy(destination.get(), origin.get()), 1);
    // A copy is therefore a merge as far as strings go: the origin's profile is null and the
    // destination's survives, so these two records are not equal after a successful copy.
    EXPECT_STREQ(destination->qosProfile, "destinationProfile");
    EXPECT_STREQ(destination->qosLibrary, "originLibrary");
    EXPECT_STREQ(destination->applicationKind, "originKind");
    EXPECT_NE(destination->qosLibrary, origin->qosLibrary);
    EXPECT_NE(destination->threadSettings.cpu_list.contiguous_buffer,
              origin->threadSettings.cpu_list.contiguous_buffer);
    origin.reset(); /* the copy owns all it holds (ASan would see a shared buffer) */
    // Read after the origin is gone, so the three CPU numbers have to come from the destination's
    // own buffer.
    EXPECT_EQ(DDS_LongSeq_get_length(&destination->threadSettings.cpu_list), 3);
    EXPECT_EQ(*DDS_LongSeq_get_reference(&destination->threadSettings.cpu_list, 2), 6);
}

TEST(DistLoggerOptions, CopyRefusesNullArguments)
{
    OptionsPtr o = makeDefault();
    // Starts at copy's success value, so the first 0 must come from the refused call.
    int32_t rc = 1;
    EXPECT_EQ(printedBy([&] { rc = ORX_DL_Options_copy(nullptr, o.get()); }),
              "DL Error: ORX_DL_Options_copy: Pointer to destination ORX_DL_Options is NULL\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(printedBy([&] { rc = ORX_DL_Options_copy(o.get(), nullptr); }),
              "DL Error: ORX_DL_Options_copy: Pointer to origin ORX_DL_Option s is NULL\n");
    EXPECT_EQ(rc, 0);
    // Copying a record onto itself is accepted and reported as success, unlike the two null cases.
    EXPECT_EQ(ORX_DL_Options_copy(o.get(), o.get()), 1);
}

TEST(DistLoggerOptions, FinalizeReleasesTheStringsAndReportsANullRecord)
{
    ORX_DL_Options o;
    ORX_DL_Options_initialize(&o);
    // Fills the three strings and the CPU list, so that finalize has something to release in each
    // of them.
    ORX_DL_Options_setQosLibrary(&o, "l");
    ORX_DL_Options_setQosProfile(&o, "p");
    ORX_DL_Options_setApplicationKind(&o, "a");
    dloptions::setCpuList(&o.threadSettings, {1});
    ORX_DL_Options_finalize(&o);
    // The cleared pointers matter beyond tidiness: the second finalize below would otherwise free
    // the same strings again.
    EXPECT_EQ(o.qosLibrary, nullptr);
    EXPECT_EQ(o.qosProfile, nullptr);
    EXPECT_EQ(o.applicationKind, nullptr);
    EXPECT_EQ(DDS_LongSeq_get_length(&o.threadSettings.cpu_list), 0);
    ORX_DL_Options_finalize(&o); /* twice is harmless */
    EXPECT_EQ(printedBy([] { ORX_DL_Options_finalize(nullptr); }),
              "DL Info: ORX_DL_Options_finalize: ORX_DL_Options was already NULL\n");
    // Delete hands its null on to finalize's message: one line in finalize's name, marked Info and
    // not Error, and a result of 0. Should the inner check fail, printedBy repeats the captured
    // text on standard error.
    EXPECT_EQ(printedBy([] { EXPECT_EQ(ORX_DL_Options_delete(nullptr), 0); }),
              "DL Info: ORX_DL_Options_finalize: ORX_DL_Options was already NULL\n");
}

/* ---- Allocation failures ------------------------------------------------------ */

/* Every allocation of a record's life fails in turn: each failure shows in
 * a result, a failed string setter leaves its field null, and nothing
 * leaks. */
TEST(DistLoggerOptions, AllocationFailuresAreReportedAndLeakNothing)
{
    // The body runs again for each allocation made to fail, so it builds its records from nothing
    // and releases them before it returns. Its result tells the walk whether that run got through
    // with nothing failing.
    const allocwalk::Result r = allocwalk::walk([] {
        std::string printed;
        bool complete = true;
        // The capture keeps the error lines of the failing runs out of the test's output; their
        // text is not compared.
        printed = printedBy([&] {
            OptionsPtr origin = makeDefault();
            if (origin == nullptr) {
                complete = false;
                // Leaves the inner lambda alone; the outer one still returns complete, which is
                // now false.
                return;
            }
            const DDS_ReturnCode_t library = ORX_DL_Options_setQosLibrary(origin.get(), "library");
            // Result and field must agree in either outcome: 0 with a string held, or an error
            // with null. The walk decides which of the two a run sees.
            EXPECT_EQ(library == 0, origin->qosLibrary != nullptr);
            const DDS_ReturnCode_t kind = ORX_DL_Options_setApplicationKind(origin.get(), "kind");
            EXPECT_EQ(kind == 0, origin->applicationKind != nullptr);
            DDS_ThreadSettings_t s;
            memset(&s, 0, sizeof s);
            DDS_ThreadSettings_t_initialize(&s);
            // A failure here does not end the run. It goes on with the list as it stands, and
            // listed keeps the run from counting as complete.
            const bool listed = DDS_LongSeq_from_array(&s.cpu_list, std::vector<int32_t>{1, 2}.data(), 2) != 0;
            const DDS_ReturnCode_t settings = ORX_DL_Options_setThreadSettings(origin.get(), &s);
            // Released whether or not the setter succeeded, since the options never take over this
            // local list.
            DDS_ThreadSettings_t_finalize(&s);
            ORX_DL_Options destination;
            ORX_DL_Options_initialize(&destination);
            const int32_t copied = ORX_DL_Options_copy(&destination, origin.get());
            // Equality is asked for when both the settings and the copy went through. A failed
            // string setter is no obstacle: it leaves null in the origin, and the new destination
            // has null there as well.
            if (copied && settings == 0) {
                EXPECT_TRUE(ORX_DL_Options_equals(&destination, origin.get()));
            }
            // Needed after a failed copy too, because part of the contents may already have been
            // copied and would leak.
            ORX_DL_Options_finalize(&destination);
            // All five steps must have worked. Leaving one out would let a run with a failed
            // allocation pass for a complete one.
            complete = library == 0 && kind == 0 && listed && settings == 0 && copied == 1;
        });
        return complete;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk that succeeds without having made anything fail, in which case the
    // checks above would have proved nothing.
    EXPECT_GT(r.failurePoints, 3);
}

} // namespace
