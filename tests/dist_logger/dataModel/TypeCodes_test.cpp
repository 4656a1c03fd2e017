/* The TypeCodes of the distributed logger's types, one row per type: name,
 * kind and extensibility, nested flag, and each member as "id name type"
 * with its key flag; then what every member carries whatever its row says
 * (the required flag off keys, the defaults and ranges of its kind), and
 * the enumerators of each enumeration. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>

#include <string>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "xcdr/typeCode/TypeCode.h"

namespace {

// No value for final types, as no row has one. A type that turned final would still fail its row,
// because the check masks the final flag too and expects it clear.
enum class Ext { APPENDABLE, MUTABLE };

// The getter is held rather than its result, so that the test can call it twice and compare the
// two pointers.
struct Row {
    ORXCdrTypeCode *(*typeCode)();
    const char *name;
    Ext ext;
    bool nested;
    /* "id name type[ key]; ..." */
    const char *members;
};

// Spells a type by recursing through its content type: an array of five pairs becomes the pair's
// name followed by "[5]", and a bounded sequence becomes "sequence<name,5>". The low byte of kind
// selects the case because the extensibility flags share that word. Structures, unions and
// enumerations fall to the default and give their name, and a type without one gives "?" instead
// of building a string from null.
std::string describe(const ORXCdrTypeCode *t)
{
    switch (t->kind & 0xFFu) {
    case ORX_CDR_TK_LONG: return "long";
    case ORX_CDR_TK_LONGLONG: return "longlong";
    case ORX_CDR_TK_STRING: return "string<" + std::to_string(t->length) + ">";
    case ORX_CDR_TK_ARRAY: return describe(t->contentType) + "[" + std::to_string(t->length) + "]";
    case ORX_CDR_TK_SEQUENCE: return "sequence<" + describe(t->contentType) + "," + std::to_string(t->length) + ">";
    default: return t->name != nullptr ? t->name : "?";
    }
}

// Joins the members in declaration order, as in "0 rtps_host_id long key; 1 rtps_app_id long key".
// The result is compared as one text, so a changed id, name, bound, order or key flag fails the
// row.
std::string membersOf(const ORXCdrTypeCode *tc)
{
    std::string s;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        if (!s.empty()) s += "; ";
        s += std::to_string(m.id) + " " + m.name + " " + describe(m.type);
        if ((m.flags & ORX_CDR_MEMBER_FLAG_KEY) != 0) s += " key";
    }
    return s;
}

// The texts must match membersOf to the character, "; " separators included. Command is the union
// here: its branch ids start at 1, while the members of the structures start at 0.
const Row kRows[] = {
    {ORX_DL_HostAndAppId_get_typecode, "ORX::DL::HostAndAppId", Ext::APPENDABLE, true,
     "0 rtps_host_id long key; 1 rtps_app_id long key"},
    {ORX_DL_LogMessage_get_typecode, "ORX::DL::LogMessage", Ext::MUTABLE, false,
     "0 hostAndAppId ORX::DL::HostAndAppId key; 1 level long key; 2 category string<512>; "
     "3 message string<4096>; 4 messageId longlong"},
    {ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity_get_typecode, "ORX::DL::ADMIN::ORXLoggerCategoryAndVerbosity",
     Ext::APPENDABLE, true,
     "0 category ORX::DL::ADMIN::ORXLoggerCategory; 1 verbosity ORX::DL::ADMIN::ORXLoggerVerbosity"},
    {ORX_DL_ADMIN_State_get_typecode, "ORX::DL::ADMIN::State", Ext::MUTABLE, false,
     "0 hostAndAppId ORX::DL::HostAndAppId key; 1 administrationDomainId long; 2 state ORX::DL::ADMIN::StateKind; "
     "3 applicationKind string<256>; 4 filterLevel long; "
     "5 orxLoggerVerbosities ORX::DL::ADMIN::ORXLoggerCategoryAndVerbosity[5]; "
     "6 orxLoggerPrintFormat ORX::DL::ADMIN::ORXLoggerPrintFormat"},
    {ORX_DL_ADMIN_Command_get_typecode, "ORX::DL::ADMIN::Command", Ext::MUTABLE, true,
     "1 filterLevel long; 2 categoryAndVerbosity sequence<ORX::DL::ADMIN::ORXLoggerCategoryAndVerbosity,5>; "
     "3 printFormat ORX::DL::ADMIN::ORXLoggerPrintFormat"},
    {ORX_DL_ADMIN_CommandRequest_get_typecode, "ORX::DL::ADMIN::CommandRequest", Ext::MUTABLE, false,
     "0 targetHostAndAppId ORX::DL::HostAndAppId; 1 originatorHostAndAppId ORX::DL::HostAndAppId; "
     "2 invocation long; 3 command ORX::DL::ADMIN::Command"},
    {ORX_DL_ADMIN_CommandResponse_get_typecode, "ORX::DL::ADMIN::CommandResponse", Ext::MUTABLE, false,
     "0 hostAndAppId ORX::DL::HostAndAppId key; 1 originatorHostAndAppId ORX::DL::HostAndAppId; "
     "2 invocation long; 3 commandResult ORX::DL::ADMIN::CommandResult; 4 message string<2048>"},
};

