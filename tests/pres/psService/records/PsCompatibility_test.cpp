// Compatibility checks of a local and a remote endpoint: the QoS rules over a
// table of writer/reader pairs in both directions, the counting with and
// without the report flag, security, the durability-service rule,
// partitions against fnmatch(3), and the type match.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/context/ActivityContext.h"
#include "pres/PresLog.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "support/LogFixture.h"
#include "transport/common/VendorId.h"

namespace {

// Gives the writer and the reader the same starting values, so two base endpoints are a compatible
// pair and a test changes just the members whose rule it wants to break. The object id is the part
// of the GUID that tells the two sides apart.
PRESPsCompatibilityEndpoint baseEndpoint(uint32_t objectId)
{
    PRESPsCompatibilityEndpoint e;
    // Clearing the whole struct matters: members not set below, such as the partition pointer, the
    // security masks and the ownership and durability kinds, start as null or zero, and several
    // cases rely on that value as one half of their mismatch.
    memset(&e, 0, sizeof(e));
    e.guid = {0x01010101u, 0x02020202u, 0x03030303u, objectId};
    e.vendorId = MIG_RTPS_VENDOR_OWN;
    e.productVersion = PRES_PRODUCT_VERSION_OWN;
    e.reliability.kind = PRES_RELIABILITY_KIND_RELIABLE;
    // The lease shows up in an expected message: 100 seconds is printed as sixteen hex digits,
    // 0000000000000064, followed by the fraction 00000000. A change here breaks the LivelinessKind
    // row.
    e.liveliness.leaseDuration = {100, 0};
    e.deadlinePeriod = {0xFFFFFFFF, 0xFFFFFFFFu};
    e.latencyBudget = {0, 0};
    e.topicNames[0] = "Square";
    e.topicNameCount = 1;
    e.typeNames[0] = "ShapeType";
    e.typeNameCount = 1;
    return e;
}

/* One rule's case: how it changes the writer and the reader, the policy
 * expected to fail (0: none), and the message fragment (readerMessage:
 * the local reader's where its line differs). */
struct QosCase {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Their
    // auto parameters are deduced from this signature when they are converted.
    void (*setup)(PRESPsCompatibilityEndpoint &w, PRESPsCompatibilityEndpoint &r);
    int32_t policy;
    const char *message;
    // Set where the two directions write a different line for the same failure. The local-reader
    // test then still checks the counters and the policy but skips the message.
    bool onlyLocalWriter = false;
    const char *readerMessage = nullptr;
};

// Each row changes as little as its rule needs, since the tests expect one policy with a count of
// 1 and that policy as the last one. A row that broke a second rule by accident could end with
// another last_policy_id.
const QosCase QOS_CASES[] = {
    {"ReliableWriterBestEffortReader",
     [](auto &w, auto &r) {
         // The messages of the next rows show the values: 1 is best effort and 2 is reliable. A
         // writer that offers more than the reader asks for is compatible, so this row expects no
         // policy.
         w.reliability.kind = 2;
         r.reliability.kind = 1;
     },
     0, nullptr},
    {"BestEffortWriterReliableReader",
     [](auto &w, auto &r) {
         w.reliability.kind = 1;
         r.reliability.kind = 2;
     },
     PRES_QOS_POLICY_ID_RELIABILITY, "Reliability: writer (best effort), reader (reliable)"},
    {"ExactKindMatch",
     [](auto &w, auto &r) {
         // The same reliable writer and best-effort reader that pass in the first row fail here,
         // because the writer's exactKindMatch flag turns "at least as good" into "equal".
         w.reliability.exactKindMatch = 1;
         r.reliability.kind = 1;
     },
     PRES_QOS_POLICY_ID_RELIABILITY, "Reliability exact kind match enabled: writer (reliable), reader (best effort)."},
    {"AcknowledgmentKind", [](auto &, auto &r) { r.reliability.acknowledgmentKind = 3; },
     PRES_QOS_POLICY_ID_RELIABILITY,
     "Reliability acknowledgement kind: writer (protocol acknowledgment), reader (application explicit "
     "acknowledgment)"},
    {"Ownership", [](auto &, auto &r) { r.ownershipKind = 1; }, PRES_QOS_POLICY_ID_OWNERSHIP,
     "Ownership: writer: (shared), reader: (exclusive)", false, "Ownership: writer (shared), reader (exclusive)"},
    {"PresentationScope",
     [](auto &w, auto &r) {
         // The writer offers scope 0 (instance) and the reader asks for 2 (group), so the offer is
         // too small. The row after this one asks for 3 against the same writer scope of 0 and is
         // expected to pass, so the rule is not a bare numeric comparison.
         w.presentation.accessScope = 0;
         r.presentation.accessScope = 2;
     },
     PRES_QOS_POLICY_ID_PRESENTATION,
     "Presentation: writer (instance, non-coherent access, unordered access), reader (group, non-coherent access, "
     "unordered access)"},
    {"PresentationHighestOffered", [](auto &, auto &r) { r.presentation.accessScope = 3; }, 0, nullptr},
    {"PresentationCoherent", [](auto &, auto &r) { r.presentation.coherentAccess = 1; },
     PRES_QOS_POLICY_ID_PRESENTATION, "reader (instance, coherent access, unordered access)"},
    {"LivelinessKind", [](auto &, auto &r) { r.liveliness.kind = 2; }, PRES_QOS_POLICY_ID_LIVELINESS,
     "Liveliness: writer (automatic, {0000000000000064,00000000}), reader (manual by topic"},
    {"LivelinessFractionOnly",
     [](auto &w, auto &r) {
         // Equal seconds leave the decision to the fraction: the writer's {5, 2} is longer than
         // the reader's {5, 1} and fails. A comparison that looked at the seconds alone would let
         // this pair through.
         w.liveliness.leaseDuration = {5, 2};
         r.liveliness.leaseDuration = {5, 1};
     },
     PRES_QOS_POLICY_ID_LIVELINESS, "{0000000000000005,00000002}"},
    {"LivelinessShorterWriter",
     [](auto &w, auto &r) {
         // The mirror of the row above: a writer lease shorter than the reader's by one fraction
         // unit is compatible.
         w.liveliness.leaseDuration = {5, 1};
         r.liveliness.leaseDuration = {5, 2};
     },
     0, nullptr},
    {"Durability", [](auto &, auto &r) { r.durability.kind = 1; }, PRES_QOS_POLICY_ID_DURABILITY,
     "Durability: writer (volatile), reader (transient local)"},
    {"Deadline",
     [](auto &w, auto &r) {
         // The two periods are one fraction unit apart: 10 seconds against 9 seconds and the
         // largest fraction. The writer's period is the longer one, so it promises less than the
         // reader asks for, and the rule has to notice even this smallest difference.
         w.deadlinePeriod = {10, 0};
         r.deadlinePeriod = {9, 0xFFFFFFFFu};
     },
     PRES_QOS_POLICY_ID_DEADLINE,
     "Deadline: writer ({000000000000000a,00000000}), reader ({0000000000000009,FFFFFFFF})"},
    {"LatencyBudget",
     [](auto &w, auto &) {
         // One fraction unit against the reader's zero budget is enough to fail, which pins the
         // comparison at its finest step.
         w.latencyBudget = {0, 1};
     },
     PRES_QOS_POLICY_ID_LATENCY_BUDGET,
     "Latency budget duration: writer ({0000000000000000,00000001}), reader ({0000000000000000,00000000})", false,
     "Latency budget duration: writer ({0000000000000000,00000001}), reader {0000000000000000,00000000})"},
    {"DestinationOrder", [](auto &, auto &r) { r.destinationOrderKind = 1; }, PRES_QOS_POLICY_ID_DESTINATION_ORDER,
     "Destination order kind: writer (by reception timestamp), reader (by source timestamp)"},
    {"DataRepresentation",
     [](auto &w, auto &r) {
         // The writer's first id is 2 and the reader's list holds just 0, so the reader does not
         // accept what the writer would send.
         w.dataRepresentation.length = 1;
         w.dataRepresentation.value[0] = 2;
         r.dataRepresentation.length = 1;
         r.dataRepresentation.value[0] = 0;
     },
     PRES_QOS_POLICY_ID_DATA_REPRESENTATION, "incompatible data representation qos"},
    {"InstanceStateConsistencyLocalWriter",
     [](auto &w, auto &r) {
         w.reliability.instanceStateConsistencyKind = 0;
         r.reliability.instanceStateConsistencyKind = 1;
     },
     PRES_QOS_POLICY_ID_RELIABILITY,
     "Instance state consistency kind: writer: (PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY), reader: "
     "(PRES_RECOVER_INSTANCE_STATE_CONSISTENCY)",
     true},
};

// Prepares what both directions need: logging that lets the expected lines through, and one status
// per direction whose policy table already carries its ids. GoogleTest builds a new fixture for
// each test, so the counters start at zero each time.
class QosRules : public logtest::TextLogFixture, public ::testing::WithParamInterface<QosCase> {
protected:
    void SetUp() override
    {
        TextLogFixture::SetUp();
        // Warnings and errors of all submodules are let through because the tests look for their
        // text. With a narrower mask a message check could fail although the verdict is right.
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_WARNING | ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        // The statuses start zeroed, so without this loop all table entries would share the id 0,
        // and countOf could not find the entry of the policy under test.
        static const int32_t ids[PRES_PS_QOS_POLICY_COUNT] = PRES_PS_QOS_POLICY_IDS_INITIALIZER;
        for (int32_t i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) {
            offered_.policies[i].policy_id = ids[i];
            requested_.policies[i].policy_id = ids[i];
        }
    }

