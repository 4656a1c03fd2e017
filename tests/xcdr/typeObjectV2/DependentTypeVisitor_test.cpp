/* The dependent-type visitor: the order of the reports, a callback that
 * stops the walk, an unresolved root, a TypeObject that reaches itself, and
 * a diamond of shared types whose dependencies are walked once. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SampleTypeBuilder.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2TestSupport.h"

namespace {

using namespace tov2test;
using sampletype::Builder;

// Callback state for the tests: visit receives the recorder through user and appends one string
// per report, so seen keeps the reports in order. stopAt is the zero-based index of the report
// that visit answers with 0. The default of -1 matches no index, because the size is at least 1
// once the entry has been added.
struct Recorder {
    std::vector<std::string> seen;
    int stopAt = -1;
    static uint8_t visit(const DDS_XTypes_TypeIdentifier *id, const DDS_XTypes_TypeObject *to, void *user)
    {
        Recorder *r = (Recorder *)user;
        const char *name = ORXXCdrTypeObjectV2_getTypeName(to);
        // A report that yields no type name, such as one for a sequence or for an unresolved hash,
        // is recorded by the discriminator byte of its identifier, which gives strings like "0x80"
        // or "0xf2".
        r->seen.push_back(name != nullptr ? std::string(name) : "0x" + hexOf(&id->_d, 1));
        return (int)r->seen.size() - 1 == r->stopAt ? 0 : 1;
    }
};

class DependentTypeVisitor : public ProgramsFixture {
protected:
    /* struct S { long l; sequence<T> ts; }; struct T { short s; }; */
    void SetUp() override
    {
        ProgramsFixture::SetUp();
        ORXCdrTypeCode *t =
            b_.structType("T", 0, ORX_CDR_EXTENSIBILITY_FINAL, {b_.member("s", Builder::prim(ORX_CDR_TK_SHORT), 0)});
        ORXCdrTypeCode *s =
            b_.structType("S", 0, ORX_CDR_EXTENSIBILITY_FINAL,
                          {b_.member("l", Builder::prim(ORX_CDR_TK_LONG), 0), b_.member("ts", b_.sequence(t), 0)});
        // Creation keeps the root S in holder_->complete and files its dependency T in
        // completeLibrary. The walk also has to look up S, hence the extra filing below; it passes
        // a duplicate, so that holder and library do not share one TypeObject.
        holder_ = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(s, nullptr);
        ASSERT_NE(holder_, nullptr);
        /* The root in the library too, so that the lookup finds it. */
        ASSERT_TRUE(ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(
            holder_->completeLibrary, DDS_XTypes_TypeObject_dup(holder_->complete.typeObject),
            &holder_->complete.typeIdentifier, 0, nullptr));
    }
    void TearDown() override
    {
        // The holder goes before the base fixture is torn down, the reverse of the order in SetUp.
        ORXXCdrTypeObjectV2_delete(holder_);
        ProgramsFixture::TearDown();
    }
    Builder b_;
    ORXXCdrTypeObjectV2 *holder_ = nullptr;
};

TEST_F(DependentTypeVisitor, TypeBeforeItsDependenciesCollectionAfterItsElement)
{
    Recorder r;
    ASSERT_TRUE(ORXXCdrTypeIdentifier_dependentTypeVisitor(&holder_->complete.typeIdentifier,
                                                           ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject,
                                                           holder_->completeLibrary, Recorder::visit, &r));
    // Member l is a primitive and gives no report. Member ts leads to T first and then to the
    // sequence itself, which has no name and shows up as "0x80".
    EXPECT_EQ(r.seen, (std::vector<std::string>{"S", "T", "0x80"}));

    Recorder deps;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_dependentTypeVisitor(
        &holder_->complete.typeIdentifier, holder_->complete.typeObject,
        ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject, holder_->completeLibrary, Recorder::visit, &deps));
    // This entry point starts from the TypeObject of S and reports its dependencies, so the list
    // is the one above without the root.
    EXPECT_EQ(deps.seen, (std::vector<std::string>{"T", "0x80"}));
}

TEST_F(DependentTypeVisitor, CallbackAnsweringFalseStopsTheWalk)
{
    Recorder r;
    // The report with index 0 is the root S. Answering 0 there must end the walk before T, so one
    // entry is recorded and the call returns false.
    r.stopAt = 0;
    EXPECT_FALSE(ORXXCdrTypeIdentifier_dependentTypeVisitor(&holder_->complete.typeIdentifier,
                                                            ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject,
                                                            holder_->completeLibrary, Recorder::visit, &r));
    EXPECT_EQ(r.seen.size(), 1u);
}

