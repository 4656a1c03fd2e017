/* The variable parts of the endpoint record copies: locators (with host
 * names), user data, property list, required endpoint groups, data
 * representation and entity name, for writers and readers. Each copy
 * either takes everything or leaves the record byte-identical. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "pres/PresLog.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

namespace ps_endpoint_variable_copy_test {

namespace {

// Releases the raw calloc memory and nothing more. No destructor runs, so whatever a record owns
// behind its pointers, such as host names, has to be finalized before the unique_ptr goes.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Zeroing covers the padding as well, so whole records can be compared as bytes. No constructor
// runs, which limits T to plain C-style structs.
template <typename T>
std::unique_ptr<T, FreeDeleter> zeroed()
{
    return std::unique_ptr<T, FreeDeleter>(static_cast<T *>(calloc(1, sizeof(T))));
}

/* Storage for the variable parts of one record or property. */
struct PartStorage {
    // These sizes set limits that the failure tests go past: 64 bytes of user data against 100,
    // and 2 groups against 3.
    uint8_t userData[64] = {};
    PRESProperty properties[4] = {};
    char propertyStrings[128] = {};
    PRESEndpointGroup groups[2] = {};
    char groupStrings[64] = {};
    char name[PRES_ENTITY_NAME_MAX + 1] = {};
    char roleName[PRES_ENTITY_NAME_MAX + 1] = {};

    // Points the four variable parts at this storage with full capacity and length 0. They hold
    // plain pointers, so the storage must outlive their use and stay at its address, and attach
    // has to come after any zeroing or initialize call that would overwrite the pointers.
    void attach(PRESSequenceOctet &u, PRESPropertyQosPolicy &p, PRESSequenceEndpointGroup &g,
                PRESEntityNameQosPolicy &n)
    {
        u = PRESSequenceOctet{sizeof(userData), 0, userData};
        p.value = PRESSequenceProperty{4, 0, properties, sizeof(propertyStrings), 0, propertyStrings};
        g = PRESSequenceEndpointGroup{2, 0, groups, sizeof(groupStrings), 0, groupStrings};
        n = PRESEntityNameQosPolicy{name, roleName};
    }
};

/* What a property gives: two properties, a group, user data, a name, two
 * locators (one with a host name), a data representation. */
struct PropertyParts {
    uint8_t userData[5] = {1, 2, 3, 4, 5};
    char names[2][8] = {"a.b", "c.d"};
    char values[2][8] = {"1", "two"};
    PRESProperty properties[2] = {};
    char roleName[8] = "role";
    PRESEndpointGroup groups[1] = {};
    char name[16] = "writer one";
    char host[16] = "host.example";

    // Makes the parameter and the policy point into this object, which must stay alive and in
    // place while the property is in use. Members not set here keep their values, so the fixtures
    // initialize the property first.
    void fill(DISCBuiltinEndpointParameter &c, PRESAvailabilityQosPolicy &a)
    {
        properties[0] = PRESProperty{names[0], values[0], 1};
        properties[1] = PRESProperty{names[1], values[1], 0};
        groups[0] = PRESEndpointGroup{roleName, 2};
        c.userDataQosPolicy = PRESSequenceOctet{5, 5, userData};
        c.propertyQosPolicy.value = PRESSequenceProperty{2, 2, properties, 0, 0, nullptr};
        c.propertyQosPolicy.value.stringUsed = 12;
        a.requiredMatchedEndpointGroups = PRESSequenceEndpointGroup{1, 1, groups, 0, 0, nullptr};
        c.entityName = PRESEntityNameQosPolicy{name, nullptr};
        c.dataRepresentationQosPolicy.length = 1;
        c.dataRepresentationQosPolicy.value[0] = 2;
        c.unicastLocator.isDefault = 0;
        c.unicastLocator.count = 2;
        c.unicastLocator.locators[0].kind = 1;
        c.unicastLocator.locators[0].port = 7410;
        // Just the first locator is given a host name, the one string in the list that a copy has
        // to duplicate.
        c.unicastLocator.locators[0].hostname = host;
        c.unicastLocator.locators[1].kind = 2;
        c.unicastLocator.locators[1].port = 7411;
    }
};