    // Searches by id instead of position, so the tests do not depend on the order of the policy
    // table. An id that is not in the table gives -1, which cannot be mistaken for a policy that
    // was never counted (0).
    int32_t countOf(const PRESQosPolicyCount *policies, int32_t id)
    {
        for (int32_t i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) {
            if (policies[i].policy_id == id) return policies[i].count;
        }
        return -1;
    }

    PRESOfferedIncompatibleQosStatus offered_{};
    PRESRequestedIncompatibleQosStatus requested_{};
};

// Checks the pair twice against the same status, first silently and then with the report flag. The
// order matters: the total of 1 at the end proves that the silent call left no trace, and the
// checks between the calls show it directly.
TEST_P(QosRules, LocalWriterSide)
{
    const QosCase &c = GetParam();
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    c.setup(w, r);
    // A policy of 0 in the row means the pair is expected to be compatible, hence the swap from
    // policy to the verdict 1 or 0.
    EXPECT_EQ(c.policy == 0 ? 1 : 0, PRESPsService_isLocalWriterRemoteReaderCompatible(&offered_, &w, &r, 0, nullptr));
    EXPECT_EQ(0, offered_.total_count) << "nothing counted without the report flag";
    EXPECT_EQ(0, logtest::countLogged("INCOMPATIBLE"));
    EXPECT_EQ(c.policy == 0 ? 1 : 0, PRESPsService_isLocalWriterRemoteReaderCompatible(&offered_, &w, &r, 1, nullptr));
    // A compatible pair must not touch the counters even with reporting on, and there is no
    // message to look for, so the test ends here.
    if (c.policy == 0) {
        EXPECT_EQ(0, offered_.total_count);
        return;
    }
    EXPECT_EQ(1, offered_.total_count);
    EXPECT_EQ(1, offered_.total_count_change);
    EXPECT_EQ(c.policy, offered_.last_policy_id);
    EXPECT_EQ(1, countOf(offered_.policies, c.policy));
    EXPECT_TRUE(logtest::logged(c.message)) << logtest::allLogged();
    // This line is expected in addition to the rule's own one and names the topic and both types.
    // The names come from baseEndpoint, where both sides use the same type.
    EXPECT_TRUE(logtest::logged("endpoints of topic 'Square', local type 'ShapeType', and remote type 'ShapeType' "
                                "have incompatible QoS"));
}

// Runs the same table from the other end: the writer is now the remote side, and failures go to
// the requested status instead of the offered one. It goes straight to the reporting call, as the
// silent one is covered by the local-writer test.
TEST_P(QosRules, LocalReaderSide)
{
    const QosCase &c = GetParam();
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    c.setup(w, r);
    const int32_t policy = c.onlyLocalWriter ? PRES_QOS_POLICY_ID_RELIABILITY : c.policy;
    EXPECT_EQ(policy == 0 ? 1 : 0, PRESPsService_isRemoteWriterLocalReaderCompatible(&requested_, &w, &r, 1, nullptr));
    if (policy == 0) {
        EXPECT_EQ(0, requested_.total_count);
        return;
    }
    EXPECT_EQ(1, requested_.total_count);
    EXPECT_EQ(policy, requested_.last_policy_id);
    EXPECT_EQ(1, countOf(requested_.policies, policy));
    if (!c.onlyLocalWriter) {
        // Falls back to the shared message when the row has no text of its own for the local
        // reader. The captured log is added to the failure output, so a changed wording can be
        // read off at once.
        EXPECT_TRUE(logtest::logged(c.readerMessage != nullptr ? c.readerMessage : c.message)) << logtest::allLogged();
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, QosRules, ::testing::ValuesIn(QOS_CASES),
                         [](const ::testing::TestParamInfo<QosCase> &caseInfo) {
                             // The row name becomes the last part of the test name, as in
                             // Pairs/QosRules.LocalWriterSide/Ownership. GoogleTest therefore
                             // needs the names to be unique and made of letters, digits and
                             // underscores.
                             return std::string(caseInfo.param.name);
                         });

// With two broken rules the pair still counts once in the total, while each failing policy gets
// its own count of 1. The check therefore has to go on after the first failure, and last_policy_id
// ends up at destination order, the later of the two.
TEST_F(QosRules, ReportCountsEveryFailingRuleOnceForThePair)
{
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    r.ownershipKind = 1;
    r.destinationOrderKind = 1;
    EXPECT_EQ(0, PRESPsService_isLocalWriterRemoteReaderCompatible(&offered_, &w, &r, 1, nullptr));
    EXPECT_EQ(1, offered_.total_count);
    EXPECT_EQ(1, countOf(offered_.policies, PRES_QOS_POLICY_ID_OWNERSHIP));
    EXPECT_EQ(1, countOf(offered_.policies, PRES_QOS_POLICY_ID_DESTINATION_ORDER));
    EXPECT_EQ(PRES_QOS_POLICY_ID_DESTINATION_ORDER, offered_.last_policy_id);
    EXPECT_EQ(1, logtest::countLogged("Ownership: writer: (shared), reader: (exclusive)"));
    // The shorter text is contained in the full line counted above, so a count of 1 for both means
    // that no second ownership line in another wording was written.
    EXPECT_EQ(1, logtest::countLogged("Ownership: writer"));
}

// The reader asks for recovery and the writer does not offer it, which is normally a reliability
// failure. For a remote writer of an older version the pair stays compatible, nothing is counted,
// and a warning names the version found and the minimum.
TEST_F(QosRules, InstanceStateConsistencyAgainstAnOlderWriterOnlyWarns)
{
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    r.reliability.instanceStateConsistencyKind = PRES_RECOVER_INSTANCE_STATE_CONSISTENCY;
    w.productVersion = {6, 1, 0, 0};
    EXPECT_EQ(1, PRESPsService_isRemoteWriterLocalReaderCompatible(&requested_, &w, &r, 1, nullptr));
    EXPECT_EQ(0, requested_.total_count);
    EXPECT_TRUE(logtest::logged("writer does not support instance state consistency, writer version 6.1.0.0, "
                                "minimum supported version 7.0.0.0."));
    w.productVersion = {7, 0, 0, 0};
    EXPECT_EQ(0, PRESPsService_isRemoteWriterLocalReaderCompatible(&requested_, &w, &r, 1, nullptr));
    EXPECT_EQ(PRES_QOS_POLICY_ID_RELIABILITY, requested_.last_policy_id);
    EXPECT_TRUE(logtest::logged("Instance state consistency kind: writer (PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY), "
                                "reader (PRES_RECOVER_INSTANCE_STATE_CONSISTENCY)"));
}

// A security mismatch has no QoS policy id, so the pair raises the total to 1 while last_policy_id
// stays 0. Code that reads the status must accept a count without a policy.
TEST_F(QosRules, SecurityFailureMakesThePairIncompatibleWithoutAPolicy)
{
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    r.security.attributesMask = 0x08; // payload protection on the reader only
    EXPECT_EQ(0, PRESPsService_isLocalWriterRemoteReaderCompatible(&offered_, &w, &r, 1, nullptr));
    EXPECT_EQ(1, offered_.total_count);
    EXPECT_EQ(0, offered_.last_policy_id);
    EXPECT_TRUE(logtest::logged("Incompatible payload protection between writer"));
    EXPECT_TRUE(logtest::logged("Incompatible encoding between writer"));
}

/* ---- Data representation ---- */

TEST(DataRepresentation, WriterFirstIdAndCompressionSubset)
{
    // Both lists are empty here, which stands for a list holding just the default id, and two
    // defaults match.
    PRESDataRepresentationQosPolicy w{}, r{};
    EXPECT_EQ(1, PRESPsService_isDataRepresentationCompatible(&w, &r)) << "both default to XCDR";
    // The writer lists 2 and then 0 against a reader that still has the default 0. The second id
    // would match, so the expected 0 shows that the rest of the writer's list is ignored.
    w.length = 2;
    w.value[0] = 2;
    w.value[1] = 0;
    EXPECT_EQ(0, PRESPsService_isDataRepresentationCompatible(&w, &r)) << "only the writer's first id counts";
    // The reader's list is searched as a whole: the writer's first id, 2, is found in second
    // place.
    r.length = 2;
    r.value[0] = 0;
    r.value[1] = 2;
    EXPECT_EQ(1, PRESPsService_isDataRepresentationCompatible(&w, &r));
    // The writer's compression bits must all be present at the reader. Of 0x3 the reader's 0x1
    // lacks bit 0x2, so the pair fails; the reader's 0x7 further down covers both bits, and its
    // additional one does no harm.
    w.compressionIds = 0x3;
    r.compressionIds = 0x1;
    EXPECT_EQ(0, PRESPsService_isDataRepresentationCompatible(&w, &r));
    r.compressionIds = 0x7;
    EXPECT_EQ(1, PRESPsService_isDataRepresentationCompatible(&w, &r));
}

/* ---- Security ---- */

struct SecurityCase {
    const char *name;
    // The columns go writer first, then reader, within each group. This is not the member order of
    // the endpoint's security struct, so the test maps them by hand.
    uint32_t writerMask, readerMask;
    uint32_t writerAttributes, readerAttributes;
    uint32_t writerUsed, writerSupported, readerUsed, readerSupported;
    int32_t otherVendor;
    // The verdict is the return value itself: 1 for compatible, 0 for not.
    int32_t expected;
};

// The submessage rows show that the rule is not symmetric: 0x04 on the reader alone fails, on the
// writer alone it passes, while 0x08 on the writer alone fails. Rows with 0x80000000 in both masks
// bring in the attribute words, which must agree: 0x80000008 on both sides passes, 0x80000008
// against 0x80000010 does not. In NewerNoCommonCipher the supported words 0x2 and 0x1 share no
// bit, and the pair fails.
const SecurityCase SECURITY_CASES[] = {
    {"NoneBothSides", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"PayloadBothSides", 0x08, 0x08, 0, 0, 0, 0, 0, 0, 0, 1},
    {"PayloadWriterOnly", 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"SubmessageReaderOnly", 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0},
    {"SubmessageWriterOnly", 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"NewerEqualInfo", 0x80000000u, 0x80000000u, 0x80000008u, 0x80000008u, 0x80000001u, 0x3, 0x80000001u, 0x1, 0, 1},
    {"NewerDifferentInfo", 0x80000000u, 0x80000000u, 0x80000008u, 0x80000010u, 0, 0, 0, 0, 0, 0},
    {"NewerNoCommonCipher", 0x80000000u, 0x80000000u, 0x80000008u, 0x80000008u, 0x80000002u, 0x2, 0x80000001u, 0x1, 0,
     0},
    {"LegacyUsedBitSubset", 0x80000000u, 0x80000000u, 0x80000008u, 0x80000008u, 0x1, 0x1, 0x1, 0x3, 0, 1},
    {"OtherVendorHighBits", 0x80000000u, 0x80000000u, 0x80000008u, 0x80000008u, 0x00010000u, 0x00010000u, 0x1, 0x1, 1,
     0},
};

// Needs no policy tables, because this rule is called directly and gives nothing but a verdict.
class SecurityRule : public logtest::TextLogFixture, public ::testing::WithParamInterface<SecurityCase> {};

// Calls the rule twice with the same pair, changing just the fifth argument from 0 to 1, and
// expects the same verdict both times.
TEST_P(SecurityRule, Verdict)
{
    const SecurityCase &c = GetParam();
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    // Aggregate initialization follows the struct's member order: attributes first and the mask
    // last. Swapping columns here would still compile, as they are all plain 32-bit values.
    w.security = {c.writerAttributes, 0, c.writerUsed, c.writerSupported, c.writerMask};
    r.security = {c.readerAttributes, 0, c.readerUsed, c.readerSupported, c.readerMask};
    EXPECT_EQ(c.expected, PRESPsService_isWriterReaderSecurityCompatible(&w, &r, 1, c.otherVendor, 0, nullptr));
    EXPECT_EQ(c.expected, PRESPsService_isWriterReaderSecurityCompatible(&w, &r, 1, c.otherVendor, 1, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Cases, SecurityRule, ::testing::ValuesIn(SECURITY_CASES),
                         [](const ::testing::TestParamInfo<SecurityCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* ---- Durability service, partitions, the whole check ---- */

TEST(DurabilityServiceRule, DurableReaderNeedsAPersistenceServiceOrAnOldWriter)
{
    // One pair is changed step by step, so each expectation depends on the lines before it. The
    // last argument tells the rule whether the writer is the remote side, as the 5.0.x checks
    // show.
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    r.durability.kind = PRES_DURABILITY_KIND_TRANSIENT;
    EXPECT_EQ(0, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 0));
    EXPECT_EQ(0, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1));
    w.productVersion = {5, 0, 9, 9};
    EXPECT_EQ(1, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1)) << "remote writer 5.0.x is exempt";
    EXPECT_EQ(0, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 0)) << "only a remote writer is";
    w.productVersion = {5, 1, 0, 0};
    EXPECT_EQ(0, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1));
    w.serviceKind = PRES_SERVICE_QOS_KIND_PERSISTENCE;
    EXPECT_EQ(1, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1));
    // The service kind is taken back first, so that direct communication alone has to make the
    // rule pass.
    w.serviceKind = 0;
    r.durability.directCommunication = 1;
    EXPECT_EQ(1, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1));
    // With direct communication off again, the lower durability kind is the one remaining reason
    // for the pass.
    r.durability.directCommunication = 0;
    r.durability.kind = 1;
    EXPECT_EQ(1, PRESPsCompatibility_passesDurabilityServiceRule(&w, &r, 1)) << "TRANSIENT_LOCAL is not concerned";
}

