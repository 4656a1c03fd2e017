/* The TypeObject dump: every field of a COMPLETE or MINIMAL TypeObject, one
 * a line, indented by nesting, rendered through an XML save context into a
 * caller's buffer (or only measured).
 *
 * Levels: a line at level L starts with 4 x (1 + L) blanks (the context's
 * own level 1 plus L). A structure printed under a heading at level L has
 * its fields at L + 1. The printers never stop early: a null structure
 * prints "NULL", a malformed hash discriminator sets the context's error
 * flag, and the rendering fails at the end. Nesting follows the records,
 * whose element identifiers are bounded by what the interpreter accepted;
 * the walk through them is nonetheless cut at a fixed depth. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "osapi/memory/Heap.h"
#include "xcdr/typeObjectV2/TypeObjectV2_impl.h"
#include "xml/Infrastructure.h"

using namespace zeph::xcdr::detail;

namespace {

/* Element identifiers nest; a dump deeper than this marks an error. */
const int kMaxPrintDepth = 200;

struct Printer {
    ORXXMLSaveContext *ctx;
};

void text(Printer &p, const char *format, ...) noexcept ORX_PRINTF_LIKE(2, 3);
void text(Printer &p, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    ORXXMLSaveContext_freeform_v(p.ctx, format, args);
    va_end(args);
}

void blanks(Printer &p, int level) noexcept { ORXXCdrTypeObjectV2Print_saveIndent(p.ctx, level); }

void heading(Printer &p, int level, const char *label) noexcept
{
    blanks(p, level);
    text(p, "%s:\n", label);
}

void nullLine(Printer &p) noexcept { text(p, "NULL\n"); }

/* "label: <value>\n" with the value's own format. */
#define FIELD(P, LEVEL, LABEL, FMT, VALUE)                                                                             \
    do {                                                                                                               \
        blanks(P, LEVEL);                                                                                              \
        text(P, "%s: " FMT "\n", LABEL, VALUE);                                                                        \
    } while (0)

void stringField(Printer &p, int level, const char *label, const char *value) noexcept
{
    blanks(p, level);
    text(p, "%s: %s\n", label, value != nullptr ? value : "NULL");
}

void bytesUnder(Printer &p, int level, const char *label, const uint8_t *bytes, int count) noexcept
{
    heading(p, level, label);
    if (bytes == nullptr) {
        nullLine(p);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (i == 0) {
            blanks(p, level + 1);
        } else {
            blanks(p, 0);
        }
        text(p, i + 1 < count ? " 0x%.2x " : " 0x%.2x\n", bytes[i]);
    }
}

void nameHash(Printer &p, int level, const char *label, const uint8_t *hash) noexcept
{
    bytesUnder(p, level, label, hash, DDS_XTypes_NAME_HASH_LENGTH);
}

/* ---- Identifiers ------------------------------------------------------------------- */

void identifier(Printer &p, int level, const char *label, const DDS_XTypes_TypeIdentifier *id) noexcept;

void collectionHeader(Printer &p, int level, const DDS_XTypes_PlainCollectionHeader &h) noexcept
{
    heading(p, level, "header");
    FIELD(p, level + 1, "equiv_kind", "0x%.2x", h.equiv_kind);
    FIELD(p, level + 1, "element_flags", "%hu", h.element_flags);
}