// The record under test gets its buffers from record_, and the property it is filled from uses
// given_. The two share no memory, so a copy that merely kept a pointer of the property can be
// told from one that copied the data.
class PsWriterVariableCopy : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        rw_ = zeroed<PRESPsServiceWriterRW>();
        property_ = zeroed<PRESPsWriterProperty>();
        PRESPsSrWriterProperty_initialize(property_.get());
        PRESPsServiceWriterPropertyRW &s = rw_->settings;
        record_.attach(s.userDataQosPolicy, s.propertyQosPolicy, s.requiredEndpointGroups, s.publicationName);
        given_.fill(property_->parameter.common, property_->availabilityQosPolicy);
    }
    void TearDown() override
    {
        // Frees the host names the record owns while the struct still exists; FreeDeleter alone
        // would leak them.
        PRESPsServiceWriterPropertyRW_finalize(&rw_->settings);
        ModuleLogFixture::TearDown();
    }
    // With enabled 0 a copy may set the name and the data representation, with 1 a change to them
    // is refused. Returns 1 on success and 0 on failure.
    int32_t copyFrom(int32_t enabled, PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsServiceWriterRW_copyFromProperty(reason, rw_.get(), nullptr, property_.get(), nullptr, nullptr,
                                                      enabled, nullptr);
    }
    // The image holds the pointers of the record but not the bytes they lead to, so a test that
    // cares about buffer contents has to look at record_ as well.
    std::vector<uint8_t> image() const
    {
        return std::vector<uint8_t>((const uint8_t *)rw_.get(), (const uint8_t *)rw_.get() + sizeof(*rw_));
    }

    std::unique_ptr<PRESPsServiceWriterRW, FreeDeleter> rw_;
    std::unique_ptr<PRESPsWriterProperty, FreeDeleter> property_;
    PartStorage record_;
    PropertyParts given_;
};