// Reuses the log setup and the prepared statuses under its own suite name. Its tests are plain
// TEST_F cases, so they must not call GetParam, although the base class offers it.
class EndpointCheck : public QosRules {};

// Walks one pair through the three results by changing a few members at a time. Being no match is
// a normal outcome that leaves the counters alone; incompatible QoS is counted.
TEST_F(EndpointCheck, NotAMatchIsNotCountedAndIncompatibilityIs)
{
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x102), remote = baseEndpoint(0x204);
    PRESPsCompatibilityCheck check{};
    check.local = &local;
    check.remote = &remote;
    check.localIsWriter = 1;
    // An arbitrary value that must come back through the output argument. That variable starts at
    // 0, so reading 7 after a pair that is no match proves it is written on that path too.
    check.participantCompatibility = 7;
    check.incompatibleQosStatus = &offered_;
    check.report = 1;
    uint32_t compatibility = 0;
    remote.durability.kind = PRES_DURABILITY_KIND_TRANSIENT;
    remote.ownershipKind = 1; // would be incompatible, but the durability rule comes first
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
    EXPECT_EQ(7u, compatibility);
    EXPECT_EQ(0, offered_.total_count);
    // Direct communication lifts the durability-service obstacle. The writer must become transient
    // as well, or the durability QoS would fail next to ownership; this way the ownership mismatch
    // set earlier is the one left.
    remote.durability.directCommunication = 1;
    local.durability.kind = PRES_DURABILITY_KIND_TRANSIENT;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
    EXPECT_EQ(1, offered_.total_count);
    // With ownership equal again the QoS rules pass, and the partitions alone decide. "A" against
    // "B" is no match, and "A*" on the remote side then accepts "A".
    remote.ownershipKind = 0;
    local.partition = "A";
    remote.partition = "B";
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
    remote.partition = "A*";
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
}