/* The annotations a member carries by its kind: long and longlong their
 * full range with default 0, a string the empty default, an enumeration
 * its first enumerator. */
void checkMemberAnnotations(const ORXCdrTypeCodeMember &m)
{
    const ORXXCdrTypeCodeAnnotations &a = m.annotations;
    // The kind decides which field of the value union is read, so each case looks just at the
    // field that belongs to its kind.
    switch (m.type->kind & 0xFFu) {
    case ORX_CDR_TK_LONG:
        EXPECT_EQ(a.defaultValue.value.longValue, 0);
        EXPECT_EQ(a.minValue.value.longValue, INT32_MIN);
        EXPECT_EQ(a.maxValue.value.longValue, INT32_MAX);
        break;
    case ORX_CDR_TK_LONGLONG:
        EXPECT_EQ(a.defaultValue.value.longlongValue, 0);
        EXPECT_EQ(a.minValue.value.longlongValue, INT64_MIN);
        EXPECT_EQ(a.maxValue.value.longlongValue, INT64_MAX);
        break;
    case ORX_CDR_TK_STRING:
        /* The empty text, held as no text. */
        EXPECT_EQ(a.defaultValue.kind, ORX_CDR_TK_STRING);
        // The null test comes first, so the first character is read only when there is a text.
        EXPECT_TRUE(a.defaultValue.value.stringValue == nullptr || a.defaultValue.value.stringValue[0] == '\0');
        break;
    case ORX_CDR_TK_ENUM:
        EXPECT_EQ(a.defaultValue.kind, ORX_CDR_TK_ENUM);
        // Zero is the ordinal of the first enumerator in each enumeration listed in this file.
        EXPECT_EQ(a.defaultValue.value.enumValue, 0);
        break;
    // Structures, arrays and sequences have no default or range checked here.
    default: break;
    }
}

TEST(DistLoggerTypeCodes, EveryTypeAsItsRowSays)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        const ORXCdrTypeCode *tc = row.typeCode();
        ASSERT_NE(tc, nullptr);
        EXPECT_STREQ(tc->name, row.name);
        // Appendable has no flag of its own: it is the absence of both, hence the 0 expected for
        // it on the next line.
        const uint32_t ext = tc->kind & (ORX_CDR_TYPE_FLAG_MUTABLE | ORX_CDR_TYPE_FLAG_FINAL);
        EXPECT_EQ(ext, row.ext == Ext::MUTABLE ? ORX_CDR_TYPE_FLAG_MUTABLE : 0u);
        EXPECT_EQ(tc->annotations.isNested, row.nested ? 1u : 0u);
        EXPECT_EQ(tc->annotations.isAutoidHash, 0u);
        EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
        EXPECT_EQ(membersOf(tc), row.members);
        EXPECT_NE(tc->sampleAccessInfo, nullptr);
        EXPECT_NE(tc->typePluginInfo, nullptr);
        /* Completed once: the same record every time. */
        EXPECT_EQ(row.typeCode(), tc);
        // Needed for the flag check below, since a union's branches are neither keys nor required.
        // In LogMessage, level is a key and so not required, while category is not a key and must
        // be required; in Command, filterLevel must be neither.
        const bool isUnion = (tc->kind & 0xFFu) == ORX_CDR_TK_UNION;
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const ORXCdrTypeCodeMember &m = tc->members[i];
            SCOPED_TRACE(m.name);
            const bool key = (m.flags & ORX_CDR_MEMBER_FLAG_KEY) != 0;
            /* Branches carry no flag; struct members are keys or required. */
            EXPECT_EQ((m.flags & ORX_CDR_MEMBER_FLAG_REQUIRED) != 0, !isUnion && !key);
            checkMemberAnnotations(m);
        }
    }
}

TEST(DistLoggerTypeCodes, CommandSwitchesOnCommandKindWithoutDefault)
{
    const ORXCdrTypeCode *tc = ORX_DL_ADMIN_Command_get_typecode();
    // A union's contentType holds the type of its discriminator.
    ASSERT_NE(tc->contentType, nullptr);
    EXPECT_STREQ(tc->contentType->name, "ORX::DL::ADMIN::CommandKind");
    // An index of -1 means that no branch is the default.
    EXPECT_EQ(tc->defaultIndex, -1);
    ASSERT_EQ(tc->memberCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tc->members[i].labelCount, 1u);
        // Labels follow the ordinals of CommandKind and run one behind the member ids: filterLevel
        // has id 1 and label 0, printFormat id 3 and label 2.
        EXPECT_EQ(tc->members[i].label, (int32_t)i);
    }
}

