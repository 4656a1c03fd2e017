/* Content filter policies built from flat properties as discovery carries
 * them: the parameter checks, the signatures against md5sum, the built-in
 * classes' handling of previous compiled data, equality and copy. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "support/LogCapture.h"
#include "support/QueryFilterStandIn.h"

namespace {

using participanttest::ParticipantFixture;
namespace qf = queryfilter_standin;

/* A flat property laid out in its own bytes. */
struct Flat {
    // Owns the storage that the pointers in property refer to, so it must not grow once the
    // constructor is done, and a copied Flat would still point into the original's bytes.
    std::vector<uint8_t> bytes;
    PRESContentFilterProperty property{};

    // The strings fill the four name and expression slots in order, and slots without a string
    // stay null. A negative announced count means the real number of parameters, so a test that
    // wants a negative count has to write it into property afterwards.
    Flat(const std::vector<std::string> &strings, const std::vector<std::string> &parameters, int32_t announced = -1)
    {
        // Offsets are kept instead of pointers because each insert may move the vector's storage;
        // pointers are formed only after the last byte is in place.
        std::vector<size_t> offsets;
        for (const std::string &s : strings) {
            offsets.push_back(bytes.size());
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
        }
        // The parameters start right after the last string's terminator. For "Big", "Numbers",
        // "VALUEFILTER" and "value > %0" the strings begin at 0, 4, 12 and 24 and the parameters
        // at 35; one parameter "10" then makes length 38 and maximum 39.
        const size_t parameterOffset = bytes.size();
        for (const std::string &s : parameters) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
        }
        const size_t length = bytes.size();
        bytes.push_back(0); /* room that is not part of the property */
        property.maximum = (int32_t)bytes.size();
        property.length = (uint32_t)length;
        property.buffer = bytes.data();
        char **slots[4] = {&property.contentFilterName, &property.relatedTopicName, &property.filterName,
                           &property.filterExpression};
        for (size_t i = 0; i < 4 && i < offsets.size(); ++i) *slots[i] = (char *)bytes.data() + offsets[i];
        property.parameters = bytes.data() + parameterOffset;
        property.parameterCount = announced >= 0 ? announced : (int32_t)parameters.size();
    }
};

// Gets the expected digest from the md5sum tool, so the signatures are checked against an
// independent implementation. If the file cannot be created or the tool prints nothing, the result
// is empty and cannot equal the 32 characters that hex returns.
std::string md5sumOf(const uint8_t *bytes, size_t length)
{
    // A writable array, because mkstemp replaces the X characters with the name it chose.
    char path[] = "/tmp/cfpolicyXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    if (length > 0 && write(fd, bytes, length) != (ssize_t)length) length = 0;
    close(fd);
    std::string command = std::string("md5sum ") + path;
    FILE *pipe = popen(command.c_str(), "r");
    char line[128] = {};
    if (pipe != nullptr) {
        if (fgets(line, sizeof(line), pipe) == nullptr) line[0] = '\0';
        pclose(pipe);
    }
    // Removed only after pclose has waited for md5sum to finish reading it.
    unlink(path);
    return std::string(line).substr(0, 32);
}

// Writes the high half of each byte first and in lower case, as md5sum prints it: 0x3F becomes
// "3f".
std::string hex(const uint8_t *digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += digits[digest[i] >> 4];
        s += digits[digest[i] & 15];
    }
    return s;
}

class ContentFilterPolicies : public ParticipantFixture {
protected:
    void SetUp() override
    {
        ParticipantFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the registrations would run on a half-built fixture.
        if (HasFatalFailure()) return;
        qf::counters() = {};
        const PRESContentFilterType t = qf::filterType();
        PRESReturnCode_t reason = 0;
        // Both names get the same functions, so a difference in behaviour between the two classes
        // can come only from the name.
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant, &reason, "VALUEFILTER", &t, 1, worker_), 1);
        ASSERT_EQ(PRESParticipant_registerContentFilterType(participant, &reason, "DDSSQL", &t, 1, worker_), 1);
    }

    // The context 7 is what the tests later expect in policy.context and pass to evaluate and
    // finalize. A test that does not care about the reason may leave it null.
    bool build(const Flat &flat, PRESContentFilteredTopicPolicy *policy, PRESReturnCode_t *reason = nullptr,
               const PRESContentFilteredTopicPolicy *previous = nullptr)
    {
        PRESReturnCode_t local = 0;
        return PRESParticipant_createContentFilteredTopicPolicy(participant, reason ? reason : &local, 7,
                                                                &flat.property, policy, previous, nullptr, nullptr,
                                                                worker_) == 1;
    }

    // Releases the compiled data through the policy's own finalize. Clearing doFilter makes a
    // second drop of the same policy do nothing.
    static void drop(PRESContentFilteredTopicPolicy &policy)
    {
        if (policy.doFilter && policy.finalize != nullptr) policy.finalize(7, policy.filterObject, policy.handle);
        policy.doFilter = 0;
    }
};