// The version callback refuses by returning 0, and the result is "not a match" instead of a QoS
// incompatibility.
TEST_F(EndpointCheck, SmallFootprintReaderRefusedByTheHistoryIsNotAMatch)
{
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x102), remote = baseEndpoint(0x204);
    remote.vendorId = MIG_RTPS_VENDOR_TAMRI;
    PRESPsCompatibilityCheck check{};
    check.local = &local;
    check.remote = &remote;
    check.localIsWriter = 1;
    check.incompatibleQosStatus = &offered_;
    check.checkTamriVersion = [](void *, const PRESProductVersion *, VRAKWorker *) -> int32_t { return 0; };
    uint32_t compatibility = 0;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
    // The callback is still in place and would still refuse, so the compatible result shows that
    // it has no say for a remote endpoint of the own vendor.
    remote.vendorId = MIG_RTPS_VENDOR_OWN;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_COMPATIBLE,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
}

/* The check names the participant and itself in the calling thread's
 * activity context while it runs, and leaves nothing behind. */
TEST_F(EndpointCheck, ActivityContextNamesTheCheckWhileItRuns)
{
    // The context support has to be enabled before this thread can get its activity context, and
    // both must exist before the check runs, or there would be nothing for it to write its entries
    // to.
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiContextTss *tss = nullptr;
    ASSERT_EQ(ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                      ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1),
              1);
    // The callback must convert to a plain function pointer and so cannot capture. A static local
    // can be used inside it without a capture; it is cleared first because it keeps its text when
    // the test is repeated in one process.
    static std::string during;
    during.clear();
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x102), remote = baseEndpoint(0x204);
    // The vendor is what makes the check call checkTamriVersion. The callback serves as a window
    // into the running check, the one moment when its context entries can be read.
    remote.vendorId = MIG_RTPS_VENDOR_TAMRI;
    const MIGRtpsGuid participant = {0x0101, 0x0202, 0x0303, 0x1C1};
    PRESPsCompatibilityCheck check{};
    check.local = &local;
    check.remote = &remote;
    check.localIsWriter = 1;
    check.incompatibleQosStatus = &offered_;
    check.participantGuid = &participant;
    check.domainId = 5;
    check.checkTamriVersion = [](void *, const PRESProductVersion *, VRAKWorker *) -> int32_t {
        char text[512] = "";
        ORXOsapiActivityContext_getString(text, sizeof(text));
        during = text;
        return 0; /* refused: the check returns early, the entries go all the same */
    };
    uint32_t compatibility = 0;
    EXPECT_EQ(PRES_PS_MATCH_CHECK_NOT_A_MATCH,
              PRESPsService_checkEndpointCompatibility(&check, &compatibility, nullptr));
    EXPECT_NE(during.find("REMOTE DR COMPATIBILITY CHECK"), std::string::npos) << during;
    EXPECT_NE(during.find("Domain=5"), std::string::npos) << during;
    const ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    ASSERT_NE(context, nullptr);
    // A depth of 0 after the early return shows that the entries are removed on the refusal path
    // as well.
    EXPECT_EQ(context->depth, 0u);
    // Undoes the setup in reverse order: this thread's context goes first, then the support as a
    // whole.
    ORXOsapiContextSupport_finalizeContextTss();
    ORXOsapiContextSupport_disable();
}

