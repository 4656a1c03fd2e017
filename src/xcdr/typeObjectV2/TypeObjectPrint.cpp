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

// The context is borrowed: it lives on the stack of ORXXCdrTypeObjectV2_typeObjectToString for the
// length of one dump. The printers return nothing, so the text, its running length and the error
// flag held there are their only way to report back to that function.
struct Printer {
    ORXXMLSaveContext *ctx;
};

// The 2 and 3 are the positions of the format and of its first argument, counting the Printer as
// 1. A parameter added in front of the format shifts both numbers.
void text(Printer &p, const char *format, ...) noexcept ORX_PRINTF_LIKE(2, 3);
void text(Printer &p, const char *format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    ORXXMLSaveContext_freeform_v(p.ctx, format, args);
    va_end(args);
}

// Level 0 is not the left margin: it still gives 4 blanks, since the context starts at indent 1.
// Level 3 gives 4 x (1 + 3) = 16.
void blanks(Printer &p, int level) noexcept { ORXXCdrTypeObjectV2Print_saveIndent(p.ctx, level); }

void heading(Printer &p, int level, const char *label) noexcept
{
    blanks(p, level);
    text(p, "%s:\n", label);
}

// The word lands in column 0 on a line of its own, because the heading before it has already ended
// its line. Printers that want NULL beside the label write it themselves, as stringField does.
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
    // A null pointer given to %s is undefined in C, hence the substitute. A string whose text is
    // NULL therefore prints the same line as an absent one. The value is passed as an argument and
    // not as the format, so percent signs inside it are printed as they are.
    text(p, "%s: %s\n", label, value != nullptr ? value : "NULL");
}

// Puts the whole array on one line beneath the label. The newline comes with the last byte, so
// count has to be at least 1 for the line to be closed; the callers pass the fixed hash lengths.
// With level 2 and count 4, the label follows 12 blanks and the first byte follows 16.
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
            // Between bytes the indent call serves as a separator: level 0 adds 4 blanks in the
            // middle of the line, on top of the space that ends one byte's format and the space
            // that begins the next.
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
    // FIELD joins its format to the surrounding text as adjacent string literals, so the format
    // must itself be a literal and its conversion must suit the type of the value. The label goes
    // through %s and may be any string.
    FIELD(p, level + 1, "equiv_kind", "0x%.2x", h.equiv_kind);
    FIELD(p, level + 1, "element_flags", "%hu", h.element_flags);
}

// Prints the one union branch that the discriminator selects; reading another branch would
// interpret the same storage as the wrong type. The level received is already one below the label
// that identifier() wrote, so the branch heading lines up with _d and the fields go one deeper.
void identifierBody(Printer &p, int level, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    const int in = level + 1;
    switch (id->_d) {
    case DDS_XTypes_TI_STRING8_SMALL:
    case DDS_XTypes_TI_STRING16_SMALL:
        heading(p, level, "_u.string_sdefn");
        // The small variants print their bound as two hex digits and the large ones in decimal, so
        // a bound of 100 reads 0x64 here and 100 in the large form.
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
        // Recursion back into identifier() takes place two levels below the identifier being
        // printed: one for the branch heading and one for its fields. An absent element prints
        // NULL there and ends the chain.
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
        // The sequence accessors take a pointer to a non-const sequence, so the cast drops the
        // const of the identifier. The loop only reads through it, and that has to stay so,
        // because the caller's TypeObject is const.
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
        // Here the element comes before the key, the reverse of collectionType, which prints a
        // map's key first. Someone comparing a plain map with a map TypeObject should expect the
        // two parts swapped.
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
        // The hash branch is meaningful only under a hash discriminator, so its bytes are read
        // only after this test. Otherwise the error flag is set and printing goes on with the
        // length and index; the dump as a whole then returns 0.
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
    // A discriminator without a case of its own ends up here and is not treated as an error,
    // unlike a bad component hash. The _d line printed by identifier() is what tells such
    // identifiers apart.
    default:
        heading(p, level, "_u.extended_defn");
        FIELD(p, in, "dummy", "%d", id->_u.extended_defn.dummy);
        return;
    }
}

