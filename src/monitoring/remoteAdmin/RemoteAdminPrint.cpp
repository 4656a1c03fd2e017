/* print_data of every remote-administration type and RPC header
 * (RemoteAdminPlugins.h): one walker over the engine's description of a
 * type, printing each member with the CDR type printers. A sequence of
 * records hands each element to the element type's exported print_data,
 * found by the element's description in the table of every type below
 * (printing is cold: a linear look-up). */
#include <string.h>

#include "cdr/print/CdrPrint.h"
#include "log/common/Log.h"
#include "monitoring/remoteAdmin/RemoteAdminPlugins.h"
#include "monitoring/remoteAdmin/RemoteAdmin_impl.h"
#include "osapi/utility/Math.h"

namespace zeph::monitoring::detail {
namespace {

using zeph::xcdr::detail::MemberInfo;
using zeph::xcdr::detail::MemberKind;
using zeph::xcdr::detail::Shape;
using zeph::xcdr::detail::TypeInfo;

struct PrintEntry {
    const TypeInfo &(*type)();
    ORXCdrTypePrintFunction print;
};

#define DDS_REMOTE_ADMIN_PRINT_ENTRY(SHAPE, T) {&T##_typeInfo, ORX_CDR_PRINT_FUNCTION(&T##PluginSupport_print_data)},
const PrintEntry kPrinters[] = {DDS_Monitoring_REMOTE_ADMIN_OWN_TYPES(DDS_REMOTE_ADMIN_PRINT_ENTRY)};

/* The element printer of the logging setting, whose print_data prints
 * nothing: a logging group shows the lines of its array alone. */
int32_t printNothing(const void *, const char *, uint32_t) noexcept { return 1; }

/* The exported print_data of a type; for a type outside the table (the
 * logging setting) one that prints nothing. */
ORXCdrTypePrintFunction printerOf(const TypeInfo &type) noexcept
{
    for (const PrintEntry &e : kPrinters) {
        if (&e.type() == &type) return e.print;
    }
    return &printNothing;
}

/* The printer of a primitive by its TypeCode. */
ORXCdrTypePrintFunction primitivePrinter(const ORXCdrTypeCode *tc) noexcept
{
    switch (ORXXCdrTypeCode_kindOf(tc)) {
    case ORX_CDR_TK_OCTET: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printOctet);
    case ORX_CDR_TK_UINT8: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printUInt8);
    case ORX_CDR_TK_ULONG: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printUnsignedLong);
    case ORX_CDR_TK_LONGLONG: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printLongLong);
    case ORX_CDR_TK_ULONGLONG: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printUnsignedLongLong);
    default: return ORX_CDR_PRINT_FUNCTION(&ORXCdrType_printLong);
    }
}

/* A sequence's elements: the contiguous printer over its buffer, else the
 * pointer printer over the discontiguous one. */
void printSequence(const MemberInfo &m, const void *field, const char *name, uint32_t depth) noexcept
{
    struct Shape_ {
        void *contiguous;
        void **discontiguous;
        void *token1;
        void *token2;
        uint32_t maximum;
        uint32_t length;
    };
    /* Every typed sequence record starts with these fields (xcdr/typeObject/Sequence.h). */
    const Shape_ *seq = static_cast<const Shape_ *>(field);
    if (m.kind == MemberKind::StringSequence) {
        if (seq->contiguous != nullptr) {
            ORXCdrType_printStringArray((const void *const *)seq->contiguous, seq->length, name, depth, 0);
        } else {
            ORXCdrType_printStringPointerArray((const void *const *const *)seq->discontiguous, seq->length, name, depth,
                                               0);
        }
        return;
    }
    uint32_t elementSize = 0;
    ORXCdrTypePrintFunction printer = nullptr;
    if (m.kind == MemberKind::PrimitiveSequence) {
        elementSize = ORXXCdrTypeCode_kindOf(m.primitive) == ORX_CDR_TK_ULONG ? 4u : 1u;
        printer = primitivePrinter(m.primitive);
    } else {
        elementSize = m.nested().size;
        printer = printerOf(m.nested());
    }
    if (seq->contiguous != nullptr) {
        ORXCdrType_printArray(seq->contiguous, seq->length, elementSize, printer, name, depth);
    } else {
        ORXCdrType_printPointerArray((const void *const *)seq->discontiguous, seq->length, printer, name, depth);
    }
}

void printMember(const MemberInfo &m, const void *field, const char *name, uint32_t depth) noexcept;