// An enumeration is reached through a type that uses it, so the row names that container and the
// test searches it.
struct EnumRow {
    ORXCdrTypeCode *(*container)();
    const char *name;
    const char *enumerators;
};

// Depth-first search by type name, returning the first match or null. It looks at the type itself,
// then its content type (array element, sequence element or discriminator), then its member types.
// From State, ORXLoggerVerbosity is found at depth 3: the array member, its element record, then
// that record's second member. CommandKind is at depth 1, as the content type of Command.
const ORXCdrTypeCode *findType(const ORXCdrTypeCode *tc, const std::string &name, int depth = 0)
{
    // The depth limit ends the recursion, and the null test lets callers pass a contentType that
    // is not set.
    if (tc == nullptr || depth > 4) return nullptr;
    if (tc->name != nullptr && name == tc->name) return tc;
    if (const ORXCdrTypeCode *c = findType(tc->contentType, name, depth + 1)) return c;
    // An enumeration's members are enumerators, described by name and ordinal, so their type is
    // not followed.
    for (uint32_t i = 0; (tc->kind & 0xFFu) != ORX_CDR_TK_ENUM && i < tc->memberCount; ++i) {
        if (const ORXCdrTypeCode *m = findType(tc->members[i].type, name, depth + 1)) return m;
    }
    return nullptr;
}

// Lists the enumerators in stored order with their ordinals, as in "ORX_DL_STATE_INITIALIZING=0,
// ORX_DL_STATE_OPERATIONAL=1", so both a reordering and a renumbering show.
std::string enumeratorsOf(const ORXCdrTypeCode *tc)
{
    std::string s;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        if (!s.empty()) s += ", ";
        s += std::string(tc->members[i].name) + "=" + std::to_string(tc->members[i].ordinal);
    }
    return s;
}

TEST(DistLoggerTypeCodes, EnumerationsAreAppendableWithTheirEnumerators)
{
    const EnumRow rows[] = {
        {ORX_DL_ADMIN_State_get_typecode, "ORX::DL::ADMIN::ORXLoggerVerbosity",
         "ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_SILENT=0, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_ERROR=1, "
         "ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING=2, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL=3, "
         "ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE=4, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL=5"},
        {ORX_DL_ADMIN_State_get_typecode, "ORX::DL::ADMIN::ORXLoggerCategory",
         "ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_PLATFORM=0, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_COMMUNICATION=1, "
         "ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_DATABASE=2, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_ENTITIES=3, "
         "ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_API=4"},
        {ORX_DL_ADMIN_State_get_typecode, "ORX::DL::ADMIN::ORXLoggerPrintFormat",
         "ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT=0, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED=1, "
         "ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE=2, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED=3, "
         "ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG=4, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL=5, "
         "ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL=6"},
        {ORX_DL_ADMIN_State_get_typecode, "ORX::DL::ADMIN::StateKind",
         "ORX_DL_STATE_INITIALIZING=0, ORX_DL_STATE_OPERATIONAL=1, ORX_DL_STATE_NONOPERATIONAL=2, "
         "ORX_DL_STATE_SHUTTING_DOWN=3"},
        {ORX_DL_ADMIN_Command_get_typecode, "ORX::DL::ADMIN::CommandKind",
         "ORX_DL_SET_LOG_LEVEL=0, ORX_DL_SET_ORX_LOGGER_LEVEL=1, ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT=2"},
        {ORX_DL_ADMIN_CommandResponse_get_typecode, "ORX::DL::ADMIN::CommandResult",
         "ORX_DL_COMMAND_RESULT_OK=0, ORX_DL_COMMAND_RESULT_NOT_SUPPORTED=1, ORX_DL_COMMAND_RESULT_ERROR=2"},
    };
    for (const EnumRow &row : rows) {
        SCOPED_TRACE(row.name);
        const ORXCdrTypeCode *tc = findType(row.container(), row.name);
        // Stops the test when the container no longer leads to the enumeration, as the lines below
        // dereference tc.
        ASSERT_NE(tc, nullptr);
        EXPECT_EQ(tc->kind & 0xFFu, ORX_CDR_TK_ENUM);
        // Neither flag set means appendable, as for the structures.
        EXPECT_EQ(tc->kind & (ORX_CDR_TYPE_FLAG_MUTABLE | ORX_CDR_TYPE_FLAG_FINAL), 0u);
        EXPECT_EQ(enumeratorsOf(tc), row.enumerators);
    }
}

} // namespace