// This is the entry point for an identifier, whether embedded in a record or reached through a
// pointer. It forms a mutual recursion with identifierBody, in which collections and maps lead
// back here for their element and key types.
void identifier(Printer &p, int level, const char *label, const DDS_XTypes_TypeIdentifier *id) noexcept
{
    heading(p, level, label);
    // The null test precedes the depth test, so a chain that ends exactly beyond the limit still
    // prints NULL and sets no error.
    if (id == nullptr) {
        nullLine(p);
        return;
    }
    // Each nested identifier is two levels deeper than the one around it, so the limit allows
    // about half as many identifiers as levels. An alias prints its related type at level 5; the
    // chain runs 5, 7 and so on to 199, which is 98 identifiers, and the next, at 201, writes only
    // its label and sets the error flag. Without the cut, a cyclic chain of pointers would recurse
    // until the stack ran out.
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
    // The union branch must match _d, as in identifierBody. The cases use bare discriminator
    // values, and the label in each names the branch that is read. An unlisted value prints only
    // the extended_value heading and does not fail the dump.
    switch (v->_d) {
    // Only the value 1 prints True; 0 and, say, 2 both print False.
    case 0x01: stringField(p, in, "_u.boolean_value", v->_u.boolean_value == 1 ? "True" : "False"); break;
    case 0x02: FIELD(p, in, "_u.byte_value", "0x%.2x", v->_u.byte_value); break;
    case 0x03: FIELD(p, in, "_u.int16_value", "%hd", v->_u.int16_value); break;
    case 0x04: FIELD(p, in, "_u.int32_value", "%d", v->_u.int32_value); break;
    // The cast makes the argument match %lld on platforms where int64_t is long and not long long;
    // the unsigned case below does the same for %llu.
    case 0x05: FIELD(p, in, "_u.int64_value", "%lld", (long long)v->_u.int64_value); break;
    case 0x06: FIELD(p, in, "_u.uint16_value", "%hu", v->_u.uint16_value); break;
    case 0x07: FIELD(p, in, "_u.uint32_value", "%u", v->_u.uint32_value); break;
    case 0x08: FIELD(p, in, "_u.uint64_value", "%llu", (unsigned long long)v->_u.uint64_value); break;
    // Nine significant digits are enough to read an IEEE float back to the same value, and
    // seventeen do the same for the double below. Fewer digits could make two different values
    // print alike.
    case 0x09: FIELD(p, in, "_u.float32_value", "%.9g", (double)v->_u.float32_value); break;
    case 0x0A: FIELD(p, in, "_u.float64_value", "%.17g", v->_u.float64_value); break;
    case 0x0B:
        blanks(p, in);
        text(p, "_u.float128_value: <");
        // The 128-bit value is shown as raw bytes in storage order, with no conversion to a
        // number, as printf has no portable conversion for that width.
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
        // Prints 16-bit units up to the terminating zero, with no separator: the units 0x0041 and
        // 0x0042 give 0x00410x0042. A null pointer ends the loop at once, so absent and empty
        // strings both leave the label alone on its line, whereas an absent 8-bit string prints
        // NULL.
        for (const uint16_t *w = v->_u.string16_value; w != nullptr && *w != 0; ++w) {
            text(p, "0x%.4x", *w);
        }
        text(p, "\n");
        break;
    case 0x40: FIELD(p, in, "_u.enumerated_value", "%d", v->_u.enumerated_value); break;
    default: heading(p, in, "_u.extended_value"); break;
    }
}

/* The length and the element pointer of each sequence the dump walks, by
 * overload, so that one walk serves both kinds of TypeObject. */