/* Partition names with wildcards agree with fnmatch(3): a pattern matches
 * a plain name exactly when fnmatch says so. */
TEST(Partitions, WildcardsAgreeWithFnmatch)
{
    // The list covers star, question mark, set, negated set and escape, plus one plain name.
    // "[!A]x" accepts Bx and Cx but not Ax, and "a*" accepts ab but not AB, so letter case counts.
    const char *patterns[] = {"A*", "*B", "A?C", "[AB]x", "[!A]x", "*", "A\\*", "AB", "a*"};
    const char *names[] = {"A", "AB", "ABC", "AxC", "Ax", "Bx", "Cx", "A*", "xB", "ab"};
    const PRESPsPartitionSettings settings = {0, 0};
    for (const char *pattern : patterns) {
        for (const char *name : names) {
            PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
            w.partition = pattern;
            r.partition = name;
            // fnmatch takes its second argument literally, while the partition check accepts a
            // pattern on either side. A name with wildcards would thus be judged by two different
            // rules, so it is skipped.
            const bool plainName = strpbrk(name, "*?[") == nullptr;
            if (!plainName) continue;
            // fnmatch returns 0 for a match, the reverse of the check's 1, hence the conversion.
            const int32_t expected = fnmatch(pattern, name, 0) == 0 ? 1 : 0;
            EXPECT_EQ(expected, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r))
                << "pattern " << pattern << " name " << name;
            EXPECT_EQ(expected, PRESPsCompatibility_hasMatchingPartition(&settings, &r, &w))
                << "either side may hold the pattern";
        }
    }
}