// The parts go from a property to the record, then by deep copy to a second property and by
// shallow copy to a third. The fifth argument of the copyToProperty call picks the kind: 0 is
// deep, 1 is shallow.
TEST_F(PsWriterVariableCopy, partsRoundTripDeepAndShallow)
{
    ASSERT_EQ(copyFrom(0), 1) << logtest::allLogged();
    const PRESPsServiceWriterPropertyRW &s = rw_->settings;
    ASSERT_EQ(s.unicastLocator.count, 2);
    ASSERT_NE(s.unicastLocator.locators[0].hostname, nullptr);
    EXPECT_NE(s.unicastLocator.locators[0].hostname, given_.host) << "the record owns its host name";
    EXPECT_STREQ(s.unicastLocator.locators[0].hostname, "host.example");
    EXPECT_STREQ(s.publicationName.name, "writer one");
    // A role name buffer was attached to the record, yet a property without a role name turns the
    // pointer to null.
    EXPECT_EQ(s.publicationName.roleName, nullptr);

    auto back = zeroed<PRESPsWriterProperty>();
    PRESPsSrWriterProperty_initialize(back.get());
    // A deep copy writes these parts into buffers the target already has, so the second property
    // gets its own storage first.
    PartStorage out;
    out.attach(back->parameter.common.userDataQosPolicy, back->parameter.common.propertyQosPolicy,
               back->availabilityQosPolicy.requiredMatchedEndpointGroups, back->parameter.common.entityName);
    PRESPsServiceWriterRO ro = {};
    ro.endpoint.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    ASSERT_EQ(PRESPsServiceWriterRW_copyToProperty(rw_.get(), &ro, nullptr, back.get(), 0, nullptr), 1)
        << logtest::allLogged();
    const DISCBuiltinEndpointParameter &b = back->parameter.common;
    const DISCBuiltinEndpointParameter &p = property_->parameter.common;
    EXPECT_EQ(PRESSequenceOctet_compare(&b.userDataQosPolicy, &p.userDataQosPolicy), 0);
    EXPECT_EQ(PRESPropertyQosPolicy_compare(&b.propertyQosPolicy, &p.propertyQosPolicy), 0);
    EXPECT_EQ(back->availabilityQosPolicy.requiredMatchedEndpointGroups.length, 1u);
    EXPECT_STREQ(back->availabilityQosPolicy.requiredMatchedEndpointGroups.items[0].roleName, "role");
    EXPECT_STREQ(b.entityName.name, "writer one");
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(&b.dataRepresentationQosPolicy, &p.dataRepresentationQosPolicy),
              0);
    EXPECT_EQ(ORXNetioLocator_arrayCompare(b.unicastLocator.count, b.unicastLocator.locators, p.unicastLocator.count,
                                           p.unicastLocator.locators),
              0);
    EXPECT_NE(b.unicastLocator.locators[0].hostname, s.unicastLocator.locators[0].hostname) << "deep";
    // Host names are allocated by the deep copy and do not sit in the attached storage, so they
    // are released here before the property itself is freed.
    for (int i = 0; i < b.unicastLocator.count; ++i)
        ORXNetioLocator_finalize(&back->parameter.common.unicastLocator.locators[i]);

    // No storage is attached, because the shallow copy borrows the record's own pointers. It is
    // valid as long as the record is, and its locators must not be finalized, or the host name
    // would be freed twice.
    auto shallow = zeroed<PRESPsWriterProperty>();
    PRESPsSrWriterProperty_initialize(shallow.get());
    ASSERT_EQ(PRESPsServiceWriterRW_copyToProperty(rw_.get(), &ro, nullptr, shallow.get(), 1, nullptr), 1);
    EXPECT_EQ(shallow->parameter.common.userDataQosPolicy.buffer, record_.userData);
    EXPECT_EQ(shallow->parameter.common.entityName.name, record_.name);
    EXPECT_EQ(shallow->parameter.common.unicastLocator.locators[0].hostname, s.unicastLocator.locators[0].hostname);
}

TEST_F(PsWriterVariableCopy, enabledWriterRefusesNameAndRepresentationTakesTheRest)
{
    // The first copy runs with enabled 0 to set the name and representation that the later ones
    // are measured against.
    ASSERT_EQ(copyFrom(0), 1) << logtest::allLogged();
    char other[16] = "writer two";
    struct Case {
        const char *what;
        void (*change)(PRESPsWriterProperty &, char *);
    } refusals[] = {
        {"name", [](PRESPsWriterProperty &p, char *o) { p.parameter.common.entityName.name = o; }},
        {"role name", [](PRESPsWriterProperty &p, char *o) { p.parameter.common.entityName.roleName = o; }},
        {"data representation",
         [](PRESPsWriterProperty &p, char *) { p.parameter.common.dataRepresentationQosPolicy.value[0] = 1; }},
    };
    for (const Case &c : refusals) {
        auto changed = zeroed<PRESPsWriterProperty>();
        // The byte copy shares the buffers of given_. That works because the changed property owns
        // none of them and is released without a finalize.
        memcpy(changed.get(), property_.get(), sizeof(*changed));
        c.change(*changed, other);
        const std::vector<uint8_t> before = image();
        // Starting from OK shows that the refusal code was written by this call.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsServiceWriterRW_copyFromProperty(&reason, rw_.get(), nullptr, changed.get(), nullptr, nullptr,
                                                         1, nullptr),
                  0)
            << c.what;
        EXPECT_EQ(reason, PRES_RETURN_IMMUTABLE_POLICY) << c.what;
        EXPECT_EQ(image(), before) << c.what;
    }

    uint8_t newUserData[3] = {9, 9, 9};
    // Name and representation still match the record, so the enabled copy is accepted. The
    // record's buffer is reused: the length goes from 5 to 3 and the first byte from 1 to 9.
    property_->parameter.common.userDataQosPolicy = PRESSequenceOctet{3, 3, newUserData};
    property_->parameter.common.unicastLocator.count = 1;
    ASSERT_EQ(copyFrom(1), 1) << logtest::allLogged();
    EXPECT_EQ(rw_->settings.userDataQosPolicy.length, 3u);
    EXPECT_EQ(record_.userData[0], 9);
    EXPECT_EQ(rw_->settings.unicastLocator.count, 1);
}

