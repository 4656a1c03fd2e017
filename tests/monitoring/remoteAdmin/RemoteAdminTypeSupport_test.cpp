/* The type support of the four registrable remote-administration types,
 * one table over Call, Return, Request and Reply: registration with a
 * participant and its endpoints, names and TypeCodes, the sample lifecycle, the two-call
 * buffer conversion and back, and print_data through the type's printer. */
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "monitoring/remoteAdmin/RemoteAdminTestSupport.h"
#include "support/LogFixture.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using remoteadmintest::commands;

/* The operations of one type support, over untyped samples. */
struct TypeSupportRow {
    // The expected name with its scopes, which getTypeName must return; it also labels the
    // failures of a row.
    const char *typeName;
    DDS_ReturnCode_t (*registerType)(DDS_DomainParticipant *, const char *);
    DDS_ReturnCode_t (*unregisterType)(DDS_DomainParticipant *, const char *);
    const char *(*getTypeName)();
    // The TypeCode as the type support gives it and, in the next field, as the type's own getter
    // gives it; a test requires both to be the same object.
    ORXCdrTypeCode *(*getTypecode)();
    ORXCdrTypeCode *(*ownTypecode)();
    void *(*create)();
    // The flag is the allocate-pointers choice that the plain create does not offer.
    void *(*createEx)(int32_t);
    DDS_ReturnCode_t (*deleteData)(void *);
    DDS_ReturnCode_t (*deleteDataEx)(void *, int32_t);
    DDS_ReturnCode_t (*initialize)(void *);
    DDS_ReturnCode_t (*initializeWParams)(void *, const TypeAllocationParams *);
    DDS_ReturnCode_t (*finalize)(void *);
    DDS_ReturnCode_t (*copy)(void *, const void *);
    // With a null buffer this stores the needed size in the length; with a buffer the length goes
    // in as the capacity and comes back as the octets used.
    DDS_ReturnCode_t (*serialize)(char *, uint32_t *, const void *);
    DDS_ReturnCode_t (*deserialize)(void *, const char *, uint32_t);
    // The two printers differ in the signedness of the indentation, so they need separate pointer
    // types.
    void (*print)(const void *, const char *, int32_t);
    void (*pluginPrint)(const void *, const char *, uint32_t);
    size_t sampleSize;
    /* Gives a created sample contents that own strings. */
    void (*fill)(void *);
};

/* A Call of the second command; a Return whose second command failed with
 * a message; a Request and a Reply carrying those with an instance name. */
void fillCall(DDS_Monitoring_MonitoringService_Call *call) { call->_d = commands()[1].label; }

// Expects an initialized sample, since the string replacement works on the pointer already there.
void fillReturn(DDS_Monitoring_MonitoringService_Return *ret)
{
    ret->_d = commands()[1].label;
    // The cast names the type of the second command, while the label and the offset come from the
    // table. Reordering the command list would move those two but not the cast, so this line has
    // to change along with the order.
    auto *result = static_cast<DDS_Monitoring_MonitoringService_update_metric_subscription_state_Result *>(
        remoteadmintest::returnBranch(*ret, commands()[1]));
    // The discriminator selects the error branch, so the message set next is part of what gets
    // serialized, copied and finalized.
    result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    DDS_String_replace(&result->_u.monitoringcommanderror_ex.error_message, "oops");
}

void fillRequest(DDS_Monitoring_MonitoringService_Request *request)
{
    // A number other than zero makes the header differ from that of an empty sample as well.
    request->header.requestId.sequence_number.low = 7;
    DDS_String_replace(&request->header.instanceName, "instance");
    fillCall(&request->data);
}

// Unlike the request, the only string set here is the error message inside the Return.
void fillReply(DDS_Monitoring_MonitoringService_Reply *reply)
{
    reply->header.relatedRequestId.sequence_number.low = 7;
    reply->header.remoteEx = REMOTE_EX_OK;
    fillReturn(&reply->data);
}