TEST(Partitions, ListsDefaultAndTwoPatterns)
{
    PRESPsPartitionSettings settings = {0, 0};
    PRESPsCompatibilityEndpoint w = baseEndpoint(0x102), r = baseEndpoint(0x204);
    // The lists are separated by commas, and one common entry is enough: Y is second in both.
    w.partition = "X,Y,Z";
    r.partition = "Q,Y";
    EXPECT_EQ(1, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r));
    r.partition = "A*";
    w.partition = "A*";
    EXPECT_EQ(1, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r)) << "equal patterns are equal names";
    // "A?" and "A*" are different texts and neither is a plain name. With allowNoPartition at 0
    // such lists fall back to the default partition on both sides and so match; with 1 the same
    // pair has nothing in common.
    w.partition = "A?";
    EXPECT_EQ(1, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r))
        << "pattern-only lists both stand for the default partition";
    settings.allowNoPartition = 1;
    EXPECT_EQ(0, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r)) << "two different patterns never";
    settings.allowNoPartition = 0;
    // A null partition also means the default one, so two of them match, but the default does not
    // match the named "B" until defaultPartitionMatchAll is set.
    w.partition = nullptr;
    r.partition = nullptr;
    EXPECT_EQ(1, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r));
    r.partition = "B";
    EXPECT_EQ(0, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r));
    settings.defaultPartitionMatchAll = 1;
    EXPECT_EQ(1, PRESPsCompatibility_hasMatchingPartition(&settings, &w, &r));
}