TEST_F(PsWriterVariableCopy, aPartThatDoesNotFitChangesNothing)
{
    ASSERT_EQ(copyFrom(0), 1) << logtest::allLogged();
    uint8_t big[100] = {};
    char longName[300];
    memset(longName, 'n', sizeof(longName) - 1);
    longName[sizeof(longName) - 1] = '\0';
    struct Case {
        const char *what;
        // User data is tried in both states since it may change after enabling. The long name is
        // tried with 0, because with 1 a changed name is refused as immutable, which is a
        // different outcome from not fitting.
        int32_t enabled;
    } cases[] = {{"user data", 1}, {"user data", 0}, {"entity name", 0}, {"locator count", 1}, {"groups", 0}};
    for (const Case &c : cases) {
        auto changed = zeroed<PRESPsWriterProperty>();
        memcpy(changed.get(), property_.get(), sizeof(*changed));
        if (strcmp(c.what, "user data") == 0) changed->parameter.common.userDataQosPolicy = {100, 100, big};
        if (strcmp(c.what, "entity name") == 0) changed->parameter.common.entityName.name = longName;
        if (strcmp(c.what, "locator count") == 0) changed->parameter.common.unicastLocator.count = 17;
        // given_ has just one group, so the copy must fail on the count without reading a second
        // or third item.
        if (strcmp(c.what, "groups") == 0) changed->availabilityQosPolicy.requiredMatchedEndpointGroups.length = 3;
        const std::vector<uint8_t> before = image();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsServiceWriterRW_copyFromProperty(&reason, rw_.get(), nullptr, changed.get(), nullptr, nullptr,
                                                         c.enabled, nullptr),
                  0)
            << c.what;
        // A part that is too large makes the call return 0 but leaves the reason at OK, so a
        // caller has to look at the return value and not at the reason alone.
        EXPECT_EQ(reason, PRES_RETURN_OK) << c.what << ": not a refusal";
        EXPECT_EQ(image(), before) << c.what;
        // image() would miss a write into the attached buffer. The oversized data is all zeros, so
        // a partial copy would turn this 1 into 0.
        EXPECT_EQ(record_.userData[0], 1) << c.what;
    }
}

TEST_F(PsWriterVariableCopy, allocationFailureLeavesTheRecordAsItWas)
{
    // The body builds a fresh record on each run, so a failed copy leaves nothing behind for the
    // next. Its return value tells the walk whether the copy got through.
    const allocwalk::Result r = allocwalk::walk([&] {
        auto rw = zeroed<PRESPsServiceWriterRW>();
        PartStorage storage;
        PRESPsServiceWriterPropertyRW &s = rw->settings;
        storage.attach(s.userDataQosPolicy, s.propertyQosPolicy, s.requiredEndpointGroups, s.publicationName);
        const std::vector<uint8_t> before((const uint8_t *)rw.get(), (const uint8_t *)rw.get() + sizeof(*rw));
        const int32_t ok = PRESPsServiceWriterRW_copyFromProperty(nullptr, rw.get(), nullptr, property_.get(), nullptr,
                                                                  nullptr, 0, nullptr);
        if (!ok) {
            EXPECT_EQ(memcmp(before.data(), rw.get(), sizeof(*rw)), 0);
        }
        // Runs after success and failure alike: a failed copy must leave a record that can still
        // be finalized.
        PRESPsServiceWriterPropertyRW_finalize(&rw->settings);
        return ok != 0;
    });
    EXPECT_TRUE(r.completed);
    // Guards against a walk in which no allocation failed, where the memcmp above would not have
    // run.
    EXPECT_GE(r.failurePoints, 1) << "the host name";
}