#define SEQ_ACCESS(SEQ)                                                                                                \
    [[maybe_unused]] int32_t seqLength(SEQ *s) noexcept { return SEQ##_get_length(s); }                                \
    [[maybe_unused]] auto *seqAt(SEQ *s, int32_t i) noexcept { return SEQ##_get_reference(s, i); }
// Overload resolution picks the accessor by the static type of the sequence pointer, so a sequence
// type that the templates below walk needs a line in this list or the call will not compile. The
// parameters are non-const, which is why callers holding const records cast first.
SEQ_ACCESS(DDS_XTypes_AppliedVerbatimAnnotationSeq)
SEQ_ACCESS(DDS_XTypes_AppliedDocAnnotationSeq)
SEQ_ACCESS(DDS_XTypes_AppliedAnnotationParameterSeq)
SEQ_ACCESS(DDS_XTypes_AppliedAnnotationSeq)
SEQ_ACCESS(DDS_XTypes_CompleteEnumeratedLiteralSeq)
SEQ_ACCESS(DDS_XTypes_MinimalEnumeratedLiteralSeq)
SEQ_ACCESS(DDS_XTypes_CompleteBitflagSeq)
SEQ_ACCESS(DDS_XTypes_MinimalBitflagSeq)
SEQ_ACCESS(DDS_XTypes_CompleteAnnotationParameterSeq)
SEQ_ACCESS(DDS_XTypes_MinimalAnnotationParameterSeq)
SEQ_ACCESS(DDS_XTypes_CompleteStructMemberSeq)
SEQ_ACCESS(DDS_XTypes_MinimalStructMemberSeq)
SEQ_ACCESS(DDS_XTypes_CompleteUnionMemberSeq)
SEQ_ACCESS(DDS_XTypes_MinimalUnionMemberSeq)
SEQ_ACCESS(DDS_XTypes_CompleteUnion64MemberSeq)
SEQ_ACCESS(DDS_XTypes_MinimalUnion64MemberSeq)
SEQ_ACCESS(DDS_XTypes_CompleteBitfieldSeq)
SEQ_ACCESS(DDS_XTypes_MinimalBitfieldSeq)
#undef SEQ_ACCESS

/* A labelled sequence: absent "label: NULL", empty nothing, else each
 * element as a heading with that label. */
template <class Seq, class Element>
void labelledSequence(Printer &p, int level, const char *label, Seq *seq, Element element) noexcept
{
    if (seq == nullptr) {
        blanks(p, level);
        text(p, "%s: NULL\n", label);
        return;
    }
    for (int32_t i = 0, n = seqLength(seq); i < n; ++i) {
        // The label is repeated for every element, so two verbatim annotations give two
        // verbatim_seq headings, while an empty sequence leaves no trace and can be told from an
        // absent one.
        heading(p, level, label);
        element(p, level + 1, seqAt(seq, i));
    }
}

/* An unlabelled sequence: each element a line of blanks, its fields one
 * level deeper. The records are read only. */
template <class Seq, class Element>
void plainSequence(Printer &p, int level, const Seq *sequence, Element element) noexcept
{
    Seq *seq = const_cast<Seq *>(sequence);
    for (int32_t i = 0, n = seqLength(seq); i < n; ++i) {
        // The line of blanks is the only mark between elements: no label and no index is written,
        // so a reader knows what the elements are from their fields and their place after the
        // header.
        blanks(p, level);
        text(p, "\n");
        const auto *e = seqAt(seq, i);
        // A null element is noted and the walk goes on, so the elements after it are still
        // printed.
        if (e == nullptr) {
            nullLine(p);
        } else {
            element(p, level + 1, e);
        }
    }
}

// Writes a labelled record one level deeper, or NULL. Callers pass either the address of an
// embedded part, which cannot be null, or an optional pointer, which can. T is deduced from the
// record and from the printer alike, so a printer for another record type is rejected at compile
// time.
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
    labelledSequence(p, level, "verbatim_seq", seq, verbatimFields);
}

void docSeq(Printer &p, int level, DDS_XTypes_AppliedDocAnnotationSeq *seq) noexcept
{
    labelledSequence(p, level, "doc_seq", seq, docFields);
}

void parameterFields(Printer &p, int level, const DDS_XTypes_AppliedAnnotationParameter *a) noexcept
{
    nameHash(p, level, "paramname_hash", a->paramname_hash);
    parameterValue(p, level, "value", &a->value);
}

void appliedAnnotationFields(Printer &p, int level, const DDS_XTypes_AppliedAnnotation *a) noexcept
{
    identifier(p, level, "annotation_typeid", &a->annotation_typeid);
    // The param_seq label appears only when the sequence is absent. Present parameters follow as
    // unlabelled elements, and an empty sequence prints nothing at all.
    if (a->param_seq == nullptr) {
        blanks(p, level);
        text(p, "param_seq: NULL\n");
        return;
    }
    plainSequence(p, level, a->param_seq, parameterFields);
}

// Follows the same convention as the parameters of an annotation: absent prints the label with
// NULL, empty prints nothing, and present annotations come without the ann_custom label.
void annCustom(Printer &p, int level, DDS_XTypes_AppliedAnnotationSeq *seq) noexcept
{
    if (seq == nullptr) {
        blanks(p, level);
        text(p, "ann_custom: NULL\n");
        return;
    }
    plainSequence(p, level, seq, appliedAnnotationFields);
}

// Serves struct and union members, collection elements and alias bodies. The min, max and default
// values are optional pointers, so an absent one shows its label with NULL beneath it.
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
    // Case labels are unlabelled lines at the level of type_id. In a union dump the members sit at
    // level 3 and their common fields at 5, so a label 7 is written as 24 blanks, a space and 7. A
    // member without labels adds no line.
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
        // The 64-bit counterpart of unionMemberCommon: the same layout, but the labels need a long
        // long conversion, which is why the two functions are separate.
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
    // In this header the detail is itself a pointer and may be null, in which case NULL is
    // printed. The enumerated header embeds its detail and passes its address, so the two calls
    // are not interchangeable.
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

/* ---- Type descriptions ---------------------------------------------------------------------
 * One walk serves both kinds of TypeObject: a Kind names the printers of
 * the parts in which they differ (members, annotations, headers, elements),
 * and the walk prints the complete-only fields (type details, custom
 * annotations, names) where Kind::complete holds. */

template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void completeMember(Printer &p, int level, const M *m) noexcept
{
    under(p, level, "common", &m->common, Common);
    under(p, level, "detail", &m->detail, memberDetail);
}

// The type of Common is derived from the record's own common part, so pairing a member record with
// the printer of a different common part does not compile. The address of that part is passed on,
// hence no null case here beyond what plainSequence has already handled.
template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void minimalMember(Printer &p, int level, const M *m) noexcept
{
    under(p, level, "common", &m->common, Common);
    under(p, level, "detail", &m->detail, minimalDetail);
}

// Struct and union members of a minimal TypeObject also carry an optional set of builtin
// annotations. Literals and flags are printed through plain minimalMember, so ann_builtin is
// printed for members alone.
template <class M, void (*Common)(Printer &, int, const decltype(M::common) *)>
void minimalMemberWithAnnotations(Printer &p, int level, const M *m) noexcept
{
    minimalMember<M, Common>(p, level, m);
    under(p, level, "ann_builtin", m->ann_builtin, memberAnnotationsMinimal);
}

// Bitfields need their own printer because the name hash is a direct field of the minimal record.
// It is printed at the level of common, with no detail heading around it.
void minimalBitfield(Printer &p, int level, const DDS_XTypes_MinimalBitfield *b) noexcept
{
    under(p, level, "common", &b->common, bitfieldCommon);
    nameHash(p, level, "name_hash", b->name_hash);
}

template <class A>
void annotationParameter(Printer &p, int level, const A *a) noexcept
{
    heading(p, level, "common");
    FIELD(p, level + 1, "member_flags", "%hu", a->common.member_flags);
    identifier(p, level + 1, "member_type_id", &a->common.member_type_id);
    // The choice is made at compile time, because the complete record is read for a name and the
    // minimal one for a name hash; an ordinary if would need both fields in both records.
    if constexpr (std::is_same_v<A, DDS_XTypes_CompleteAnnotationParameter>) {
        stringField(p, level, "name", a->name);
    } else {
        nameHash(p, level, "name_hash", a->name_hash);
    }
    parameterValue(p, level, "default_value", &a->default_value);
}

// A compile-time table used as the Kind argument of the walk. The walk refers to these entries by
// name, so CompleteKind and MinimalKind must offer the same names with compatible signatures; a
// new entry belongs in both.
struct CompleteKind {
    static constexpr bool complete = true;
    static constexpr const char *label = "_u.complete";
    /* Enumeration literals and bit flags; struct and union members. */
    template <class M, auto Common>
    static constexpr auto literal = completeMember<M, Common>;
    template <class M, auto Common>
    static constexpr auto member = completeMember<M, Common>;
    static constexpr auto bitfield = completeMember<DDS_XTypes_CompleteBitfield, bitfieldCommon>;
    static constexpr auto memberAnnotations = memberAnnotationsComplete;
    static constexpr auto discriminatorAnnotations = discriminatorAnnotationsComplete;
    static constexpr auto enumHeader = completeEnumHeader;
    static constexpr auto collectionHeader = completeCollectionHeader;
    static constexpr auto element = completeElement;
};

// Differs from CompleteKind in more than the printers: literal and member are separate functions
// here, since members print ann_builtin and literals do not. Merging the two entries would break
// one of the uses.
struct MinimalKind {
    static constexpr bool complete = false;
    static constexpr const char *label = "_u.minimal";
    template <class M, auto Common>
    static constexpr auto literal = minimalMember<M, Common>;
    template <class M, auto Common>
    static constexpr auto member = minimalMemberWithAnnotations<M, Common>;
    static constexpr auto bitfield = minimalBitfield;
    static constexpr auto memberAnnotations = memberAnnotationsMinimal;
    static constexpr auto discriminatorAnnotations = discriminatorAnnotationsMinimal;
    static constexpr auto enumHeader = minimalEnumHeader;
    static constexpr auto collectionHeader = minimalCollectionHeader;
    static constexpr auto element = minimalElement;
};

/* A header's type detail: printed in full in a complete TypeObject; a
 * minimal one shows the empty detail's heading where its header has one
 * (withHeading) and nothing otherwise. */
template <class Kind, class H>
void headerDetail(Printer &p, int level, const H &h, bool withHeading) noexcept
{
    if constexpr (Kind::complete) {
        under(p, level, "detail", &h.detail, typeDetail);
    } else if (withHeading) {
        heading(p, level, "detail");
    }
}

template <class Kind, class A>
void aliasType(Printer &p, int f, const A &a) noexcept
{
    FIELD(p, f, "alias_flags", "%hu", a.alias_flags);
    heading(p, f, "header");
    // With false, a minimal alias prints its header heading with nothing beneath it. The bitset
    // header behaves the same way.
    headerDetail<Kind>(p, f + 1, a.header, false);
    heading(p, f, "body");
    heading(p, f + 1, "common");
    FIELD(p, f + 2, "related_flags", "%hu", a.body.common.related_flags);
    identifier(p, f + 2, "related_type", &a.body.common.related_type);
    under(p, f + 1, "ann_builtin", a.body.ann_builtin, Kind::memberAnnotations);
    // The condition must be if constexpr: the discarded branch is not instantiated, so the minimal
    // body is not required to have an ann_custom field. The same holds for the other tests of
    // Kind::complete.
    if constexpr (Kind::complete) {
        annCustom(p, f + 1, a.body.ann_custom);
    }
}

template <class Kind, class S>
void structType(Printer &p, int f, const S &s) noexcept
{
    using Member = std::remove_pointer_t<decltype(seqAt(const_cast<decltype(s.member_seq) *>(&s.member_seq), 0))>;
    FIELD(p, f, "struct_flags", "%hu", s.struct_flags);
    heading(p, f, "header");
    identifier(p, f + 1, "base_type", &s.header.base_type);
    headerDetail<Kind>(p, f + 1, s.header, true);
    // Member comes from the pointer type that seqAt returns. The call stands inside decltype, so
    // it is not evaluated and an empty sequence is no problem. The word template is needed because
    // Kind is a template parameter, and without it the angle bracket would parse as less-than.
    plainSequence(p, f, &s.member_seq, Kind::template member<Member, structMemberCommon>);
}

template <class Kind, auto Common, class U>
void unionType(Printer &p, int f, const U &u) noexcept
{
    using Member = std::remove_pointer_t<decltype(seqAt(const_cast<decltype(u.member_seq) *>(&u.member_seq), 0))>;
    FIELD(p, f, "union_flags", "%hu", u.union_flags);
    heading(p, f, "header");
    headerDetail<Kind>(p, f + 1, u.header, true);
    heading(p, f, "discriminator");
    under(p, f + 1, "common", &u.discriminator.common, discriminatorCommon);
    under(p, f + 1, "ann_builtin", u.discriminator.ann_builtin, Kind::discriminatorAnnotations);
    if constexpr (Kind::complete) {
        annCustom(p, f + 1, u.discriminator.ann_custom);
    }
    // Common is supplied by the caller, since the two union forms differ in the width of their
    // case labels; the rest of the walk is shared.
    plainSequence(p, f, &u.member_seq, Kind::template member<Member, Common>);
}

/* An enumeration (its literals) or a bit mask (its flags). */
template <class Kind, auto Common, class E, class Seq>
void enumeratedType(Printer &p, int f, const char *flagsLabel, uint16_t flags, const E &e, const Seq &items) noexcept
{
    using Item = std::remove_pointer_t<decltype(seqAt(const_cast<Seq *>(&items), 0))>;
    // The flags arrive as a separate value with their label because the two record types name that
    // field differently: enum_flags and bitmask_flags. The header has the same shape in both and
    // is reached through e.
    FIELD(p, f, flagsLabel, "%hu", flags);
    under(p, f, "header", &e.header, Kind::enumHeader);
    plainSequence(p, f, &items, Kind::template literal<Item, Common>);
}

template <class Kind, class A>
void annotationType(Printer &p, int f, const A &a) noexcept
{
    FIELD(p, f, "annotation_flag", "%hu", a.annotation_flag);
    heading(p, f, "header");
    if constexpr (Kind::complete) {
        stringField(p, f + 1, "annotation_name", a.header.annotation_name);
    }
    plainSequence(p, f, &a.member_seq,
                  annotationParameter<
                      std::remove_pointer_t<decltype(seqAt(const_cast<decltype(a.member_seq) *>(&a.member_seq), 0))>>);
}

template <class Kind, class B>
void bitsetType(Printer &p, int f, const B &b) noexcept
{
    FIELD(p, f, "bitset_flags", "%hu", b.bitset_flags);
    heading(p, f, "header");
    headerDetail<Kind>(p, f + 1, b.header, false);
    plainSequence(p, f, &b.field_seq, Kind::bitfield);
}

template <class Kind, class A>
void arrayType(Printer &p, int f, const A &a) noexcept
{
    FIELD(p, f, "collection_flag", "%hu", a.collection_flag);
    heading(p, f, "header");
    under(p, f + 1, "common", &a.header.common, arrayHeaderCommon);
    headerDetail<Kind>(p, f + 1, a.header, false);
    under(p, f, "element", &a.element, Kind::element);
}

/* A sequence (no key) or a map. */
template <class Kind, class C>
void collectionType(Printer &p, int f, const C &c) noexcept
{
    FIELD(p, f, "collection_flag", "%hu", c.collection_flag);
    under(p, f, "header", &c.header, Kind::collectionHeader);
    // The requires expression is false, and not an error, when the record has no key, because c
    // has a dependent type. A sequence thus drops the branch altogether, and a map prints its key
    // ahead of its element. This needs C++20.
    if constexpr (requires { c.key; }) {
        under(p, f, "key", &c.key, Kind::element);
    }
    under(p, f, "element", &c.element, Kind::element);
}

// Called with level 1, it puts the kind's label at level 1, the inner _d and the branch heading at
// 2, and the fields of the type at 3, that is after 16 blanks. The calls are returned directly,
// which for void functions takes the place of a break.
template <class Kind, class T>
void typeObjectOfKind(Printer &p, int level, const T &t) noexcept
{
    heading(p, level, Kind::label);
    const int in = level + 1;
    FIELD(p, in, "_d", "0x%.2x", t._d);
    const int f = in + 1;
    switch (t._d) {
    case DDS_XTypes_TK_ALIAS: heading(p, in, "_u.alias_type"); return aliasType<Kind>(p, f, t._u.alias_type);
    case DDS_XTypes_TK_ENUM: {
        heading(p, in, "_u.enumerated_type");
        const auto &e = t._u.enumerated_type;
        return enumeratedType<Kind, literalCommon>(p, f, "enum_flags", e.enum_flags, e, e.literal_seq);
    }
    case DDS_XTypes_TK_BITMASK: {
        heading(p, in, "_u.bitmask_type");
        const auto &b = t._u.bitmask_type;
        return enumeratedType<Kind, bitflagCommon>(p, f, "bitmask_flags", b.bitmask_flags, b, b.flag_seq);
    }
    case DDS_XTypes_TK_ANNOTATION:
        heading(p, in, "_u.annotation_type");
        return annotationType<Kind>(p, f, t._u.annotation_type);
    case DDS_XTypes_TK_STRUCTURE: heading(p, in, "_u.struct_type"); return structType<Kind>(p, f, t._u.struct_type);
    case DDS_XTypes_TK_UNION:
        heading(p, in, "_u.union_type");
        return unionType<Kind, unionMemberCommon>(p, f, t._u.union_type);
    case DDS_XTypes_TK_UNION64:
        heading(p, in, "_u.union64_type");
        return unionType<Kind, union64MemberCommon>(p, f, t._u.union64_type);
    case DDS_XTypes_TK_BITSET: heading(p, in, "_u.bitset_type"); return bitsetType<Kind>(p, f, t._u.bitset_type);
    case DDS_XTypes_TK_SEQUENCE:
        heading(p, in, "_u.sequence_type");
        return collectionType<Kind>(p, f, t._u.sequence_type);
    case DDS_XTypes_TK_ARRAY: heading(p, in, "_u.array_type"); return arrayType<Kind>(p, f, t._u.array_type);
    case DDS_XTypes_TK_MAP: heading(p, in, "_u.map_type"); return collectionType<Kind>(p, f, t._u.map_type);
    // An unlisted type kind prints a bare heading and the dump still succeeds, whereas an outer
    // discriminator that is neither complete nor minimal makes it fail.
    default: heading(p, in, "_u.extended_type"); return;
    }
}

} // namespace