/* ---- Type match ---- */

struct FakeTypes {
    // The verdicts the fake comparisons hand back. A test can set them to a value that a
    // comparison by name would not give, and so tell where a result came from.
    int32_t v1Result = PRES_PS_TYPE_MATCH;
    int32_t v2Result = PRES_PS_TYPE_MATCH;
    int v1Calls = 0;
    int v2Calls = 0;
    // Stays at -1 as long as the V2 comparison is not called, which keeps "not called" apart from
    // a call with 0.
    int32_t lastRequireComplete = -1;
};

// Builds a comparison whose callbacks count their calls in the given fake. It keeps a pointer to
// the fake, so the fake must outlive it. The flags for available type information start at zero,
// which leaves the decision to the type names until a test sets them.
PRESPsTypeComparison comparisonOf(FakeTypes &fake)
{
    PRESPsTypeComparison t{};
    t.param = &fake;
    t.compareV1 = [](void *p, VRAKWorker *) {
        auto *f = static_cast<FakeTypes *>(p);
        ++f->v1Calls;
        return f->v1Result;
    };
    t.compareV2 = [](void *p, int32_t requireComplete, VRAKWorker *) {
        auto *f = static_cast<FakeTypes *>(p);
        ++f->v2Calls;
        f->lastRequireComplete = requireComplete;
        return f->v2Result;
    };
    return t;
}

struct TypePathCase {
    const char *name;
    // What each side has to offer, and whether the remote asks for the type object. These values
    // are copied one to one into the comparison.
    int32_t localV1, localMinimal, localComplete, remoteV1, remoteMinimal, remoteComplete, request;
    int expectV1Calls, expectV2Calls;
    int32_t expectRequireComplete;
};