TEST_F(DependentTypeVisitor, UnresolvedRootIsReportedWithoutTypeObject)
{
    Recorder r;
    // No TypeObject is filed under this hash, so the lookup finds nothing. That does not fail the
    // walk: the identifier is still reported, and the recorder falls back to its discriminator.
    DDS_XTypes_TypeIdentifier unknown = hashIdentifier(DDS_XTypes_EK_COMPLETE, 0x77);
    ASSERT_TRUE(ORXXCdrTypeIdentifier_dependentTypeVisitor(&unknown, ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject,
                                                           holder_->completeLibrary, Recorder::visit, &r));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"0xf2"}));
}

/* ---- Hostile graphs ---------------------------------------------------------------------- */

struct Table {
    // Identifiers paired with the TypeObjects that the table owns. The rows refer to one another
    // by identifier and not by pointer, so the destructor can delete them in any order even when
    // the graph has a cycle.
    std::vector<std::pair<DDS_XTypes_TypeIdentifier, DDS_XTypes_TypeObject *>> rows;
    static DDS_XTypes_TypeObject *lookup(const DDS_XTypes_TypeIdentifier *id, void *context)
    {
        // Linear scan in which the first equal identifier wins. The pointer returned still belongs
        // to the table, and nullptr means unresolved.
        for (auto &e : ((Table *)context)->rows) {
            if (DDS_XTypes_TypeIdentifier_equals(&e.first, id)) return e.second;
        }
        return nullptr;
    }
    ~Table()
    {
        for (auto &e : rows) DDS_XTypes_TypeObject_delete(e.second);
    }
};

// Counts reports and answers 1 to each, so a walk that ends early was ended by the visitor and not
// by this callback.
struct Counter {
    uint64_t calls = 0;
    static uint8_t visit(const DDS_XTypes_TypeIdentifier *, const DDS_XTypes_TypeObject *, void *user)
    {
        ++((Counter *)user)->calls;
        return 1;
    }
};

/* struct whose members all refer to next (count references). */
DDS_XTypes_TypeObject *referrer(const char *name, const DDS_XTypes_TypeIdentifier &next, int count)
{
    // The struct starts with the two members a and b, so count may be 1 or 2; the length set below
    // cuts off b when count is 1.
    DDS_XTypes_TypeObject *to = newStructObject(true, name, {"a", "b"});
    DDS_XTypes_CompleteStructMemberSeq &ms = to->_u.complete._u.struct_type.member_seq;
    DDS_XTypes_CompleteStructMemberSeq_set_length(&ms, count);
    for (int i = 0; i < count; ++i) {
        DDS_XTypes_TypeIdentifier_copy(&DDS_XTypes_CompleteStructMemberSeq_get_reference(&ms, i)->common.member_type_id,
                                       &next);
    }
    return to;
}

TEST_F(DependentTypeVisitor, DiamondThirtyDeepReportsEachReachButWalksEachTypeOnce)
{
    Table table;
    DDS_XTypes_TypeObject *leaf = newStructObject(true, "L30", {"v"});
    DDS_XTypes_TypeIdentifier next = hashIdentifier(0, 0);
    // An identifier is the hash of the TypeObject's content, and a parent's content includes the
    // identifier of its child. The graph is therefore built from the leaf upwards, and next ends
    // as the identifier of L0.
    identifierOf(&next, leaf);
    table.rows.push_back({next, leaf});
    for (int i = 29; i >= 0; --i) {
        DDS_XTypes_TypeObject *to = referrer(("L" + std::to_string(i)).c_str(), next, 2);
        DDS_XTypes_TypeIdentifier id = hashIdentifier(0, 0);
        identifierOf(&id, to);
        table.rows.push_back({id, to});
        next = id;
    }
    Counter c;
    ASSERT_TRUE(ORXXCdrTypeIdentifier_dependentTypeVisitor(&next, Table::lookup, &table, Counter::visit, &c));
    /* The root once, then two reports per level: linear, not 2^31. */
    EXPECT_EQ(c.calls, 1u + 2u * 30u);
}

TEST_F(DependentTypeVisitor, TypeObjectThatReachesItselfFailsTheWalk)
{
    Table table;
    // Two types that contain each other's hash cannot be built by hashing, so both identifiers are
    // made up and the table maps them to A and B.
    const DDS_XTypes_TypeIdentifier a = hashIdentifier(DDS_XTypes_EK_COMPLETE, 0xA0);
    const DDS_XTypes_TypeIdentifier b = hashIdentifier(DDS_XTypes_EK_COMPLETE, 0xB0);
    table.rows.push_back({a, referrer("A", b, 1)});
    table.rows.push_back({b, referrer("B", a, 1)});
    Counter c;
    EXPECT_FALSE(ORXXCdrTypeIdentifier_dependentTypeVisitor(&a, Table::lookup, &table, Counter::visit, &c));
    // A, B and at most A once more may be reported before the cycle is noticed.
    EXPECT_LE(c.calls, 3u);
    // The message shows that the cycle check ended the walk and not some other failure.
    EXPECT_TRUE(logtest::logged("TypeObject that reaches itself"));
}

} // namespace