// Differs from the writer fixture in the locators: the reader keeps them in a separate list whose
// memory comes from an allocator, while the writer has them inside the record.
class PsReaderVariableCopy : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        allocator_ = ORXOsapiHeap_newPluggableMemoryAllocator();
        ASSERT_NE(allocator_, nullptr);
        rw_ = zeroed<PRESPsServiceReaderRW>();
        property_ = zeroed<PRESPsReaderProperty>();
        PRESPsSrReaderProperty_initialize(property_.get());
        PRESPsServiceReaderPropertyRW &s = rw_->settings;
        record_.attach(s.userDataQosPolicy, s.propertyQosPolicy, s.requiredEndpointGroups, s.subscriptionName);
        // The list is given its allocator here and cannot take a copy without one, as the "no
        // allocator" case below shows.
        ASSERT_EQ(PRESDynamicLocatorDerivableQosPolicy_initialize(&s.unicastLocator, allocator_, 0), 1);
        given_.fill(property_->parameter.common, property_->availabilityQosPolicy);
    }
    void TearDown() override
    {
        // The record goes first, because its list was allocated through allocator_.
        PRESPsServiceReaderPropertyRW_finalize(&rw_->settings);
        VRAKPluggableMemoryAllocator_delete(allocator_);
        ModuleLogFixture::TearDown();
    }
    int32_t copyFrom(int32_t enabled, PRESReturnCode_t *reason = nullptr)
    {
        return PRESPsServiceReaderRW_copyFromProperty(reason, rw_.get(), property_.get(), nullptr, nullptr, enabled, 0,
                                                      nullptr);
    }
    std::vector<uint8_t> image() const
    {
        return std::vector<uint8_t>((const uint8_t *)rw_.get(), (const uint8_t *)rw_.get() + sizeof(*rw_));
    }

    VRAKPluggableMemoryAllocator *allocator_ = nullptr;
    std::unique_ptr<PRESPsServiceReaderRW, FreeDeleter> rw_;
    std::unique_ptr<PRESPsReaderProperty, FreeDeleter> property_;
    PartStorage record_;
    PropertyParts given_;
};