// A remote with V1 information leads to the V1 comparison, even if the local side has just minimal
// V2; with nothing but complete V2 locally, no comparison runs and the names decide. A remote
// without V1 leads to V2. There the complete form is required if the remote both asks for it and
// has it: RemoteCompleteRequested expects 1, and RemoteMinimalRequested, which asks without having
// it, expects 0.
const TypePathCase TYPE_PATHS[] = {
    {"RemoteV1LocalV1", 1, 0, 0, 1, 0, 0, 0, 1, 0, -1},
    {"RemoteV1LocalMinimalV2", 0, 1, 1, 1, 1, 0, 0, 1, 0, -1},
    {"RemoteV1LocalCompleteOnly", 0, 0, 1, 1, 0, 0, 0, 0, 0, -1},
    {"RemoteMinimalV2", 0, 1, 0, 0, 1, 0, 0, 0, 1, 0},
    {"RemoteCompleteRequested", 0, 1, 1, 0, 1, 1, 1, 0, 1, 1},
    {"RemoteMinimalRequested", 0, 1, 1, 0, 1, 0, 1, 0, 1, 0},
    {"NoTypeInformation", 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
};

class TypeMatch : public logtest::TextLogFixture, public ::testing::WithParamInterface<TypePathCase> {
protected:
    void SetUp() override
    {
        TextLogFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_WARNING | ORX_LOG_BIT_ERROR;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }
};

// Checks which comparison runs and how often, and that its answer is passed on unchanged. If none
// runs, the equal names of the two base endpoints must give a match.
TEST_P(TypeMatch, PathSelection)
{
    const TypePathCase &c = GetParam();
    FakeTypes fake;
    PRESPsTypeComparison t = comparisonOf(fake);
    t.localHasV1 = c.localV1;
    t.localHasMinimalV2 = c.localMinimal;
    t.localHasCompleteV2 = c.localComplete;
    t.remoteHasV1 = c.remoteV1;
    t.remoteHasMinimalV2 = c.remoteMinimal;
    t.remoteHasCompleteV2 = c.remoteComplete;
    t.remoteRequestTypeObject = c.request;
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x204), remote = baseEndpoint(0x102);
    // Both fakes answer "undetermined", a value that equal names do not produce, so a result of
    // "match" can be traced back to the name comparison.
    fake.v1Result = fake.v2Result = PRES_PS_TYPE_UNDETERMINED;
    const int32_t result = PRESPsService_matchTopics(&t, &local, &remote, nullptr);
    EXPECT_EQ(c.expectV1Calls, fake.v1Calls);
    EXPECT_EQ(c.expectV2Calls, fake.v2Calls);
    EXPECT_EQ(c.expectRequireComplete, fake.lastRequireComplete);
    if (c.expectV1Calls + c.expectV2Calls > 0) {
        EXPECT_EQ(PRES_PS_TYPE_UNDETERMINED, result) << "the comparison's verdict is the result";
    } else {
        EXPECT_EQ(PRES_PS_TYPE_MATCH, result) << "equal type names";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, TypeMatch, ::testing::ValuesIn(TYPE_PATHS),
                         [](const ::testing::TestParamInfo<TypePathCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

struct NameCase {
    const char *name;
    // The first entry is the primary name and the others are aliases, on both sides.
    std::vector<const char *> localTypes;
    int32_t useAlias;
    std::vector<const char *> remoteTypes;
    // Vendor and version together decide whether the peer's aliases take part in the comparison.
    uint16_t vendor;
    PRESProductVersion version;
    int32_t expected;
};

const NameCase NAME_CASES[] = {
    {"EqualNames", {"T"}, 0, {"T"}, MIG_RTPS_VENDOR_OWN, {7, 5, 0, 0}, PRES_PS_TYPE_MATCH},
    {"DifferentNames", {"T"}, 0, {"U"}, MIG_RTPS_VENDOR_OWN, {7, 5, 0, 0}, PRES_PS_TYPE_MISMATCH},
    {"RemoteAliasCurrentPeer", {"T"}, 0, {"U", "T"}, MIG_RTPS_VENDOR_OWN, {7, 5, 0, 0}, PRES_PS_TYPE_MATCH},
    {"RemoteAliasLegacyVersion", {"T"}, 0, {"U", "T"}, MIG_RTPS_VENDOR_OWN, {7, 4, 9, 9}, PRES_PS_TYPE_MISMATCH},
    {"RemoteAliasOtherVendor", {"T"}, 0, {"U", "T"}, MIG_RTPS_VENDOR_TAMRI, {7, 5, 0, 0}, PRES_PS_TYPE_MISMATCH},
    {"LocalAliasLegacyWithoutUseAlias", {"T", "U"}, 0, {"U"}, 0x0101, {1, 0, 0, 0}, PRES_PS_TYPE_MISMATCH},
    {"LocalAliasLegacyWithUseAlias", {"T", "U"}, 1, {"U"}, 0x0101, {1, 0, 0, 0}, PRES_PS_TYPE_MATCH},
    {"LocalAliasCurrentPeer", {"T", "U"}, 0, {"U"}, MIG_RTPS_VENDOR_OWN, {7, 6, 0, 0}, PRES_PS_TYPE_MATCH},
};

class TypeNames : public TypeMatch {};

// Goes through the table within one test. The comparison has no type information on either side,
// so the fakes are not what decides; the names are.
TEST_F(TypeNames, ByNameOverATable)
{
    for (const NameCase &c : NAME_CASES) {
        // The rows share one captured log. Without clearing it, the line of an earlier mismatch
        // would still be found in a later row that matches.
        logtest::clearCaptured();
        FakeTypes fake;
        PRESPsTypeComparison t = comparisonOf(fake);
        PRESPsCompatibilityEndpoint local = baseEndpoint(0x204), remote = baseEndpoint(0x102);
        local.typeNameCount = (int32_t)c.localTypes.size();
        for (size_t i = 0; i < c.localTypes.size(); ++i) local.typeNames[i] = c.localTypes[i];
        local.useAliasAsPrimaryName = c.useAlias;
        remote.typeNameCount = (int32_t)c.remoteTypes.size();
        for (size_t i = 0; i < c.remoteTypes.size(); ++i) remote.typeNames[i] = c.remoteTypes[i];
        remote.vendorId = c.vendor;
        remote.productVersion = c.version;
        EXPECT_EQ(c.expected, PRESPsService_matchTopics(&t, &local, &remote, nullptr)) << c.name;
        // Compares two truth values, so it works both ways: the line must be there for a mismatch
        // and must be missing for a match.
        EXPECT_EQ(c.expected == PRES_PS_TYPE_MISMATCH, logtest::logged("type names for topic 'Square' do not match"))
            << c.name;
    }
}

// Both sides use the same type name, which would match in the other tests. With forced validation
// and no type information to validate, equal names are not enough, and the result is a mismatch
// with its own message.
TEST_F(TypeNames, ForceTypeValidationWithoutTypeInformation)
{
    FakeTypes fake;
    PRESPsTypeComparison t = comparisonOf(fake);
    t.forceTypeValidation = 1;
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x204), remote = baseEndpoint(0x102);
    remote.typeNames[0] = "RemoteType";
    local.typeNames[0] = "RemoteType";
    EXPECT_EQ(PRES_PS_TYPE_MISMATCH, PRESPsService_matchTopics(&t, &local, &remote, nullptr));
    EXPECT_TRUE(logtest::logged("reader for topic 'Square', local type name 'RemoteType', and remote type name "
                                "'RemoteType' has force_type_validation set to true"));
}

TEST_F(TypeNames, LegacyPeerTopicNames)
{
    PRESPsCompatibilityEndpoint local = baseEndpoint(0x204), remote = baseEndpoint(0x102);
    // "Square" is the remote's second topic name, so it can be found only if names beyond the
    // first are considered.
    remote.topicNames[0] = "Other";
    remote.topicNames[1] = "Square";
    remote.topicNameCount = 2;
    remote.vendorId = 0x0101;
    remote.productVersion = {7, 5, 0, 0}; // another vendor's version field means nothing
    EXPECT_EQ(-1, PRESPsService_findMatchingTopicName(&local, &remote));
    remote.vendorId = MIG_RTPS_VENDOR_OWN;
    // The result 0 is not the position in the remote list, where "Square" has index 1. Callers
    // should test for -1 and not treat 0 as a failure.
    EXPECT_EQ(0, PRESPsService_findMatchingTopicName(&local, &remote));
}

} // namespace