/* A member whose type is an alias of one member kind: a sequence alias is
 * printed by its own print_data (a heading and its elements); any other
 * alias as its one member under this member's name. */
void printAliasMember(const TypeInfo &alias, const void *field, const char *name, uint32_t depth) noexcept
{
    const MemberInfo &inner = alias.members[0];
    switch (inner.kind) {
    case MemberKind::Sequence:
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence: printerOf(alias)(field, name, depth); return;
    default: printMember(inner, field, name, depth); return;
    }
}

void printMember(const MemberInfo &m, const void *field, const char *name, uint32_t depth) noexcept
{
    switch (m.kind) {
    case MemberKind::Plain:
    case MemberKind::Dummy: primitivePrinter(m.primitive)(field, name, depth); return;
    case MemberKind::String:
    case MemberKind::UnboundedString:
    case MemberKind::OptionalString: ORXCdrType_printString(*(char *const *)field, name, depth); return;
    case MemberKind::Array:
        ORXCdrType_printArray(field, m.bound, m.size / m.bound, primitivePrinter(m.primitive), name, depth);
        return;
    case MemberKind::Sequence:
    case MemberKind::PrimitiveSequence:
    case MemberKind::StringSequence: printSequence(m, field, name, depth); return;
    case MemberKind::Inline:
    case MemberKind::Enum:
        if (m.nested().shape == Shape::MemberAlias) {
            printAliasMember(m.nested(), field, name, depth);
        } else {
            printerOf(m.nested())(field, name, depth);
        }
        return;
    default: return;
    }
}

/* The union's branch that the discriminator selects, or null. */
const MemberInfo *selectedBranch(const TypeInfo &type, int32_t d) noexcept
{
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        const MemberInfo &m = type.members[i];
        for (uint32_t l = 0; l < m.labelCount; ++l) {
            if (m.labels[l] == d) return &m;
        }
    }
    return nullptr;
}

void printMembers(const TypeInfo &type, const void *sample, uint32_t indent) noexcept
{
    const char *base = static_cast<const char *>(sample);
    const uint32_t depth = ORXOsapiUtility_uInt32PlusN(indent, 1);
    if (type.shape == Shape::Union) {
        const int32_t d = *reinterpret_cast<const int32_t *>(base + type.discriminatorOffset);
        ORXCdrType_printLong(&d, "_d", depth);
        const MemberInfo *branch = selectedBranch(type, d);
        if (branch != nullptr) {
            char name[ORX_CDR_PRINT_ELEMENT_NAME_SIZE];
            ORXLog_snprintf(name, sizeof(name), "_u.%s", branch->name);
            printMember(*branch, base + branch->offset, name, depth);
        }
        return;
    }
    if (type.shape == Shape::MemberAlias) {
        printMember(type.members[0], base, "", depth);
        return;
    }
    for (uint32_t i = 0; i < type.memberCount; ++i) {
        printMember(type.members[i], base + type.members[i].offset, type.members[i].name, depth);
    }
}

void printData(const TypeInfo &type, const void *sample, const char *description, uint32_t indent) noexcept
{
    if (type.shape == Shape::Enum) {
        if (description != nullptr) {
            ORXCdrType_printIndent(indent);
            ORXLog_plainText("%s:\n", description);
        }
        if (sample == nullptr) {
            ORXCdrType_printIndent(ORXOsapiUtility_uInt32PlusN(indent, 1));
            ORXLog_plainText("NULL\n");
            return;
        }
        ORXCdrType_printEnum(static_cast<const int32_t *>(sample), type.cName, ORXOsapiUtility_uInt32PlusN(indent, 1));
        return;
    }
    ORXCdrType_printIndent(indent);
    if (description != nullptr) {
        ORXLog_plainText("%s:\n", description);
    } else {
        ORXLog_plainText("\n");
    }
    if (sample == nullptr) {
        ORXLog_plainText("NULL\n");
        return;
    }
    printMembers(type, sample, indent);
}

} // namespace
} // namespace zeph::monitoring::detail

#define DDS_REMOTE_ADMIN_DEFINE_PRINT(SHAPE, T)                                                                        \
    void T##PluginSupport_print_data(const T *sample, const char *description, uint32_t indent) noexcept               \
    {                                                                                                                  \
        zeph::monitoring::detail::printData(T##_typeInfo(), sample, description, indent);                              \
    }
DDS_Monitoring_REMOTE_ADMIN_OWN_TYPES(DDS_REMOTE_ADMIN_DEFINE_PRINT)
