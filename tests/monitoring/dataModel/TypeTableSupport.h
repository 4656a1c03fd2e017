/* The TypeCode tables of the monitoring types: one row per type (kind,
 * extensibility, member names in order, member types with their bounds,
 * which members are serialized or optional, and how member ids are
 * given), the checks every row goes through (ids recomputed from the MD5
 * rule, flags, default and range annotations), and the tables of every
 * group, which the checks that span all listed types consult. */
#ifndef tests_monitoring_dataModel_TypeTableSupport_h
#define tests_monitoring_dataModel_TypeTableSupport_h

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "monitoring/dataModel/CoreTypesTestSupport.h"
#include "osapi/hash/Hash.h"
#include "xcdr/interpreter/Interpreter.h"

namespace typetables {

enum class Ext { NONE, FINAL, APPENDABLE, MUTABLE };
enum class Ids { NONE, HASHED, NUMBERED };

/* members: "type name; type name noser; type name opt; ...", types in the
 * notation of describe() below; aliases give their aliased type alone,
 * enumerations their enumerators as "NAME=value, ...". */
struct Row {
    const char *name;
    Ext ext;
    Ids ids;
    const char *members;
};

/* A type block whose further settings differ from 2 and 0. */
struct TypeSettings {
    const char *type;
    uint32_t kind;
    uint8_t flag;
};

/* The rows of one group of types and its type blocks with other settings. */
struct Table {
    const Row *rows;
    size_t rowCount;
    const TypeSettings *settings;
    size_t settingsCount;
};
/* Each defined by the test file of its group. */
const Table &coreTable();
const Table &qosPolicyTableA();
const Table &qosPolicyTableB();
const Table &qosAggregateTable();
const Table &observableEntityTable();
const Table &eventTable();
const Table &periodicTable();
inline std::vector<const Table *> allTables()
{
    return {&coreTable(),  &qosPolicyTableA(), &qosPolicyTableB(), &qosAggregateTable(), &observableEntityTable(),
            &eventTable(), &periodicTable()};
}


inline uint32_t hashedId(const char *name)
{
    ORXOsapiMD5State md5;
    uint8_t d[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5State_start(&md5);
    ORXOsapiMD5State_update(&md5, name, (uint32_t)strlen(name));
    ORXOsapiMD5State_finish(&md5, d);
    return ((uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16 | (uint32_t)d[3] << 24) & 0x0FFFFFFFu;
}

inline std::string describe(const ORXCdrTypeCode *tc)
{
    switch (ORXXCdrTypeCode_kindOf(tc)) {
    case ORX_CDR_TK_BOOLEAN: return "boolean";
    case ORX_CDR_TK_UINT8: return "uint8";
    case ORX_CDR_TK_OCTET: return "octet";
    case ORX_CDR_TK_SHORT: return "short";
    case ORX_CDR_TK_USHORT: return "ushort";
    case ORX_CDR_TK_LONG: return "long";
    case ORX_CDR_TK_ULONG: return "ulong";
    case ORX_CDR_TK_LONGLONG: return "longlong";
    case ORX_CDR_TK_ULONGLONG: return "ulonglong";
    case ORX_CDR_TK_FLOAT: return "float";
    case ORX_CDR_TK_STRING:
        return tc->length == ORX_XCDR_UNBOUNDED_SIZE_DEFAULT ? "string" : "string<" + std::to_string(tc->length) + ">";
    case ORX_CDR_TK_SEQUENCE:
        return "sequence<" + describe(tc->contentType) +
               (tc->length == ORX_XCDR_UNBOUNDED_SIZE_DEFAULT ? std::string() : "," + std::to_string(tc->length)) + ">";
    case ORX_CDR_TK_ARRAY: return describe(tc->contentType) + "[" + std::to_string(tc->length) + "]";
    default: return tc->name != nullptr ? std::string(tc->name).substr(strlen("DDS::Monitoring::")) : "?";
    }
}

inline std::string membersOf(const ORXCdrTypeCode *tc)
{
    std::string out;
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    if (kind == ORX_CDR_TK_ALIAS) return describe(tc->contentType) + (tc->isPointer ? "*" : "");
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        if (!out.empty()) out += kind == ORX_CDR_TK_ENUM ? ", " : "; ";
        if (kind == ORX_CDR_TK_ENUM) {
            out += std::string(m.name) + "=" + std::to_string(m.ordinal);
            continue;
        }
        if (kind == ORX_CDR_TK_UNION) out += std::to_string(m.label) + ": ";
        out += describe(m.type) + " " + m.name + (m.annotations.memberSetting == 0 ? " noser" : "") +
               (kind == ORX_CDR_TK_STRUCT && m.flags == 0 ? " opt" : "");
    }
    return out;
}

inline Ext extOf(const ORXCdrTypeCode *tc)
{
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    if (kind != ORX_CDR_TK_STRUCT && kind != ORX_CDR_TK_UNION) return Ext::NONE;
    return coretypes::isFinal(tc) ? Ext::FINAL : coretypes::isMutable(tc) ? Ext::MUTABLE : Ext::APPENDABLE;
}

inline std::string fullName(const char *name) { return std::string("DDS::Monitoring::") + name; }

/* The default and range annotations of a block, as "kind default [min,
 * max]"; empty when it carries none. */
inline std::string rangeOf(const ORXXCdrTypeCodeAnnotations &a)
{
    const ORXXCdrAnnotationParameterValue *values[] = {&a.defaultValue, &a.minValue, &a.maxValue};
    std::ostringstream out;
    for (const ORXXCdrAnnotationParameterValue *v : values) {
        if (v->kind == ORX_CDR_TK_NULL) continue;
        if (v != &a.defaultValue) out << (v == &a.minValue ? " [" : ", ");
        switch (v->kind) {
        case ORX_CDR_TK_LONG: out << v->value.longValue; break;
        case ORX_CDR_TK_ULONG: out << v->value.ulongValue; break;
        case ORX_CDR_TK_SHORT: out << v->value.shortValue; break;
        case ORX_CDR_TK_USHORT: out << v->value.ushortValue; break;
        case ORX_CDR_TK_LONGLONG: out << v->value.longlongValue; break;
        case ORX_CDR_TK_ULONGLONG: out << v->value.ulonglongValue; break;
        case ORX_CDR_TK_UINT8: out << (unsigned)v->value.uint8Value; break;
        case ORX_CDR_TK_FLOAT: out << v->value.floatValue; break;
        case ORX_CDR_TK_BOOLEAN: out << (v->value.booleanValue ? "true" : "false"); break;
        case ORX_CDR_TK_ENUM: out << "enum " << v->value.enumValue; break;
        case ORX_CDR_TK_STRING:
            out << '"' << (v->value.stringValue != nullptr ? v->value.stringValue : "") << '"';
            break;
        default: out << "kind " << v->kind; break;
        }
        if (v == &a.maxValue) out << "]";
    }
    return out.str();
}

/* What a member or alias of the kind carries: default 0 (false, the first
 * enumerator, the empty string) and the full range of the kind. */
inline std::string expectedRange(ORXCdrTCKind kind)
{
    switch (kind) {
    case ORX_CDR_TK_LONG: return "0 [-2147483648, 2147483647]";
    case ORX_CDR_TK_ULONG: return "0 [0, 4294967295]";
    case ORX_CDR_TK_SHORT: return "0 [-32768, 32767]";
    case ORX_CDR_TK_USHORT: return "0 [0, 65535]";
    case ORX_CDR_TK_LONGLONG: return "0 [-9223372036854775808, 9223372036854775807]";
    case ORX_CDR_TK_ULONGLONG: return "0 [0, 18446744073709551615]";
    case ORX_CDR_TK_UINT8: return "0 [0, 255]";
    case ORX_CDR_TK_FLOAT: return "0 [-3.40282e+38, 3.40282e+38]";
    case ORX_CDR_TK_BOOLEAN: return "false";
    case ORX_CDR_TK_ENUM: return "enum 0";
    case ORX_CDR_TK_STRING: return "\"\"";
    default: return "";
    }
}

/* The kind whose annotations a member of type tc carries: aliases of
 * primitives and strings carry those of the aliased kind. */
inline ORXCdrTCKind annotatedKind(const ORXCdrTypeCode *tc)
{
    while (ORXXCdrTypeCode_kindOf(tc) == ORX_CDR_TK_ALIAS && !tc->isPointer) tc = tc->contentType;
    return ORXXCdrTypeCode_kindOf(tc);
}

inline std::string settingsOf(const ORXXCdrTypeCodeAnnotations &a)
{
    const char *unit = ORXXCdrTypeCodeAnnotations_getUnit(&a);
    return std::string(unit != nullptr ? unit : "-") + " " + std::to_string(a.auxKind) + "/" +
           std::to_string(a.auxFlag1);
}

/* The types registered as topic types: their TypeCodes are not nested. */
inline bool isTopicType(const char *name)
{
    return strcmp(name, "LoggingSetting") == 0 || strcmp(name, "Logging") == 0 || strcmp(name, "Event") == 0 ||
           strcmp(name, "Periodic") == 0;
}

/* A row against the type's TypeCode: extensibility, members, ids, flags
 * (required unless optional, never a key) and annotations. */
inline void checkRow(const Row &row)
{
    SCOPED_TRACE(row.name);
    const coretypes::CoreType *type = coretypes::coreTypeNamed(fullName(row.name).c_str());
    ASSERT_NE(type, nullptr);
    const ORXCdrTypeCode *tc = type->typeCode();
    EXPECT_EQ(tc, type->typeCode()) << "one TypeCode record per type";
    EXPECT_EQ(extOf(tc), row.ext);
    EXPECT_EQ(membersOf(tc), row.members);
    EXPECT_EQ(tc->annotations.allowedRepresentationMask, 5u);
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    if (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION) {
        EXPECT_EQ(tc->annotations.isNested, isTopicType(row.name) ? 0u : 1u);
    }
    if (kind == ORX_CDR_TK_ALIAS) {
        EXPECT_EQ(rangeOf(tc->annotations), tc->isPointer ? "" : expectedRange(annotatedKind(tc->contentType)));
    }
    if (kind == ORX_CDR_TK_ENUM) {
        /* The first enumerator, which need not be 0. */
        EXPECT_EQ(rangeOf(tc->annotations), "enum " + std::to_string(tc->members[0].ordinal));
    }
    if (kind != ORX_CDR_TK_STRUCT) return;
    EXPECT_EQ(tc->annotations.isAutoidHash, row.ids == Ids::HASHED ? 1u : 0u);
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        EXPECT_EQ(m.id, row.ids == Ids::HASHED ? hashedId(m.name) : i) << m.name;
        /* Not a key; required, serialized or not, unless optional (flag
         * byte 0, which membersOf shows as "opt"). */
        EXPECT_TRUE(m.flags == ORX_CDR_MEMBER_FLAG_REQUIRED || m.flags == 0) << m.name;
        /* Optional members carry no default, but the range of their kind;
         * the others the default and range of their kind. */
        const std::string full = m.isPointer ? "" : expectedRange(annotatedKind(m.type));
        const std::string expected = m.flags != 0                           ? full
                                     : full.find(" [") == std::string::npos ? ""
                                                                            : full.substr(full.find(" ["));
        EXPECT_EQ(rangeOf(m.annotations), expected) << m.name;
    }
}

inline const Row *rowNamed(const std::string &name)
{
    for (const Table *t : allTables()) {
        for (size_t i = 0; i < t->rowCount; ++i) {
            if (name == t->rows[i].name) return &t->rows[i];
        }
    }
    return nullptr;
}

/* "- kind/flag" of a type block: its row in any table, else the initial
 * settings. */
inline std::string expectedTypeSettings(const std::string &name)
{
    for (const Table *t : allTables()) {
        for (size_t i = 0; i < t->settingsCount; ++i) {
            const TypeSettings &row = t->settings[i];
            if (name == row.type) return "- " + std::to_string(row.kind) + "/" + std::to_string(row.flag);
        }
    }
    return "- 2/0";
}

} // namespace typetables

#endif /* tests_monitoring_dataModel_TypeTableSupport_h */