void identifierBody(Printer &p, int level, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    const int in = level + 1;
    switch (id->_d) {
    case DDS_XTypes_TI_STRING8_SMALL:
    case DDS_XTypes_TI_STRING16_SMALL:
        heading(p, level, "_u.string_sdefn");
        FIELD(p, in, "bound", "0x%.2x", id->_u.string_sdefn.bound);
        return;
    case DDS_XTypes_TI_STRING8_LARGE:
    case DDS_XTypes_TI_STRING16_LARGE:
        heading(p, level, "_u.string_ldefn");
        FIELD(p, in, "bound", "%u", id->_u.string_ldefn.bound);
        return;
    case DDS_XTypes_TI_FIXED_POINT:
        heading(p, level, "_u.fixed_point_defn");
        FIELD(p, in, "total_digits", "0x%.2x", id->_u.fixed_point_defn.total_digits);
        FIELD(p, in, "fraction_digits", "0x%.2x", id->_u.fixed_point_defn.fraction_digits);
        FIELD(p, in, "base", "0x%.2x", id->_u.fixed_point_defn.base);
        return;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        heading(p, level, "_u.seq_sdefn");
        collectionHeader(p, in, id->_u.seq_sdefn.header);
        FIELD(p, in, "bound", "0x%.2x", id->_u.seq_sdefn.bound);
        identifier(p, in, "element_identifier", id->_u.seq_sdefn.element_identifier);
        return;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        heading(p, level, "_u.seq_ldefn");
        collectionHeader(p, in, id->_u.seq_ldefn.header);
        FIELD(p, in, "bound", "%u", id->_u.seq_ldefn.bound);
        identifier(p, in, "element_identifier", id->_u.seq_ldefn.element_identifier);
        return;
    case DDS_XTypes_TI_PLAIN_ARRAY_SMALL: {
        heading(p, level, "_u.array_sdefn");
        collectionHeader(p, in, id->_u.array_sdefn.header);
        ORXXCdrOctetSeq *b = (ORXXCdrOctetSeq *)&id->_u.array_sdefn.array_bound_seq;
        for (int32_t i = 0, n = ORXXCdrOctetSeq_get_length(b); i < n; ++i) {
            blanks(p, in);
            text(p, " 0x%.2x\n", *ORXXCdrOctetSeq_get_reference(b, i));
        }
        identifier(p, in, "element_identifier", id->_u.array_sdefn.element_identifier);
        return;
    }
    case DDS_XTypes_TI_PLAIN_ARRAY_LARGE: {
        heading(p, level, "_u.array_ldefn");
        collectionHeader(p, in, id->_u.array_ldefn.header);
        ORXXCdrUnsignedLongSeq *b = (ORXXCdrUnsignedLongSeq *)&id->_u.array_ldefn.array_bound_seq;
        for (int32_t i = 0, n = ORXXCdrUnsignedLongSeq_get_length(b); i < n; ++i) {
            blanks(p, in);
            text(p, " %u\n", *ORXXCdrUnsignedLongSeq_get_reference(b, i));
        }
        identifier(p, in, "element_identifier", id->_u.array_ldefn.element_identifier);
        return;
    }
    case DDS_XTypes_TI_PLAIN_MAP_SMALL:
        heading(p, level, "_u.map_sdefn");
        collectionHeader(p, in, id->_u.map_sdefn.header);
        FIELD(p, in, "bound", "0x%.2x", id->_u.map_sdefn.bound);
        identifier(p, in, "element_identifier", id->_u.map_sdefn.element_identifier);
        FIELD(p, in, "key_flags", "%hu", id->_u.map_sdefn.key_flags);
        identifier(p, in, "key_identifier", id->_u.map_sdefn.key_identifier);
        return;
    case DDS_XTypes_TI_PLAIN_MAP_LARGE:
        heading(p, level, "_u.map_ldefn");
        collectionHeader(p, in, id->_u.map_ldefn.header);
        FIELD(p, in, "bound", "%u", id->_u.map_ldefn.bound);
        identifier(p, in, "element_identifier", id->_u.map_ldefn.element_identifier);
        FIELD(p, in, "key_flags", "%hu", id->_u.map_ldefn.key_flags);
        identifier(p, in, "key_identifier", id->_u.map_ldefn.key_identifier);
        return;
    case DDS_XTypes_TI_STRONGLY_CONNECTED_COMPONENT: {
        const DDS_XTypes_StronglyConnectedComponentId &c = id->_u.sc_component_id;
        heading(p, level, "_u.sc_component_id");
        heading(p, in, "scc_hashid");
        FIELD(p, in + 1, "_d", "0x%.2x", c.scc_hashid._d);
        if (isHashIdentifier(c.scc_hashid._d)) {
            bytesUnder(p, in + 1, "_u.hash", c.scc_hashid._u.hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
        } else {
            p.ctx->error = 1;
        }
        FIELD(p, in, "scc_length", "%d", c.scc_length);
        FIELD(p, in, "scc_index", "%d", c.scc_index);
        return;
    }
    case DDS_XTypes_EK_MINIMAL:
    case DDS_XTypes_EK_COMPLETE:
        bytesUnder(p, level, "_u.equivalence_hash", id->_u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
        return;
    default:
        heading(p, level, "_u.extended_defn");
        FIELD(p, in, "dummy", "%d", id->_u.extended_defn.dummy);
        return;
    }
}

void identifier(Printer &p, int level, const char *label, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    heading(p, level, label);
    if (id == nullptr) {
        nullLine(p);
        return;
    }
    if (level > kMaxPrintDepth) {
        p.ctx->error = 1;
        return;
    }
    FIELD(p, level + 1, "_d", "0x%.2x", id->_d);
    identifierBody(p, level + 1, id);
}

/* ---- Annotations ---------------------------------------------------------------------- */

void parameterValue(Printer &p, int level, const char *label, const DDS_XTypes_AnnotationParameterValue *v) noexcept
{
    heading(p, level, label);
    if (v == nullptr) {
        nullLine(p);
        return;
    }
    const int in = level + 1;
    FIELD(p, in, "_d", "0x%.2x", v->_d);
    switch (v->_d) {
    case 0x01: stringField(p, in, "_u.boolean_value", v->_u.boolean_value == 1 ? "True" : "False"); break;
    case 0x02: FIELD(p, in, "_u.byte_value", "0x%.2x", v->_u.byte_value); break;
    case 0x03: FIELD(p, in, "_u.int16_value", "%hd", v->_u.int16_value); break;
    case 0x04: FIELD(p, in, "_u.int32_value", "%d", v->_u.int32_value); break;
    case 0x05: FIELD(p, in, "_u.int64_value", "%lld", (long long)v->_u.int64_value); break;
    case 0x06: FIELD(p, in, "_u.uint16_value", "%hu", v->_u.uint16_value); break;
    case 0x07: FIELD(p, in, "_u.uint32_value", "%u", v->_u.uint32_value); break;
    case 0x08: FIELD(p, in, "_u.uint64_value", "%llu", (unsigned long long)v->_u.uint64_value); break;
    case 0x09: FIELD(p, in, "_u.float32_value", "%.9g", (double)v->_u.float32_value); break;
    case 0x0A: FIELD(p, in, "_u.float64_value", "%.17g", v->_u.float64_value); break;
    case 0x0B:
        blanks(p, in);
        text(p, "_u.float128_value: <");
        for (uint8_t b : v->_u.float128_value.bytes) {
            text(p, "%.2x", b);
        }
        text(p, ">\n");
        break;
    case 0x0C: FIELD(p, in, "_u.int8_value", "%hhd", v->_u.int8_value); break;
    case 0x0D: FIELD(p, in, "_u.uint8_value", "%hhu", v->_u.uint8_value); break;
    case 0x10: FIELD(p, in, "_u.char_value", "'%c'", v->_u.char_value); break;
    case 0x11: FIELD(p, in, "_u.wchar_value", "0x%.4x", v->_u.wchar_value); break;
    case 0x20: stringField(p, in, "_u.string8_value", v->_u.string8_value); break;
    case 0x21:
        blanks(p, in);
        text(p, "_u.string16_value: ");
        for (const uint16_t *w = v->_u.string16_value; w != nullptr && *w != 0; ++w) {
            text(p, "0x%.4x", *w);
        }
        text(p, "\n");
        break;
    case 0x40: FIELD(p, in, "_u.enumerated_value", "%d", v->_u.enumerated_value); break;
    default: heading(p, in, "_u.extended_value"); break;
    }
}

/* A labelled sequence: absent "label: NULL", empty nothing, else each
 * element as a heading with that label. */
template <class Seq, class T>
void labelledSequence(Printer &p, int level, const char *label, Seq *seq, int32_t (*length)(Seq *),
                      T *(*at)(Seq *, int32_t), void (*element)(Printer &, int, const T *)) noexcept
{
    if (seq == nullptr) {
        blanks(p, level);
        text(p, "%s: NULL\n", label);
        return;
    }
    for (int32_t i = 0, n = length(seq); i < n; ++i) {
        heading(p, level, label);
        element(p, level + 1, at(seq, i));
    }
}

/* An unlabelled sequence: each element a line of blanks, its fields one
 * level deeper. */
template <class Seq, class T>
void plainSequence(Printer &p, int level, Seq *seq, int32_t (*length)(Seq *), T *(*at)(Seq *, int32_t),
                   void (*element)(Printer &, int, const T *)) noexcept
{
    for (int32_t i = 0, n = length(seq); i < n; ++i) {
        blanks(p, level);
        text(p, "\n");
        const T *e = at(seq, i);
        if (e == nullptr) {
            nullLine(p);
        } else {
            element(p, level + 1, e);
        }
    }
}

template <class T>
void under(Printer &p, int level, const char *label, const T *x, void (*fields)(Printer &, int, const T *)) noexcept
{
    heading(p, level, label);
    if (x == nullptr) {
        nullLine(p);
    } else {
        fields(p, level + 1, x);
    }
}

void verbatimFields(Printer &p, int level, const DDS_XTypes_AppliedVerbatimAnnotation *v) noexcept
{
    stringField(p, level, "placement", v->placement);
    stringField(p, level, "language", v->language);
    stringField(p, level, "text", v->text);
}

void docFields(Printer &p, int level, const DDS_XTypes_AppliedDocAnnotation *d) noexcept
{
    stringField(p, level, "format", d->format);
    stringField(p, level, "text", d->text);
}

void verbatimSeq(Printer &p, int level, DDS_XTypes_AppliedVerbatimAnnotationSeq *seq) noexcept
{
    labelledSequence(p, level, "verbatim_seq", seq, DDS_XTypes_AppliedVerbatimAnnotationSeq_get_length,
                     DDS_XTypes_AppliedVerbatimAnnotationSeq_get_reference, verbatimFields);
}

void docSeq(Printer &p, int level, DDS_XTypes_AppliedDocAnnotationSeq *seq) noexcept
{
    labelledSequence(p, level, "doc_seq", seq, DDS_XTypes_AppliedDocAnnotationSeq_get_length,
                     DDS_XTypes_AppliedDocAnnotationSeq_get_reference, docFields);
}

void parameterFields(Printer &p, int level, const DDS_XTypes_AppliedAnnotationParameter *a) noexcept
{
    nameHash(p, level, "paramname_hash", a->paramname_hash);
    parameterValue(p, level, "value", &a->value);
}

void appliedAnnotationFields(Printer &p, int level, const DDS_XTypes_AppliedAnnotation *a) noexcept
{
    identifier(p, level, "annotation_typeid", &a->annotation_typeid);
    if (a->param_seq == nullptr) {
        blanks(p, level);
        text(p, "param_seq: NULL\n");
        return;
    }
    plainSequence(p, level, a->param_seq, DDS_XTypes_AppliedAnnotationParameterSeq_get_length,
                  DDS_XTypes_AppliedAnnotationParameterSeq_get_reference, parameterFields);
}

void annCustom(Printer &p, int level, DDS_XTypes_AppliedAnnotationSeq *seq) noexcept
{
    if (seq == nullptr) {
        blanks(p, level);
        text(p, "ann_custom: NULL\n");
        return;
    }
    plainSequence(p, level, seq, DDS_XTypes_AppliedAnnotationSeq_get_length,
                  DDS_XTypes_AppliedAnnotationSeq_get_reference, appliedAnnotationFields);
}

void memberAnnotationsComplete(Printer &p, int level, const DDS_XTypes_AppliedBuiltinMemberAnnotations *a) noexcept
{
    stringField(p, level, "unit", a->unit);
    parameterValue(p, level, "min", a->min);
    parameterValue(p, level, "max", a->max);
    stringField(p, level, "hash_id", a->hash_id);
    parameterValue(p, level, "default_value", a->default_value);
    verbatimSeq(p, level, a->verbatim_seq);
    docSeq(p, level, a->doc_seq);
}

void memberAnnotationsMinimal(Printer &p, int level,
                              const DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations *a) noexcept
{
    stringField(p, level, "unit", a->unit);
    parameterValue(p, level, "min", a->min);
    parameterValue(p, level, "max", a->max);
}

void typeAnnotations(Printer &p, int level, const DDS_XTypes_AppliedBuiltinTypeAnnotations *a) noexcept
{
    under(p, level, "verbatim", a->verbatim, verbatimFields);
    verbatimSeq(p, level, a->verbatim_seq);
    docSeq(p, level, a->doc_seq);
}

void discriminatorAnnotationsComplete(Printer &p, int level,
                                      const DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations *a) noexcept
{
    under(p, level, "verbatim", a->verbatim, verbatimFields);
    parameterValue(p, level, "min", a->min);
    parameterValue(p, level, "max", a->max);
    parameterValue(p, level, "default_value", a->default_value);
    verbatimSeq(p, level, a->verbatim_seq);
    docSeq(p, level, a->doc_seq);
}

void discriminatorAnnotationsMinimal(Printer &p, int level,
                                     const DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations *a) noexcept
{
    parameterValue(p, level, "min", a->min);
    parameterValue(p, level, "max", a->max);
}

/* ---- Details and common parts --------------------------------------------------------- */

void typeDetail(Printer &p, int level, const DDS_XTypes_CompleteTypeDetail *d) noexcept
{
    under(p, level, "ann_builtin", d->ann_builtin, typeAnnotations);
    annCustom(p, level, d->ann_custom);
    stringField(p, level, "type_name", d->type_name);
}

void memberDetail(Printer &p, int level, const DDS_XTypes_CompleteMemberDetail *d) noexcept
{
    stringField(p, level, "name", d->name);
    under(p, level, "ann_builtin", d->ann_builtin, memberAnnotationsComplete);
    annCustom(p, level, d->ann_custom);
}

void structMemberCommon(Printer &p, int level, const DDS_XTypes_CommonStructMember *c) noexcept
{
    FIELD(p, level, "member_id", "%u", c->member_id);
    FIELD(p, level, "member_flags", "%hu", c->member_flags);
    identifier(p, level, "member_type_id", &c->member_type_id);
}

void unionMemberCommon(Printer &p, int level, const DDS_XTypes_CommonUnionMember *c) noexcept
{
    FIELD(p, level, "member_id", "%u", c->member_id);
    FIELD(p, level, "member_flags", "%hu", c->member_flags);
    identifier(p, level, "type_id", &c->type_id);
    ORXXCdrLongSeq *labels = (ORXXCdrLongSeq *)&c->label_seq;
    for (int32_t i = 0, n = ORXXCdrLongSeq_get_length(labels); i < n; ++i) {
        blanks(p, level);
        text(p, " %d\n", *ORXXCdrLongSeq_get_reference(labels, i));
    }
}

void union64MemberCommon(Printer &p, int level, const DDS_XTypes_CommonUnion64Member *c) noexcept
{
    FIELD(p, level, "member_id", "%u", c->member_id);
    FIELD(p, level, "member_flags", "%hu", c->member_flags);
    identifier(p, level, "type_id", &c->type_id);
    ORXXCdrLongLongSeq *labels = (ORXXCdrLongLongSeq *)&c->label_seq;
    for (int32_t i = 0, n = ORXXCdrLongLongSeq_get_length(labels); i < n; ++i) {
        blanks(p, level);
        text(p, " %lld\n", (long long)*ORXXCdrLongLongSeq_get_reference(labels, i));
    }
}

void discriminatorCommon(Printer &p, int level, const DDS_XTypes_CommonDiscriminatorMember *c) noexcept
{
    FIELD(p, level, "member_flags", "%hu", c->member_flags);
    identifier(p, level, "type_id", &c->type_id);
}

void collectionElementCommon(Printer &p, int level, const DDS_XTypes_CommonCollectionElement *c) noexcept
{
    FIELD(p, level, "element_flags", "%hu", c->element_flags);
    identifier(p, level, "type", &c->type);
}

void elementDetail(Printer &p, int level, const DDS_XTypes_CompleteElementDetail *d) noexcept
{
    under(p, level, "ann_builtin", d->ann_builtin, memberAnnotationsComplete);
    annCustom(p, level, d->ann_custom);
}

void completeElement(Printer &p, int level, const DDS_XTypes_CompleteCollectionElement *e) noexcept
{
    under(p, level, "common", &e->common, collectionElementCommon);
    under(p, level, "detail", &e->detail, elementDetail);
}

void minimalElement(Printer &p, int level, const DDS_XTypes_MinimalCollectionElement *e) noexcept
{
    under(p, level, "common", &e->common, collectionElementCommon);
}

void collectionHeaderCommon(Printer &p, int level, const DDS_XTypes_CommonCollectionHeader *h) noexcept
{
    FIELD(p, level, "bound", "%u", h->bound);
}

void completeCollectionHeader(Printer &p, int level, const DDS_XTypes_CompleteCollectionHeader *h) noexcept
{
    under(p, level, "common", &h->common, collectionHeaderCommon);
    under(p, level, "detail", h->detail, typeDetail);
}

void minimalCollectionHeader(Printer &p, int level, const DDS_XTypes_MinimalCollectionHeader *h) noexcept
{
    under(p, level, "common", &h->common, collectionHeaderCommon);
}

void arrayHeaderCommon(Printer &p, int level, const DDS_XTypes_CommonArrayHeader *h) noexcept
{
    ORXXCdrUnsignedLongSeq *b = (ORXXCdrUnsignedLongSeq *)&h->bound_seq;
    for (int32_t i = 0, n = ORXXCdrUnsignedLongSeq_get_length(b); i < n; ++i) {
        blanks(p, level);
        text(p, " %u\n", *ORXXCdrUnsignedLongSeq_get_reference(b, i));
    }
}

void enumHeaderCommon(Printer &p, int level, const DDS_XTypes_CommonEnumeratedHeader *h) noexcept
{
    FIELD(p, level, "bit_bound", "%hu", h->bit_bound);
}

void completeEnumHeader(Printer &p, int level, const DDS_XTypes_CompleteEnumeratedHeader *h) noexcept
{
    under(p, level, "common", &h->common, enumHeaderCommon);
    under(p, level, "detail", &h->detail, typeDetail);
}

void minimalEnumHeader(Printer &p, int level, const DDS_XTypes_MinimalEnumeratedHeader *h) noexcept
{
    under(p, level, "common", &h->common, enumHeaderCommon);
}

void literalCommon(Printer &p, int level, const DDS_XTypes_CommonEnumeratedLiteral *c) noexcept
{
    FIELD(p, level, "value", "%d", c->value);
    FIELD(p, level, "flags", "%hu", c->flags);
}

void bitflagCommon(Printer &p, int level, const DDS_XTypes_CommonBitflag *c) noexcept
{
    FIELD(p, level, "position", "%hu", c->position);
    FIELD(p, level, "flags", "%hu", c->flags);
}

void bitfieldCommon(Printer &p, int level, const DDS_XTypes_CommonBitfield *c) noexcept
{
    FIELD(p, level, "position", "%hu", c->position);
    FIELD(p, level, "flags", "%hu", c->flags);
    FIELD(p, level, "bitcount", "0x%.2x", c->bitcount);
    FIELD(p, level, "holder_type", "0x%.2x", c->holder_type);
}

void minimalDetail(Printer &p, int level, const DDS_XTypes_MinimalMemberDetail *d) noexcept
{
    nameHash(p, level, "name_hash", d->name_hash);
}

/* Elements of the member sequences. */
template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void completeMember(Printer &p, int level, const M *m) noexcept
{
    under(p, level, "common", &m->common, Common);
    under(p, level, "detail", &m->detail, memberDetail);
}

template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void minimalMemberWithAnnotations(Printer &p, int level, const M *m) noexcept
{
    under(p, level, "common", &m->common, Common);
    under(p, level, "detail", &m->detail, minimalDetail);
    under(p, level, "ann_builtin", m->ann_builtin, memberAnnotationsMinimal);
}

template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void minimalMember(Printer &p, int level, const M *m) noexcept
{
    under(p, level, "common", &m->common, Common);
    under(p, level, "detail", &m->detail, minimalDetail);
}

void annotationParameterComplete(Printer &p, int level, const DDS_XTypes_CompleteAnnotationParameter *a) noexcept
{
    heading(p, level, "common");
    FIELD(p, level + 1, "member_flags", "%hu", a->common.member_flags);
    identifier(p, level + 1, "member_type_id", &a->common.member_type_id);
    stringField(p, level, "name", a->name);
    parameterValue(p, level, "default_value", &a->default_value);
}

void annotationParameterMinimal(Printer &p, int level, const DDS_XTypes_MinimalAnnotationParameter *a) noexcept
{
    heading(p, level, "common");
    FIELD(p, level + 1, "member_flags", "%hu", a->common.member_flags);
    identifier(p, level + 1, "member_type_id", &a->common.member_type_id);
    nameHash(p, level, "name_hash", a->name_hash);
    parameterValue(p, level, "default_value", &a->default_value);
}

void minimalBitfield(Printer &p, int level, const DDS_XTypes_MinimalBitfield *b) noexcept
{
    under(p, level, "common", &b->common, bitfieldCommon);
    nameHash(p, level, "name_hash", b->name_hash);
}

#define SEQ_OPS(SEQ) SEQ##_get_length, SEQ##_get_reference

/* ---- Type descriptions -------------------------------------------------------------------- */

template <class U, class MemberSeq, class Member, class DiscAnn>
void unionType(Printer &p, int level, const U &u, MemberSeq *members, int32_t (*length)(MemberSeq *),
               Member *(*at)(MemberSeq *, int32_t), void (*member)(Printer &, int, const Member *),
               void (*discAnn)(Printer &, int, const DiscAnn *), const DiscAnn *ann) noexcept
{
    constexpr bool complete = std::is_same_v<decltype(u.header.detail), DDS_XTypes_CompleteTypeDetail>;
    FIELD(p, level, "union_flags", "%hu", u.union_flags);
    heading(p, level, "header");
    if constexpr (complete) {
        under(p, level + 1, "detail", &u.header.detail, typeDetail);
    } else {
        heading(p, level + 1, "detail");
    }
    heading(p, level, "discriminator");
    under(p, level + 1, "common", &u.discriminator.common, discriminatorCommon);
    under(p, level + 1, "ann_builtin", ann, discAnn);
    if constexpr (complete) {
        annCustom(p, level + 1, u.discriminator.ann_custom);
    }
    plainSequence(p, level, members, length, at, member);
}

void completeTypeObject(Printer &p, int level, const DDS_XTypes_CompleteTypeObject &c) noexcept
{
    heading(p, level, "_u.complete");
    const int in = level + 1;
    FIELD(p, in, "_d", "0x%.2x", c._d);
    const int f = in + 1;
    switch (c._d) {
    case DDS_XTypes_TK_ALIAS: {
        const DDS_XTypes_CompleteAliasType &a = c._u.alias_type;
        heading(p, in, "_u.alias_type");
        FIELD(p, f, "alias_flags", "%hu", a.alias_flags);
        heading(p, f, "header");
        under(p, f + 1, "detail", &a.header.detail, typeDetail);
        heading(p, f, "body");
        heading(p, f + 1, "common");
        FIELD(p, f + 2, "related_flags", "%hu", a.body.common.related_flags);
        identifier(p, f + 2, "related_type", &a.body.common.related_type);
        under(p, f + 1, "ann_builtin", a.body.ann_builtin, memberAnnotationsComplete);
        annCustom(p, f + 1, a.body.ann_custom);
        return;
    }
    case DDS_XTypes_TK_ENUM: {
        const DDS_XTypes_CompleteEnumeratedType &e = c._u.enumerated_type;
        heading(p, in, "_u.enumerated_type");
        FIELD(p, f, "enum_flags", "%hu", e.enum_flags);
        under(p, f, "header", &e.header, completeEnumHeader);
        plainSequence(p, f, (DDS_XTypes_CompleteEnumeratedLiteralSeq *)&e.literal_seq,
                      SEQ_OPS(DDS_XTypes_CompleteEnumeratedLiteralSeq),
                      completeMember<DDS_XTypes_CompleteEnumeratedLiteral, literalCommon>);
        return;
    }
    case DDS_XTypes_TK_BITMASK: {
        const DDS_XTypes_CompleteBitmaskType &b = c._u.bitmask_type;
        heading(p, in, "_u.bitmask_type");
        FIELD(p, f, "bitmask_flags", "%hu", b.bitmask_flags);
        under(p, f, "header", &b.header, completeEnumHeader);
        plainSequence(p, f, (DDS_XTypes_CompleteBitflagSeq *)&b.flag_seq, SEQ_OPS(DDS_XTypes_CompleteBitflagSeq),
                      completeMember<DDS_XTypes_CompleteBitflag, bitflagCommon>);
        return;
    }
    case DDS_XTypes_TK_ANNOTATION: {
        const DDS_XTypes_CompleteAnnotationType &a = c._u.annotation_type;
        heading(p, in, "_u.annotation_type");
        FIELD(p, f, "annotation_flag", "%hu", a.annotation_flag);
        heading(p, f, "header");
        stringField(p, f + 1, "annotation_name", a.header.annotation_name);
        plainSequence(p, f, (DDS_XTypes_CompleteAnnotationParameterSeq *)&a.member_seq,
                      SEQ_OPS(DDS_XTypes_CompleteAnnotationParameterSeq), annotationParameterComplete);
        return;
    }
    case DDS_XTypes_TK_STRUCTURE: {
        const DDS_XTypes_CompleteStructType &s = c._u.struct_type;
        heading(p, in, "_u.struct_type");
        FIELD(p, f, "struct_flags", "%hu", s.struct_flags);
        heading(p, f, "header");
        identifier(p, f + 1, "base_type", &s.header.base_type);
        under(p, f + 1, "detail", &s.header.detail, typeDetail);
        plainSequence(p, f, (DDS_XTypes_CompleteStructMemberSeq *)&s.member_seq,
                      SEQ_OPS(DDS_XTypes_CompleteStructMemberSeq),
                      completeMember<DDS_XTypes_CompleteStructMember, structMemberCommon>);
        return;
    }
    case DDS_XTypes_TK_UNION:
        heading(p, in, "_u.union_type");
        unionType(p, f, c._u.union_type, (DDS_XTypes_CompleteUnionMemberSeq *)&c._u.union_type.member_seq,
                  SEQ_OPS(DDS_XTypes_CompleteUnionMemberSeq),
                  completeMember<DDS_XTypes_CompleteUnionMember, unionMemberCommon>, discriminatorAnnotationsComplete,
                  c._u.union_type.discriminator.ann_builtin);
        return;
    case DDS_XTypes_TK_UNION64:
        heading(p, in, "_u.union64_type");
        unionType(p, f, c._u.union64_type, (DDS_XTypes_CompleteUnion64MemberSeq *)&c._u.union64_type.member_seq,
                  SEQ_OPS(DDS_XTypes_CompleteUnion64MemberSeq),
                  completeMember<DDS_XTypes_CompleteUnion64Member, union64MemberCommon>,
                  discriminatorAnnotationsComplete, c._u.union64_type.discriminator.ann_builtin);
        return;
    case DDS_XTypes_TK_BITSET: {
        const DDS_XTypes_CompleteBitsetType &b = c._u.bitset_type;
        heading(p, in, "_u.bitset_type");
        FIELD(p, f, "bitset_flags", "%hu", b.bitset_flags);
        heading(p, f, "header");
        under(p, f + 1, "detail", &b.header.detail, typeDetail);
        plainSequence(p, f, (DDS_XTypes_CompleteBitfieldSeq *)&b.field_seq, SEQ_OPS(DDS_XTypes_CompleteBitfieldSeq),
                      completeMember<DDS_XTypes_CompleteBitfield, bitfieldCommon>);
        return;
    }
    case DDS_XTypes_TK_SEQUENCE: {
        const DDS_XTypes_CompleteSequenceType &s = c._u.sequence_type;
        heading(p, in, "_u.sequence_type");
        FIELD(p, f, "collection_flag", "%hu", s.collection_flag);
        under(p, f, "header", &s.header, completeCollectionHeader);
        under(p, f, "element", &s.element, completeElement);
        return;
    }
    case DDS_XTypes_TK_ARRAY: {
        const DDS_XTypes_CompleteArrayType &a = c._u.array_type;
        heading(p, in, "_u.array_type");
        FIELD(p, f, "collection_flag", "%hu", a.collection_flag);
        heading(p, f, "header");
        under(p, f + 1, "common", &a.header.common, arrayHeaderCommon);
        under(p, f + 1, "detail", &a.header.detail, typeDetail);
        under(p, f, "element", &a.element, completeElement);
        return;
    }
    case DDS_XTypes_TK_MAP: {
        const DDS_XTypes_CompleteMapType &m = c._u.map_type;
        heading(p, in, "_u.map_type");
        FIELD(p, f, "collection_flag", "%hu", m.collection_flag);
        under(p, f, "header", &m.header, completeCollectionHeader);
        under(p, f, "key", &m.key, completeElement);
        under(p, f, "element", &m.element, completeElement);
        return;
    }
    default: heading(p, in, "_u.extended_type"); return;
    }
}

void minimalTypeObject(Printer &p, int level, const DDS_XTypes_MinimalTypeObject &m) noexcept
{
    heading(p, level, "_u.minimal");
    const int in = level + 1;
    FIELD(p, in, "_d", "0x%.2x", m._d);
    const int f = in + 1;
    switch (m._d) {
    case DDS_XTypes_TK_ALIAS: {
        const DDS_XTypes_MinimalAliasType &a = m._u.alias_type;
        heading(p, in, "_u.alias_type");
        FIELD(p, f, "alias_flags", "%hu", a.alias_flags);
        heading(p, f, "header");
        heading(p, f, "body");
        heading(p, f + 1, "common");
        FIELD(p, f + 2, "related_flags", "%hu", a.body.common.related_flags);
        identifier(p, f + 2, "related_type", &a.body.common.related_type);
        under(p, f + 1, "ann_builtin", a.body.ann_builtin, memberAnnotationsMinimal);
        return;
    }
    case DDS_XTypes_TK_ENUM: {
        const DDS_XTypes_MinimalEnumeratedType &e = m._u.enumerated_type;
        heading(p, in, "_u.enumerated_type");
        FIELD(p, f, "enum_flags", "%hu", e.enum_flags);
        under(p, f, "header", &e.header, minimalEnumHeader);
        plainSequence(p, f, (DDS_XTypes_MinimalEnumeratedLiteralSeq *)&e.literal_seq,
                      SEQ_OPS(DDS_XTypes_MinimalEnumeratedLiteralSeq),
                      minimalMember<DDS_XTypes_MinimalEnumeratedLiteral, literalCommon>);
        return;
    }
    case DDS_XTypes_TK_BITMASK: {
        const DDS_XTypes_MinimalBitmaskType &b = m._u.bitmask_type;
        heading(p, in, "_u.bitmask_type");
        FIELD(p, f, "bitmask_flags", "%hu", b.bitmask_flags);
        under(p, f, "header", &b.header, minimalEnumHeader);
        plainSequence(p, f, (DDS_XTypes_MinimalBitflagSeq *)&b.flag_seq, SEQ_OPS(DDS_XTypes_MinimalBitflagSeq),
                      minimalMember<DDS_XTypes_MinimalBitflag, bitflagCommon>);
        return;
    }
    case DDS_XTypes_TK_ANNOTATION: {
        const DDS_XTypes_MinimalAnnotationType &a = m._u.annotation_type;
        heading(p, in, "_u.annotation_type");
        FIELD(p, f, "annotation_flag", "%hu", a.annotation_flag);
        heading(p, f, "header");
        plainSequence(p, f, (DDS_XTypes_MinimalAnnotationParameterSeq *)&a.member_seq,
                      SEQ_OPS(DDS_XTypes_MinimalAnnotationParameterSeq), annotationParameterMinimal);
        return;
    }
    case DDS_XTypes_TK_STRUCTURE: {
        const DDS_XTypes_MinimalStructType &s = m._u.struct_type;
        heading(p, in, "_u.struct_type");
        FIELD(p, f, "struct_flags", "%hu", s.struct_flags);
        heading(p, f, "header");
        identifier(p, f + 1, "base_type", &s.header.base_type);
        heading(p, f + 1, "detail");
        plainSequence(p, f, (DDS_XTypes_MinimalStructMemberSeq *)&s.member_seq,
                      SEQ_OPS(DDS_XTypes_MinimalStructMemberSeq),
                      minimalMemberWithAnnotations<DDS_XTypes_MinimalStructMember, structMemberCommon>);
        return;
    }
    case DDS_XTypes_TK_UNION:
        heading(p, in, "_u.union_type");
        unionType(p, f, m._u.union_type, (DDS_XTypes_MinimalUnionMemberSeq *)&m._u.union_type.member_seq,
                  SEQ_OPS(DDS_XTypes_MinimalUnionMemberSeq),
                  minimalMemberWithAnnotations<DDS_XTypes_MinimalUnionMember, unionMemberCommon>,
                  discriminatorAnnotationsMinimal, m._u.union_type.discriminator.ann_builtin);
        return;
    case DDS_XTypes_TK_UNION64:
        heading(p, in, "_u.union64_type");
        unionType(p, f, m._u.union64_type, (DDS_XTypes_MinimalUnion64MemberSeq *)&m._u.union64_type.member_seq,
                  SEQ_OPS(DDS_XTypes_MinimalUnion64MemberSeq),
                  minimalMemberWithAnnotations<DDS_XTypes_MinimalUnion64Member, union64MemberCommon>,
                  discriminatorAnnotationsMinimal, m._u.union64_type.discriminator.ann_builtin);
        return;
    case DDS_XTypes_TK_BITSET: {
        const DDS_XTypes_MinimalBitsetType &b = m._u.bitset_type;
        heading(p, in, "_u.bitset_type");
        FIELD(p, f, "bitset_flags", "%hu", b.bitset_flags);
        heading(p, f, "header");
        plainSequence(p, f, (DDS_XTypes_MinimalBitfieldSeq *)&b.field_seq, SEQ_OPS(DDS_XTypes_MinimalBitfieldSeq),
                      minimalBitfield);
        return;
    }
    case DDS_XTypes_TK_SEQUENCE: {
        const DDS_XTypes_MinimalSequenceType &s = m._u.sequence_type;
        heading(p, in, "_u.sequence_type");
        FIELD(p, f, "collection_flag", "%hu", s.collection_flag);
        under(p, f, "header", &s.header, minimalCollectionHeader);
        under(p, f, "element", &s.element, minimalElement);
        return;
    }
    case DDS_XTypes_TK_ARRAY: {
        const DDS_XTypes_MinimalArrayType &a = m._u.array_type;
        heading(p, in, "_u.array_type");
        FIELD(p, f, "collection_flag", "%hu", a.collection_flag);
        heading(p, f, "header");
        under(p, f + 1, "common", &a.header.common, arrayHeaderCommon);
        under(p, f, "element", &a.element, minimalElement);
        return;
    }
    case DDS_XTypes_TK_MAP: {
        const DDS_XTypes_MinimalMapType &mm = m._u.map_type;
        heading(p, in, "_u.map_type");
        FIELD(p, f, "collection_flag", "%hu", mm.collection_flag);
        under(p, f, "header", &mm.header, minimalCollectionHeader);
        under(p, f, "key", &mm.key, minimalElement);
        under(p, f, "element", &mm.element, minimalElement);
        return;
    }
    default: heading(p, in, "_u.extended_type"); return;
    }
}

} // namespace

void ORXXCdrTypeObjectV2Print_saveIndent(ORXXMLSaveContext *context, int32_t level) noexcept
{
    if (1 + level > 0) {
        const int32_t saved = context->indent;
        context->indent += level;
        ORXXMLSaveContext_indent(context);
        context->indent = saved;
    }
    if (context->error) {
        ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2Print_saveIndent", ORX_XCDR_LOG_MSG_ADD_FAILURE_s,
                       "indent to TypeObjectV2 string");
    }
}