// Builds one row by position, so the order here must match the order of the fields above. The
// lambdas capture nothing, which lets them convert to plain function pointers, and they cast the
// untyped sample back to its type. With MonitoringService_Call the name becomes
// DDS::Monitoring::MonitoringService_Call and the first function
// DDS_Monitoring_MonitoringService_CallTypeSupport_register_type.
#define REMOTE_ADMIN_TYPE_SUPPORT_ROW(NAME)                                                                            \
    TypeSupportRow                                                                                                     \
    {                                                                                                                  \
        "DDS::Monitoring::" #NAME, &DDS_Monitoring_##NAME##TypeSupport_register_type,                                  \
            &DDS_Monitoring_##NAME##TypeSupport_unregister_type, &DDS_Monitoring_##NAME##TypeSupport_get_type_name,    \
            &DDS_Monitoring_##NAME##TypeSupport_get_typecode, &DDS_Monitoring_##NAME##_get_typecode,                   \
            []() -> void * { return DDS_Monitoring_##NAME##TypeSupport_create_data(); },                               \
            [](int32_t a) -> void * { return DDS_Monitoring_##NAME##TypeSupport_create_data_ex(a); },                  \
            [](void *x) { return DDS_Monitoring_##NAME##TypeSupport_delete_data((DDS_Monitoring_##NAME *)x); },        \
            [](void *x, int32_t d) {                                                                                   \
                return DDS_Monitoring_##NAME##TypeSupport_delete_data_ex((DDS_Monitoring_##NAME *)x, d);               \
            },                                                                                                         \
            [](void *x) { return DDS_Monitoring_##NAME##TypeSupport_initialize_data((DDS_Monitoring_##NAME *)x); },    \
            [](void *x, const TypeAllocationParams *p) {                                                               \
                return DDS_Monitoring_##NAME##TypeSupport_initialize_data_w_params((DDS_Monitoring_##NAME *)x, p);     \
            },                                                                                                         \
            [](void *x) { return DDS_Monitoring_##NAME##TypeSupport_finalize_data((DDS_Monitoring_##NAME *)x); },      \
            [](void *d, const void *s) {                                                                               \
                return DDS_Monitoring_##NAME##TypeSupport_copy_data((DDS_Monitoring_##NAME *)d,                        \
                                                                    (const DDS_Monitoring_##NAME *)s);                 \
            },                                                                                                         \
            [](char *b, uint32_t *n, const void *x) {                                                                  \
                return DDS_Monitoring_##NAME##TypeSupport_serialize_data_to_cdr_buffer(                                \
                    b, n, (const DDS_Monitoring_##NAME *)x);                                                           \
            },                                                                                                         \
            [](void *x, const char *b, uint32_t n) {                                                                   \
                return DDS_Monitoring_##NAME##TypeSupport_deserialize_data_from_cdr_buffer((DDS_Monitoring_##NAME *)x, \
                                                                                           b, n);                      \
            },                                                                                                         \
            [](const void *x, const char *d, int32_t i) {                                                              \
                DDS_Monitoring_##NAME##TypeSupport_print_data((const DDS_Monitoring_##NAME *)x, d, i);                 \
            },                                                                                                         \
            [](const void *x, const char *d, uint32_t i) {                                                             \
                DDS_Monitoring_##NAME##PluginSupport_print_data((const DDS_Monitoring_##NAME *)x, d, i);               \
            },                                                                                                         \
            sizeof(DDS_Monitoring_##NAME), [](void *x) { fill##NAME((DDS_Monitoring_##NAME *)x); }                     \
    }

// The row macro pastes fill and the type's name together, giving for instance
// fillMonitoringService_Call, which these lines then turn into the short function name. They may
// follow the row macro, because it is expanded only in the table below, but they must come before
// that table.
#define fillMonitoringService_Call fillCall
#define fillMonitoringService_Return fillReturn
#define fillMonitoringService_Request fillRequest
#define fillMonitoringService_Reply fillReply

// A new registrable type needs a row here and a fill function under the pasted name; every test
// loops over the table and picks it up.
const std::vector<TypeSupportRow> &typeSupports()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run.
    static const std::vector<TypeSupportRow> rows = {REMOTE_ADMIN_TYPE_SUPPORT_ROW(MonitoringService_Call),
                                                     REMOTE_ADMIN_TYPE_SUPPORT_ROW(MonitoringService_Return),
                                                     REMOTE_ADMIN_TYPE_SUPPORT_ROW(MonitoringService_Request),
                                                     REMOTE_ADMIN_TYPE_SUPPORT_ROW(MonitoringService_Reply)};
    return rows;
}

/* The sample's serialized bytes through the type support's two calls. */
std::vector<char> serialized(const TypeSupportRow &row, const void *sample)
{
    uint32_t length = 0;
    // The sizing call. A failure or a size of zero gives an empty vector, which callers must rule
    // out before they trust a comparison of two results.
    if (row.serialize(nullptr, &length, sample) != DDS_RETCODE_OK || length == 0) return {};
    std::vector<char> bytes(length);
    // Starts as the capacity and comes back as the octets written; trimming to it below keeps
    // unused tail octets out of the comparisons.
    uint32_t used = length;
    if (row.serialize(bytes.data(), &used, sample) != DDS_RETCODE_OK) return {};
    bytes.resize(used);
    return bytes;
}

class RemoteAdminTypeSupport : public logtest::LogFixture {
protected:
    // Both ways print without a description at level 0, so that their texts can be compared
    // directly.
    static std::string printed(const TypeSupportRow &row, const void *sample, bool viaPlugin)
    {
        logtest::clearCaptured();
        if (viaPlugin) {
            row.pluginPrint(sample, nullptr, 0);
        } else {
            row.print(sample, nullptr, 0);
        }
        return logtest::allLogged();
    }
};

// Runs each type through its whole life with a participant: register, create a topic and endpoints
// on it, delete them, unregister.
TEST_F(RemoteAdminTypeSupport, RegistersWithAParticipantAndNotWithoutOne)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    std::unique_ptr<zephc::Participant> participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    // The C functions take this handle; the unique_ptr keeps the ownership, so the handle is good
    // only while the participant lives.
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(participant.get());
    for (const TypeSupportRow &row : typeSupports()) {
        SCOPED_TRACE(row.typeName);
        // Without a participant both calls must return an error rather than reach through the null
        // pointer.
        EXPECT_EQ(row.registerType(nullptr, row.typeName), DDS_RETCODE_ERROR);
        EXPECT_EQ(row.unregisterType(nullptr, row.typeName), DDS_RETCODE_ERROR);
        // Registration comes before the topic, which refers to the type by this name. The rest of
        // the loop depends on it, so a failure ends the test.
        ASSERT_EQ(row.registerType(p, row.getTypeName()), DDS_RETCODE_OK) << logtest::allLogged();
        // The type name is part of the topic name, which gives each row its own topic, such as
        // ra/DDS::Monitoring::MonitoringService_Call.
        zephc::Topic *topic = participant->createTopic(std::string("ra/") + row.getTypeName(), row.getTypeName());
        ASSERT_NE(topic, nullptr) << logtest::allLogged();
        /* The endpoints attach to the registered plug-in: a writer with its
         * buffer pool, a reader without. */
        zephc::Writer *writer = participant->createWriter(topic, zephc::EndpointQos{});
        zephc::Reader *reader = participant->createReader(topic, zephc::EndpointQos{});
        EXPECT_NE(writer, nullptr) << logtest::allLogged();
        EXPECT_NE(reader, nullptr) << logtest::allLogged();
        // The checks above do not end the test, so an endpoint that could not be created is
        // skipped here and the other one is still deleted.
        if (writer != nullptr) {
            EXPECT_TRUE(participant->deleteWriter(writer));
        }
        if (reader != nullptr) {
            EXPECT_TRUE(participant->deleteReader(reader));
        }
        // Teardown runs opposite to creation: the endpoints first, then their topic, and the type
        // last.
        EXPECT_TRUE(participant->deleteTopic(topic));
        EXPECT_EQ(row.unregisterType(p, row.getTypeName()), DDS_RETCODE_OK);
        // The name is gone after the first call, so a second one has to fail; which error it
        // returns is left open.
        EXPECT_NE(row.unregisterType(p, row.getTypeName()), DDS_RETCODE_OK);
    }
}

TEST_F(RemoteAdminTypeSupport, NamesAndTypeCodes)
{
    for (const TypeSupportRow &row : typeSupports()) {
        SCOPED_TRACE(row.typeName);
        EXPECT_STREQ(row.getTypeName(), row.typeName);
        ASSERT_NE(row.getTypecode(), nullptr);
        // Compares the pointers, not the contents: both getters must return one shared TypeCode.
        EXPECT_EQ(row.getTypecode(), row.ownTypecode());
    }
}

TEST_F(RemoteAdminTypeSupport, LifecycleCopyAndBufferRoundTrip)
{
    for (const TypeSupportRow &row : typeSupports()) {
        SCOPED_TRACE(row.typeName);
        // One sample comes from each way of creating, and later checks expect both to behave
        // alike.
        void *source = row.create();
        void *copy = row.createEx(1);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(copy, nullptr);
        // The bytes of the untouched sample are kept as the reference for the state that
        // initialize must restore further down.
        const std::vector<char> empty = serialized(row, source);
        ASSERT_FALSE(empty.empty());
        row.fill(source);
        const std::vector<char> filled = serialized(row, source);
        ASSERT_FALSE(filled.empty());
        // Guards the later comparisons: if filling changed nothing, a copy that did nothing would
        // pass them.
        EXPECT_NE(filled, empty);

        EXPECT_EQ(row.copy(copy, source), DDS_RETCODE_OK);
        // Samples are compared by their serialized bytes, because their memory holds string
        // pointers that differ between equal samples.
        EXPECT_EQ(serialized(row, copy), filled);
        // A null on either side is refused, and the copy stays usable for the steps that follow.
        EXPECT_EQ(row.copy(nullptr, source), DDS_RETCODE_ERROR);
        EXPECT_EQ(row.copy(copy, nullptr), DDS_RETCODE_ERROR);

        /* Finalize releases the contents; initialize gives the empty sample
         * again, which the filled bytes then decode into. */
        EXPECT_EQ(row.finalize(copy), DDS_RETCODE_OK);
        // Must follow the finalize, since initializing a sample that still owns strings would lose
        // them.
        EXPECT_EQ(row.initialize(copy), DDS_RETCODE_OK);
        EXPECT_EQ(serialized(row, copy), empty);
        EXPECT_EQ(row.deserialize(copy, filled.data(), (uint32_t)filled.size()), DDS_RETCODE_OK);
        EXPECT_EQ(serialized(row, copy), filled);
        // Three octets cannot even hold the encapsulation header, which takes four. The failed
        // read must leave a sample that can still be deleted.
        EXPECT_EQ(row.deserialize(copy, filled.data(), 3), DDS_RETCODE_ERROR);

        /* One octet less than the size fails; a null length fails. */
        std::vector<char> shortBuffer(filled.size() - 1);
        // The bytes were checked not to be empty, so subtracting one from their size cannot wrap
        // around.
        uint32_t shortLength = (uint32_t)shortBuffer.size();
        EXPECT_EQ(row.serialize(shortBuffer.data(), &shortLength, source), DDS_RETCODE_ERROR);
        EXPECT_EQ(row.serialize(nullptr, nullptr, source), DDS_RETCODE_ERROR);

        // Both the sample and the parameters are required; a null for either is an error.
        EXPECT_EQ(row.initializeWParams(nullptr, &DDS_TYPE_ALLOCATION_PARAMS_DEFAULT), DDS_RETCODE_ERROR);
        EXPECT_EQ(row.initializeWParams(copy, nullptr), DDS_RETCODE_ERROR);

        /* Deleting without deleting pointers still frees every string the
         * sample owns (the leak check of the sanitizer build sees it). */
        EXPECT_EQ(row.deleteDataEx(copy, 0), DDS_RETCODE_OK);
        EXPECT_EQ(row.deleteData(source), DDS_RETCODE_OK);
        // Deleting null succeeds, unlike copying from or to null, so cleanup code need not test
        // the pointer first.
        EXPECT_EQ(row.deleteData(nullptr), DDS_RETCODE_OK);
    }
}

TEST_F(RemoteAdminTypeSupport, PrintsThroughTheTypesPrinter)
{
    for (const TypeSupportRow &row : typeSupports()) {
        SCOPED_TRACE(row.typeName);
        void *sample = row.create();
        ASSERT_NE(sample, nullptr);
        row.fill(sample);
        // The plug-in's output serves as the expected text, so this test checks that the two
        // printers agree and leaves the exact layout to others.
        const std::string expected = printed(row, sample, true);
        // Two empty texts would also be equal; requiring a discriminator line shows that something
        // was printed.
        EXPECT_NE(expected.find("_d: "), std::string::npos) << expected;
        EXPECT_EQ(printed(row, sample, false), expected);
        // A null sample prints the empty heading line and then NULL, also through the type
        // support.
        EXPECT_EQ(printed(row, nullptr, false), "\nNULL\n");
        EXPECT_EQ(row.deleteData(sample), DDS_RETCODE_OK);
    }
}

} // namespace