void ORXXCdrTypeObjectV2Print_saveIndent(ORXXMLSaveContext *context, int32_t level) noexcept
{
    // Level -1 or lower writes no blanks. From level 0 up, the level is added to the context's
    // indent just for this one call and the old value is put back; without that, the indentation
    // would pile up from line to line.
    if (1 + level > 0) {
        const int32_t saved = context->indent;
        context->indent += level;
        ORXXMLSaveContext_indent(context);
        context->indent = saved;
    }
    // The flag is tested but not cleared here, and a printer may have set it earlier. While it
    // stays set, each further indented line logs again, so one bad field can produce many
    // messages.
    if (context->error) {
        ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2Print_saveIndent", ORX_XCDR_LOG_MSG_ADD_FAILURE_s,
                       "indent to TypeObjectV2 string");
    }
}

// Size is both input and output: on entry the capacity of str in bytes, terminator included. A
// null str asks only for the measurement. The needed size is written back when measuring and when
// the buffer is too small; after a successful rendering, or when the error flag is set, size keeps
// its value. A null typeObject is not an error and dumps as NULL.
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
    // The context holds a signed 32-bit size, so a larger capacity is clamped: 3000000000 becomes
    // 2147483647, where a plain cast would normally turn negative. With no buffer the size is 0
    // and the text is only counted.
    ctx.bufferSize = str == nullptr ? 0 : (int32_t)(capacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : capacity);
    ctx.length = 0;
    ctx.indent = 1;
    ctx.error = 0;
    // Leaves an empty string in the buffer before anything is printed. A capacity of 0 means not
    // even this byte may be written.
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
            typeObjectOfKind<CompleteKind>(p, 1, typeObject->_u.complete);
        } else if (typeObject->_d == DDS_XTypes_EK_MINIMAL) {
            typeObjectOfKind<MinimalKind>(p, 1, typeObject->_u.minimal);
        } else {
            ctx.error = 1;
        }
    }
    // The error flag is read once, after the whole walk, since the printers do not stop at a
    // failure. The length limit protects the addition below: 4294967295 + 1 would wrap to 0 in 32
    // bits, while 4294967294 still gives a valid size.
    if (ctx.error || ctx.length >= 0xFFFFFFFFu) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string for TypeObject");
        return 0;
    }
    const uint32_t required = ctx.length + 1;
    if (str == nullptr) {
        *size = required;
        return 1;
    }
    // The length is that of the full text, not of what fitted. For 99 characters the required size
    // is 100: a capacity of 100 succeeds, and 99 returns 0 with size set to 100, so the caller can
    // allocate and try again.
    if (capacity < required) {
        *size = required;
        return 0;
    }
    return 1;
}