uint8_t ORXXCdrTypeObjectV2_typeObjectToString(const DDS_XTypes_TypeObject *typeObject, char *str,
                                               uint32_t *size) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeObjectToString";
    if (size == nullptr) {
        return 0;
    }
    const uint32_t capacity = *size;
    ORXXMLSaveContext ctx;
    ORXXMLSaveContext_initialize(&ctx);
    ctx.file = nullptr;
    ctx.buffer = str;
    ctx.bufferSize = str == nullptr ? 0 : (int32_t)(capacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : capacity);
    ctx.length = 0;
    ctx.indent = 1;
    ctx.error = 0;
    if (str != nullptr && capacity > 0) {
        str[0] = '\0';
    }
    Printer p{&ctx};
    heading(p, 0, "TypeObject");
    if (typeObject == nullptr) {
        nullLine(p);
    } else {
        FIELD(p, 1, "_d", "0x%.2x", typeObject->_d);
        if (typeObject->_d == DDS_XTypes_EK_COMPLETE) {
            completeTypeObject(p, 1, typeObject->_u.complete);
        } else if (typeObject->_d == DDS_XTypes_EK_MINIMAL) {
            minimalTypeObject(p, 1, typeObject->_u.minimal);
        } else {
            ctx.error = 1;
        }
    }
    if (ctx.error || ctx.length >= 0xFFFFFFFFu) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string for TypeObject");
        return 0;
    }
    const uint32_t required = ctx.length + 1;
    if (str == nullptr) {
        *size = required;
        return 1;
    }
    if (capacity < required) {
        *size = required;
        return 0;
    }
    return 1;
}

uint8_t ORXXCdrTypeObjectV2_print(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_print";
    uint32_t size = 0;
    if (!ORXXCdrTypeObjectV2_typeObjectToString(typeObject, nullptr, &size)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string size for TypeObject");
        return 0;
    }
    char *text = nullptr;
    if (size > 2147483646u || !ORXOsapiHeap_allocateString(&text, size)) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd,
                        (int32_t)(size > 0x7FFFFFFFu ? 0x7FFFFFFF : size), 0);
        return 0;
    }
    uint32_t capacity = size + 1;
    const bool ok = ORXXCdrTypeObjectV2_typeObjectToString(typeObject, text, &capacity) != 0;
    if (ok) {
        printf("%s\n", text);
    } else {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string representation of TypeObject");
    }
    ORXOsapiHeap_freeString(text);
    return ok ? 1 : 0;
}