TEST_F(PsReaderVariableCopy, locatorsGoThroughTheDynamicListAndBack)
{
    ASSERT_EQ(copyFrom(0), 1) << logtest::allLogged();
    const PRESDynamicLocatorDerivableQosPolicy &l = rw_->settings.unicastLocator;
    ASSERT_EQ(l.locators.count, 2);
    const auto *locators = static_cast<const ORXNetioLocator *>(l.locators.data);
    EXPECT_STREQ(locators[0].hostname, "host.example");
    EXPECT_EQ(locators[1].port, 7411u);

    auto back = zeroed<PRESPsReaderProperty>();
    PRESPsSrReaderProperty_initialize(back.get());
    PartStorage out;
    out.attach(back->parameter.common.userDataQosPolicy, back->parameter.common.propertyQosPolicy,
               back->availabilityQosPolicy.requiredMatchedEndpointGroups, back->parameter.common.entityName);
    PRESPsServiceEndpointRO ro = {};
    ro.endpointKindMask = PRES_PS_ENDPOINT_KIND_STATEFUL;
    ASSERT_EQ(PRESPsServiceReaderRW_copyToProperty(rw_.get(), &ro, nullptr, back.get(), 0, nullptr), 1)
        << logtest::allLogged();
    DISCBuiltinEndpointParameter &b = back->parameter.common;
    const DISCBuiltinEndpointParameter &p = property_->parameter.common;
    EXPECT_EQ(b.unicastLocator.isDefault, 0);
    EXPECT_EQ(ORXNetioLocator_arrayCompare(b.unicastLocator.count, b.unicastLocator.locators, p.unicastLocator.count,
                                           p.unicastLocator.locators),
              0);
    EXPECT_EQ(PRESSequenceOctet_compare(&b.userDataQosPolicy, &p.userDataQosPolicy), 0);
    EXPECT_EQ(PRESPropertyQosPolicy_compare(&b.propertyQosPolicy, &p.propertyQosPolicy), 0);
    EXPECT_STREQ(b.entityName.name, "writer one");
    for (int i = 0; i < b.unicastLocator.count; ++i) ORXNetioLocator_finalize(&b.unicastLocator.locators[i]);
    // FreeDeleter does not reach into the content filter part, which a reader property has in
    // addition and which needs its own finalize.
    PRESContentFilterProperty_finalize(&back->parameter.contentFilterProperty);

    /* A change replaces the list; the old host names are freed (LSan). */
    property_->parameter.common.unicastLocator.count = 1;
    ASSERT_EQ(copyFrom(1), 1) << logtest::allLogged();
    EXPECT_EQ(rw_->settings.unicastLocator.locators.count, 1);
}

TEST_F(PsReaderVariableCopy, failuresLeaveTheRecordAsItWas)
{
    ASSERT_EQ(copyFrom(0), 1) << logtest::allLogged();
    char other[8] = "other";
    struct Case {
        const char *what;
        int32_t enabled;
        PRESReturnCode_t reason;
    } cases[] = {{"name", 1, PRES_RETURN_IMMUTABLE_POLICY},
                 {"representation", 1, PRES_RETURN_IMMUTABLE_POLICY},
                 {"no allocator", 0, PRES_RETURN_OK},
                 {"locator count", 1, PRES_RETURN_OK}};
    for (const Case &c : cases) {
        auto changed = zeroed<PRESPsReaderProperty>();
        memcpy(changed.get(), property_.get(), sizeof(*changed));
        VRAKPluggableMemoryAllocator *const allocator = rw_->settings.unicastLocator.locators.allocator;
        if (strcmp(c.what, "name") == 0) changed->parameter.common.entityName.name = other;
        if (strcmp(c.what, "representation") == 0) changed->parameter.common.dataRepresentationQosPolicy.length = 0;
        // This case changes the record and not the property, so it has to come before the image is
        // taken. The offered locators equal those already held, and the copy still fails without
        // an allocator.
        if (strcmp(c.what, "no allocator") == 0) rw_->settings.unicastLocator.locators.allocator = nullptr;
        if (strcmp(c.what, "locator count") == 0) changed->parameter.common.unicastLocator.count = -1;
        const std::vector<uint8_t> before = image();
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsServiceReaderRW_copyFromProperty(&reason, rw_.get(), changed.get(), nullptr, nullptr, c.enabled,
                                                         0, nullptr),
                  0)
            << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(image(), before) << c.what;
        // Put back for the next row and for the finalize in TearDown. In the other rows the saved
        // pointer is the one already there.
        rw_->settings.unicastLocator.locators.allocator = allocator;
    }
}