TEST_F(ContentFilterPolicies, ACompiledPolicyFiltersAndCarriesBothSignatures)
{
    Flat flat({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10"});
    PRESContentFilteredTopicPolicy policy{};
    ASSERT_TRUE(build(flat, &policy)) << logtest::allLogged();
    EXPECT_EQ(policy.doFilter, 1);
    EXPECT_EQ(policy.context, 7u);
    ASSERT_NE(policy.handle, nullptr);
    // The parameter "10" stands in for %0, so 11 passes and 10, on the boundary of a strict
    // comparison, does not.
    const int32_t eleven = 11, ten = 10;
    EXPECT_EQ(policy.evaluate(7, policy.filterObject, policy.handle, &eleven, nullptr), 1);
    EXPECT_EQ(policy.evaluate(7, policy.filterObject, policy.handle, &ten, nullptr), 0);
    // The two signatures differ only in the last parameter's terminator: here the first covers 37
    // bytes and the second all 38.
    EXPECT_EQ(hex(policy.signature), md5sumOf(flat.bytes.data(), flat.property.length - 1));
    EXPECT_EQ(hex(policy.signatureWithNul), md5sumOf(flat.bytes.data(), flat.property.length));
    EXPECT_NE(hex(policy.signature), hex(policy.signatureWithNul));
    drop(policy);
}

// Without a content-filtered topic name or an expression the call succeeds with no filter, while a
// missing related topic, a missing class name or an unregistered class makes it fail.
TEST_F(ContentFilterPolicies, MissingPartsDecideBetweenNoFilterAndFailure)
{
    struct Case {
        std::vector<std::string> strings;
        bool result;
    };
    const Case cases[] = {
        {{}, true},                                /* no content-filtered topic name */
        {{"Big"}, false},                          /* no related topic name */
        {{"Big", "Numbers"}, false},               /* no class name */
        {{"Big", "Numbers", "VALUEFILTER"}, true}, /* no expression */
        {{"Big", "Numbers", "NOSUCHCLASS", "value > %0"}, false},
    };
    for (const Case &c : cases) {
        Flat flat(c.strings, {});
        // Flat always holds at least its spare byte, so the buffer has to be cleared by hand to
        // describe an absent property.
        if (c.strings.empty()) flat.property.buffer = nullptr;
        PRESContentFilteredTopicPolicy policy{};
        // A nonzero start value shows that doFilter is reset on the failing paths as well as on
        // the successful ones.
        policy.doFilter = 5;
        PRESReturnCode_t reason = 0;
        EXPECT_EQ(build(flat, &policy, &reason), c.result) << c.strings.size();
        EXPECT_EQ(policy.doFilter, 0);
        // The reason holds an error even when the call succeeds, so callers must decide by the
        // return value.
        EXPECT_EQ(reason, PRES_RETURN_ERROR) << "never set to OK";
    }
    EXPECT_EQ(qf::counters().compiled, 0);
    PRESContentFilteredTopicPolicy policy{};
    // A null property counts as no filter, and a null reason is accepted.
    EXPECT_EQ(PRESParticipant_createContentFilteredTopicPolicy(participant, nullptr, 0, nullptr, &policy, nullptr,
                                                               nullptr, nullptr, worker_),
              1);
}

TEST_F(ContentFilterPolicies, ParametersAreCountedInsideThePropertysBytes)
{
    struct Case {
        const char *what;
        int32_t announced;
        bool unterminated;
    };
    const Case cases[] = {
        {"more announced than carried", 2, false},
        {"fewer announced than carried", 0, false},
        {"negative count", -5, false},
        {"last parameter runs past the length", 1, true},
    };
    for (const Case &c : cases) {
        Flat flat({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10"});
        flat.property.parameterCount = c.announced;
        // Cuts the terminator of "10" out of the property, 38 bytes to 37. The zero byte is still
        // there in the buffer, so only a check against length, not against maximum, notices it.
        if (c.unterminated) --flat.property.length;
        PRESContentFilteredTopicPolicy policy{};
        PRESReturnCode_t reason = 0;
        EXPECT_FALSE(build(flat, &policy, &reason)) << c.what;
        EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER) << c.what;
    }
    // The limit is 100 parameters: 101 are refused even though count and bytes agree, and exactly
    // 100 still compile.
    std::vector<std::string> many(101, "1");
    Flat tooMany({"Big", "Numbers", "VALUEFILTER", "value > %0"}, many);
    PRESContentFilteredTopicPolicy policy{};
    EXPECT_FALSE(build(tooMany, &policy));
    many.resize(100);
    Flat hundred({"Big", "Numbers", "VALUEFILTER", "value > %0"}, many);
    ASSERT_TRUE(build(hundred, &policy));
    drop(policy);
    Flat outside({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10"});
    // A readable, well-formed expression that lies outside the property's buffer; it is refused
    // for its position, not its content.
    static char elsewhere[] = "value < %0";
    outside.property.filterExpression = elsewhere;
    EXPECT_FALSE(build(outside, &policy));
    // Only the policy with a hundred parameters reached the compiler, so each refusal above
    // happened before compiling.
    EXPECT_EQ(qf::counters().compiled, 1);
}

TEST_F(ContentFilterPolicies, CompileErrorsBecomeABadParameter)
{
    Flat malformed({"Big", "Numbers", "VALUEFILTER", "value >> %0"}, {"10"});
    PRESContentFilteredTopicPolicy policy{};
    PRESReturnCode_t reason = 0;
    EXPECT_FALSE(build(malformed, &policy, &reason));
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_STREQ(PRESFailReason_toStr(reason), "PRES_RETURN_BAD_PARAMETER");
    EXPECT_TRUE(logtest::logged("content filter compile error 2"));
    Flat notANumber({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"ten"});
    EXPECT_FALSE(build(notANumber, &policy, &reason));
    EXPECT_TRUE(logtest::logged("content filter compile error 1"));
    EXPECT_EQ(policy.doFilter, 0);
}

TEST_F(ContentFilterPolicies, ABuiltinClassFinalizesThePreviousDataAfterANewCompile)
{
    Flat first({"Big", "Numbers", "DDSSQL", "value > %0"}, {"10"});
    PRESContentFilteredTopicPolicy previous{};
    ASSERT_TRUE(build(first, &previous));
    Flat second({"Big", "Numbers", "DDSSQL", "value < %0"}, {"3"});
    PRESContentFilteredTopicPolicy next{};
    // Building with a previous policy finalizes that policy's compiled data, so previous must not
    // be dropped afterwards or its data would be finalized twice.
    ASSERT_TRUE(build(second, &next, nullptr, &previous));
    EXPECT_EQ(qf::counters().finalized, 1);
    // 2 satisfies "value < 3" but not the earlier "value > 10", which shows that the new compiled
    // data is in use.
    const int32_t two = 2;
    EXPECT_EQ(next.evaluate(7, next.filterObject, next.handle, &two, nullptr), 1);
    drop(next);
    EXPECT_EQ(qf::counters().finalized, 2);
}

TEST_F(ContentFilterPolicies, EqualityAndCopy)
{
    // a and b hold equal bytes in separate storage, so equality has to compare contents, not
    // pointers. c differs in its last parameter only.
    Flat a({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10", "x"});
    Flat b({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10", "x"});
    Flat c({"Big", "Numbers", "VALUEFILTER", "value > %0"}, {"10", "y"});
    EXPECT_EQ(PRESContentFilterProperty_equals(&a.property, &b.property), 1);
    EXPECT_EQ(PRESContentFilterProperty_equals(&a.property, &c.property), 0);
    // The copy goes into the caller's buffer, so buffer and maximum must be set beforehand. Room
    // for length bytes, 40 here, is enough, and one byte less is refused.
    std::vector<uint8_t> room(a.property.length);
    PRESContentFilterProperty copy{};
    copy.buffer = room.data();
    copy.maximum = (int32_t)room.size();
    ASSERT_EQ(PRESParticipant_copyContentFilterProperty(&copy, &a.property), 1);
    EXPECT_EQ(PRESContentFilterProperty_equals(&copy, &a.property), 1);
    copy.maximum = (int32_t)room.size() - 1;
    EXPECT_EQ(PRESParticipant_copyContentFilterProperty(&copy, &a.property), 0);
    PRESContentFilteredTopicPolicy empty{};
    // Filled with ones first, so the zeros expected below must have been written by the call for
    // an empty property.
    memset(empty.signature, 0xFF, sizeof(empty.signature));
    PRESContentFilterProperty none{};
    PRESContentFilterProperty_computeSignatures(&none, &empty);
    EXPECT_EQ(hex(empty.signature), std::string(32, '0'));
}

} // namespace