// Renders twice: a first pass without a buffer to learn the size, then a second into a heap string
// of that size. The TypeObject must not change between the passes, or the text may no longer fit
// and the second one fails.
uint8_t ORXXCdrTypeObjectV2_print(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_print";
    uint32_t size = 0;
    if (!ORXXCdrTypeObjectV2_typeObjectToString(typeObject, nullptr, &size)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string size for TypeObject");
        return 0;
    }
    char *text = nullptr;
    // The limit leaves room for the addition below: 2147483646 + 1 is the largest signed 32-bit
    // value, which is also where the rendering clamps its buffer size. It is tested first, so an
    // oversized request does not reach the heap. The logged size is clamped for the same signed
    // type.
    if (size > 2147483646u || !ORXOsapiHeap_allocateString(&text, size)) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd,
                        (int32_t)(size > 0x7FFFFFFFu ? 0x7FFFFFFF : size), 0);
        return 0;
    }
    // The measured size already counts the terminator, and the capacity claimed here is one more,
    // so the allocator must reserve a byte beyond the length it is given. For a measured size of
    // 100 the rendering is told 101.
    uint32_t capacity = size + 1;
    const bool ok = ORXXCdrTypeObjectV2_typeObjectToString(typeObject, text, &capacity) != 0;
    if (ok) {
        // The dump ends with its own newline, so the one added here leaves an empty line after it.
        // The %s matters, because names and annotation texts in the dump may contain percent
        // signs.
        printf("%s\n", text);
    } else {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "string representation of TypeObject");
    }
    // The string belongs to this function and is released whether or not the second rendering
    // worked; the earlier returns happen before there is anything to free.
    ORXOsapiHeap_freeString(text);
    return ok ? 1 : 0;
}