TEST_F(PsReaderVariableCopy, allocationFailureLeavesTheRecordAsItWas)
{
    const allocwalk::Result r = allocwalk::walk([&] {
        auto rw = zeroed<PRESPsServiceReaderRW>();
        PartStorage storage;
        PRESPsServiceReaderPropertyRW &s = rw->settings;
        storage.attach(s.userDataQosPolicy, s.propertyQosPolicy, s.requiredEndpointGroups, s.subscriptionName);
        (void)PRESDynamicLocatorDerivableQosPolicy_initialize(&s.unicastLocator, allocator_, 0);
        // Taken after attach and the list setup, as both write to the record.
        const std::vector<uint8_t> before((const uint8_t *)rw.get(), (const uint8_t *)rw.get() + sizeof(*rw));
        const int32_t ok =
            PRESPsServiceReaderRW_copyFromProperty(nullptr, rw.get(), property_.get(), nullptr, nullptr, 0, 0, nullptr);
        if (!ok) {
            EXPECT_EQ(memcmp(before.data(), rw.get(), sizeof(*rw)), 0);
        }
        PRESPsServiceReaderPropertyRW_finalize(&rw->settings);
        return ok != 0;
    });
    EXPECT_TRUE(r.completed);
    // At least two allocations must be seen to fail, against one for the writer, because the
    // reader's list is itself allocated.
    EXPECT_GE(r.failurePoints, 2) << "the vector and the host name";
}

TEST(PsEndpointSecurityCopy, attributeBitsOfTheParameter)
{
    // Bit 31 of the mask marks it as valid. The two lowest bits share output bit 0: 2 counts for a
    // writer, 1 for a reader. The bits above move down by one, so 0xC becomes 6 and 0x40 becomes
    // 0x20. With 0x30 both the key and the payload bit are set and just 0x10 comes out, not 0x18.
    struct Case {
        uint32_t mask;
        uint32_t writerBits;
        uint32_t readerBits;
    } cases[] = {
        {0x00000000u, 0x80000000u, 0x80000000u}, /* not valid: the "none" marker only */
        {0x80000002u, 0x00000001u, 0x00000000u}, /* read protection of a writer */
        {0x80000001u, 0x00000000u, 0x00000001u}, {0x8000000Cu, 0x00000006u, 0x00000006u},
        {0x80000030u, 0x00000010u, 0x00000010u}, /* key protection wins over payload */
        {0x80000010u, 0x00000008u, 0x00000008u}, {0x80000040u, 0x00000020u, 0x00000020u},
        {0x0000007Fu, 0x80000000u, 0x80000000u}, /* bits without the valid bit count for nothing */
    };
    for (const Case &c : cases) {
        // Zeroed structs without attached storage are enough here, as the shallow copy takes
        // pointers over and fills no buffers.
        auto writer = zeroed<PRESPsServiceWriterRW>();
        writer->settings.endpointSecurityAttributes.endpointMask = c.mask;
        writer->settings.endpointSecurityAttributes.pluginEndpointMask = 7;
        auto property = zeroed<PRESPsWriterProperty>();
        PRESPsServiceWriterRO ro = {};
        ASSERT_EQ(PRESPsServiceWriterRW_copyToProperty(writer.get(), &ro, nullptr, property.get(), 1, nullptr), 1);
        EXPECT_EQ(property->parameter.common.orxSecurityAttributes, c.writerBits) << std::hex << c.mask;
        // The raw masks go out as they are, even in rows where the valid bit is missing and the
        // derived bits say none.
        EXPECT_EQ(property->parameter.common.securityProtectionInfo.bitmask, c.mask);
        EXPECT_EQ(property->parameter.common.securityProtectionInfo.pluginBitmask, 7u);

        auto reader = zeroed<PRESPsServiceReaderRW>();
        reader->settings.endpointSecurityAttributes.endpointMask = c.mask;
        auto readerProperty = zeroed<PRESPsReaderProperty>();
        PRESPsServiceEndpointRO readerRO = {};
        ASSERT_EQ(
            PRESPsServiceReaderRW_copyToProperty(reader.get(), &readerRO, nullptr, readerProperty.get(), 1, nullptr),
            1);
        EXPECT_EQ(readerProperty->parameter.common.orxSecurityAttributes, c.readerBits) << std::hex << c.mask;
    }
}

} // namespace

} // namespace ps_endpoint_variable_copy_test
