#!/usr/bin/env python3
"""Worked-out wire vectors of the TypeObject tests (TypeObject_test.cpp).

An encoder of XCDR version 2, little endian, written from the XTypes 1.3
rules and the published type-description member tables (nothing here comes from
the C++ code): the complete and minimal TypeObjects of a small type family
(an enumeration, a nested struct, a union, an annotation type and a sample
struct that uses them all, with builtin and custom annotations), their
equivalence hashes (the first 14 bytes of the MD5 of each serialized
TypeObject, without the 4-byte encapsulation header), and the sample's
TypeInformation. Run it to write the header the test includes:

    python3 tests/xcdr/typeObject/typeobject_vectors.py > tests/xcdr/typeObject/TypeObjectVectors.h

XCDR2 rules used: alignment counts from the byte after the encapsulation
header and is min(size, 4); an appendable struct or union starts with a
DHEADER (uint32 byte length of what follows, aligned to 4); a final one has
none; an optional member of a final or appendable struct is preceded by a
one-byte presence flag; a sequence of non-primitive elements starts with a
DHEADER, then the uint32 count; a string is its uint32 length with the
terminator, then its bytes and the terminator; a mutable struct starts with
a DHEADER and gives each member an EMHEADER1 (M flag, length code LC, member
id) -- a member whose value starts with its own DHEADER uses LC 5 (the
DHEADER doubles as NEXTINT).
"""

import hashlib
import struct


class W:
    def __init__(self):
        self.b = bytearray()

    def align(self, n):
        while len(self.b) % n:
            self.b.append(0)

    def u8(self, v):
        self.b += struct.pack('<B', v)

    def u16(self, v):
        self.align(2)
        self.b += struct.pack('<H', v)

    def u32(self, v):
        self.align(4)
        self.b += struct.pack('<I', v)

    def i32(self, v):
        self.align(4)
        self.b += struct.pack('<i', v)

    def raw(self, bs):
        self.b += bytes(bs)

    def string(self, s):
        data = s.encode() + b'\0'
        self.u32(len(data))
        self.raw(data)

    def begin_dheader(self):
        self.align(4)
        at = len(self.b)
        self.b += b'\0\0\0\0'
        return at

    def end_dheader(self, at):
        self.b[at:at + 4] = struct.pack('<I', len(self.b) - at - 4)


def appendable(w, body):
    at = w.begin_dheader()
    body()
    w.end_dheader(at)


def optional(w, value, write):
    w.u8(1 if value is not None else 0)
    if value is not None:
        write(value)


# XTypes 1.3 gives a sequence of non-primitive elements a DHEADER (the
# interpreter's compliance bit 0x1); the interpreter's default mask leaves
# it out. Both forms are written.
COLLECTION_DHEADER = True


def sequence(w, items, write, primitive=False):
    if primitive or not COLLECTION_DHEADER:
        w.u32(len(items))
        for x in items:
            write(x)
        return
    at = w.begin_dheader()
    w.u32(len(items))
    for x in items:
        write(x)
    w.end_dheader(at)


def name_hash(name):
    return hashlib.md5(name.encode()).digest()[:4]


# ---- TypeIdentifier (final union, octet discriminator) ---------------------

TK_NONE, TK_INT16, TK_INT32, TK_UINT16 = 0x00, 0x03, 0x04, 0x06
TI_STRING8_SMALL, TI_PLAIN_SEQUENCE_SMALL = 0x70, 0x80
EK_MINIMAL, EK_COMPLETE, EK_BOTH = 0xF1, 0xF2, 0xF3


def type_identifier(w, ti):
    kind = ti[0]
    w.u8(kind)
    if kind in (EK_MINIMAL, EK_COMPLETE):
        w.raw(ti[1])
    elif kind == TI_STRING8_SMALL:
        w.u8(ti[1])
    elif kind == TI_PLAIN_SEQUENCE_SMALL:
        # header (final): equiv_kind, element_flags; bound; element identifier
        _, equiv, flags, bound, element = ti
        w.u8(equiv)
        w.u16(flags)
        w.u8(bound)
        type_identifier(w, element)
    else:
        assert kind <= 0x11  # a primitive: the empty "unused" branch


# ---- Annotations ---------------------------------------------


def annotation_parameter_value(w, v):  # final union
    kind, value = v
    w.u8(kind)
    if kind == TK_INT32:
        w.i32(value)
    elif kind == TK_UINT16:
        w.u16(value)
    else:
        raise ValueError(kind)


def applied_annotation_parameter(w, p):  # appendable
    def body():
        w.raw(p['paramname_hash'])
        annotation_parameter_value(w, p['value'])
    appendable(w, body)


def applied_annotation(w, a):  # appendable
    def body():
        type_identifier(w, a['annotation_typeid'])
        optional(w, a.get('param_seq'),
                 lambda s: sequence(w, s, lambda p: applied_annotation_parameter(w, p)))
    appendable(w, body)


def applied_doc_annotation(w, d):  # final
    w.string(d['format'])
    w.string(d['text'])


def applied_builtin_member_annotations(w, a):  # appendable, all optional
    def body():
        optional(w, a.get('unit'), w.string)
        optional(w, a.get('min'), lambda v: annotation_parameter_value(w, v))
        optional(w, a.get('max'), lambda v: annotation_parameter_value(w, v))
        optional(w, a.get('hash_id'), w.string)
        optional(w, a.get('default_value'), lambda v: annotation_parameter_value(w, v))
        optional(w, a.get('verbatim_seq'), lambda s: None)
        optional(w, a.get('doc_seq'), lambda s: None)
    appendable(w, body)


def minimal_applied_builtin_member_annotations(w, a):  # appendable
    def body():
        optional(w, a.get('unit'), w.string)
        optional(w, a.get('min'), lambda v: annotation_parameter_value(w, v))
        optional(w, a.get('max'), lambda v: annotation_parameter_value(w, v))
    appendable(w, body)


def applied_builtin_type_annotations(w, a):  # appendable
    def body():
        optional(w, a.get('verbatim'), lambda v: None)
        optional(w, a.get('verbatim_seq'), lambda v: None)
        optional(w, a.get('doc_seq'),
                 lambda s: sequence(w, s, lambda d: applied_doc_annotation(w, d)))
    appendable(w, body)


# ---- Details ---------------------------------------------------


def complete_type_detail(w, d):  # final
    optional(w, d.get('ann_builtin'), lambda a: applied_builtin_type_annotations(w, a))
    optional(w, d.get('ann_custom'),
             lambda s: sequence(w, s, lambda a: applied_annotation(w, a)))
    w.string(d['type_name'])


def complete_member_detail(w, d):  # final
    w.string(d['name'])
    optional(w, d.get('ann_builtin'), lambda a: applied_builtin_member_annotations(w, a))
    optional(w, d.get('ann_custom'),
             lambda s: sequence(w, s, lambda a: applied_annotation(w, a)))


# ---- The type family ---------------------------------------------------------

FLAG_TRY_CONSTRUCT1, FLAG_KEY, FLAG_DEFAULT = 0x0001, 0x0020, 0x0040
IS_FINAL, IS_APPENDABLE = 0x0001, 0x0002


def type_object(w, equivalence_kind, type_kind, body):
    # TypeObject (appendable union): DHEADER, discriminator, then the form
    # (a final union): its discriminator, then the branch.
    def whole():
        w.u8(equivalence_kind)
        w.u8(type_kind)
        body()
    appendable(w, whole)


def complete_struct(w, s):
    type_object(w, EK_COMPLETE, 0x51, lambda: complete_struct_body(w, s))


def complete_struct_body(w, s):
    w.u16(s['flags'])      # CompleteStructType (final): struct_flags
    def header():          # CompleteStructHeader (appendable)
        type_identifier(w, (TK_NONE,))
        complete_type_detail(w, s['detail'])
    appendable(w, header)

    def member(m):         # CompleteStructMember (appendable)
        def body():
            w.u32(m['id'])             # CommonStructMember (final)
            w.u16(m['flags'])
            type_identifier(w, m['complete_type'])
            complete_member_detail(w, m['detail'])
        appendable(w, body)
    sequence(w, s['members'], member)


def minimal_struct(w, s):
    def body():
        w.u16(s['flags'])
        appendable(w, lambda: type_identifier(w, (TK_NONE,)))  # MinimalStructHeader

        def member(m):     # MinimalStructMember (appendable)
            def mbody():
                w.u32(m['id'])
                w.u16(m['flags'])
                type_identifier(w, m['minimal_type'])
                w.raw(name_hash(m['detail']['name']))      # MinimalMemberDetail (final)
                optional(w, m.get('minimal_builtin'),
                         lambda a: minimal_applied_builtin_member_annotations(w, a))
            appendable(w, mbody)
        sequence(w, s['members'], member)
    type_object(w, EK_MINIMAL, 0x51, body)


def complete_union(w, u):
    def body():
        w.u16(u['flags'])                                   # union_flags
        appendable(w, lambda: complete_type_detail(w, {'type_name': u['name']}))  # header
        def discriminator():                                # CompleteDiscriminatorMember
            w.u16(u['disc_flags'])                          # CommonDiscriminatorMember
            type_identifier(w, u['disc_type'])
            optional(w, None, None)                         # ann_builtin
            optional(w, None, None)                         # ann_custom
        appendable(w, discriminator)

        def member(m):                                      # CompleteUnionMember
            def mbody():
                w.u32(m['id'])                              # CommonUnionMember (final)
                w.u16(m['flags'])
                type_identifier(w, m['type'])
                sequence(w, m['labels'], w.i32, primitive=True)
                complete_member_detail(w, {'name': m['name']})
            appendable(w, mbody)
        sequence(w, u['members'], member)
    type_object(w, EK_COMPLETE, 0x52, body)


def minimal_union(w, u):
    def body():
        w.u16(u['flags'])
        appendable(w, lambda: None)                         # MinimalUnionHeader: nothing
        def discriminator():
            w.u16(u['disc_flags'])
            type_identifier(w, u['disc_type'])
            optional(w, None, None)
        appendable(w, discriminator)

        def member(m):
            def mbody():
                w.u32(m['id'])
                w.u16(m['flags'])
                type_identifier(w, m['type'])
                sequence(w, m['labels'], w.i32, primitive=True)
                w.raw(name_hash(m['name']))
                optional(w, None, None)
            appendable(w, mbody)
        sequence(w, u['members'], member)
    type_object(w, EK_MINIMAL, 0x52, body)


def complete_enum(w, e):
    def body():
        w.u16(e['flags'])                                   # enum_flags
        def header():                                       # CompleteEnumeratedHeader
            w.u16(e['bit_bound'])                           # CommonEnumeratedHeader (final)
            complete_type_detail(w, {'type_name': e['name']})
        appendable(w, header)

        def literal(l):                                     # CompleteEnumeratedLiteral
            def lbody():
                appendable(w, lambda: (w.i32(l['value']), w.u16(l['flags'])))  # Common (appendable)
                complete_member_detail(w, {'name': l['name']})
            appendable(w, lbody)
        sequence(w, e['literals'], literal)
    type_object(w, EK_COMPLETE, 0x40, body)


def minimal_enum(w, e):
    def body():
        w.u16(e['flags'])
        appendable(w, lambda: w.u16(e['bit_bound']))        # MinimalEnumeratedHeader

        def literal(l):
            def lbody():
                appendable(w, lambda: (w.i32(l['value']), w.u16(l['flags'])))
                w.raw(name_hash(l['name']))
            appendable(w, lbody)
        sequence(w, e['literals'], literal)
    type_object(w, EK_MINIMAL, 0x40, body)


def complete_annotation(w, a):
    def body():
        w.u16(a['flags'])                                   # annotation_flag
        appendable(w, lambda: w.string(a['name']))          # CompleteAnnotationHeader

        def parameter(p):                                   # CompleteAnnotationParameter
            def pbody():
                w.u16(p['flags'])                           # CommonAnnotationParameter (final)
                type_identifier(w, p['type'])
                w.string(p['name'])
                annotation_parameter_value(w, p['default'])
            appendable(w, pbody)
        sequence(w, a['parameters'], parameter)
    type_object(w, EK_COMPLETE, 0x50, body)


def minimal_annotation(w, a):
    def body():
        w.u16(a['flags'])
        appendable(w, lambda: None)                         # MinimalAnnotationHeader: nothing

        def parameter(p):
            def pbody():
                w.u16(p['flags'])
                type_identifier(w, p['type'])
                w.raw(name_hash(p['name']))
                annotation_parameter_value(w, p['default'])
            appendable(w, pbody)
        sequence(w, a['parameters'], parameter)
    type_object(w, EK_MINIMAL, 0x50, body)


def serialize(write, value):
    w = W()
    write(w, value)
    return bytes(w.b)


def equivalence_hash(body):
    return hashlib.md5(body).digest()[:14]


# ---- The family ---------------------------------------------------------------

COLOR = {'name': 'Color', 'flags': 0, 'bit_bound': 32,
         'literals': [{'value': 0, 'flags': FLAG_DEFAULT, 'name': 'RED'},
                      {'value': 1, 'flags': 0, 'name': 'GREEN'},
                      {'value': 2, 'flags': 0, 'name': 'BLUE'}]}
POINT_MEMBERS = [
    {'id': 0, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': (TK_INT32,), 'minimal_type': (TK_INT32,),
     'detail': {'name': 'x'}},
    {'id': 1, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': (TK_INT32,), 'minimal_type': (TK_INT32,),
     'detail': {'name': 'y'}},
]
POINT = {'flags': IS_FINAL, 'detail': {'type_name': 'Point'}, 'members': POINT_MEMBERS}
CHOICE = {'name': 'Choice', 'flags': IS_FINAL, 'disc_flags': FLAG_TRY_CONSTRUCT1, 'disc_type': (TK_INT32,),
          'members': [{'id': 1, 'flags': FLAG_TRY_CONSTRUCT1, 'type': (TK_INT16,), 'labels': [1], 'name': 'small'},
                      {'id': 2, 'flags': FLAG_TRY_CONSTRUCT1, 'type': (TI_STRING8_SMALL, 8), 'labels': [2, 3],
                       'name': 'text'}]}
TAG = {'name': 'Tag', 'flags': 0,
       'parameters': [{'flags': 0, 'type': (TK_INT32,), 'name': 'level', 'default': (TK_INT32, 1)}]}


def hashes(complete_writer, minimal_writer, value):
    c = serialize(complete_writer, value)
    m = serialize(minimal_writer, value)
    return c, m, equivalence_hash(c), equivalence_hash(m)


def family():
    vectors = {}
    for name, cw, mw, value in (('Color', complete_enum, minimal_enum, COLOR),
                                ('Point', complete_struct, minimal_struct, POINT),
                                ('Choice', complete_union, minimal_union, CHOICE),
                                ('Tag', complete_annotation, minimal_annotation, TAG)):
        vectors[name] = hashes(cw, mw, value)

    def ref(name):
        return (EK_COMPLETE, vectors[name][2]), (EK_MINIMAL, vectors[name][3])

    distance_builtin = {'unit': 'm', 'min': (TK_UINT16, 0), 'max': (TK_UINT16, 100)}
    sample = {
        'flags': IS_APPENDABLE,
        'detail': {
            'ann_builtin': {'doc_seq': [{'format': 'text', 'text': 'A sample'}]},
            'ann_custom': [{'annotation_typeid': ref('Tag')[0],
                            'param_seq': [{'paramname_hash': name_hash('level'), 'value': (TK_INT32, 3)}]}],
            'type_name': 'Sample'},
        'members': [
            {'id': 0, 'flags': FLAG_TRY_CONSTRUCT1 | FLAG_KEY, 'complete_type': (TK_INT32,),
             'minimal_type': (TK_INT32,), 'detail': {'name': 'id'}},
            {'id': 1, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': (TK_UINT16,), 'minimal_type': (TK_UINT16,),
             'detail': {'name': 'distance', 'ann_builtin': distance_builtin}, 'minimal_builtin': distance_builtin},
            {'id': 2, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': ref('Point')[0],
             'minimal_type': ref('Point')[1], 'detail': {'name': 'origin'}},
            {'id': 3, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': ref('Choice')[0],
             'minimal_type': ref('Choice')[1], 'detail': {'name': 'choice'}},
            {'id': 4, 'flags': FLAG_TRY_CONSTRUCT1,
             'complete_type': (TI_PLAIN_SEQUENCE_SMALL, EK_BOTH, FLAG_TRY_CONSTRUCT1, 10, (TK_INT16,)),
             'minimal_type': (TI_PLAIN_SEQUENCE_SMALL, EK_BOTH, FLAG_TRY_CONSTRUCT1, 10, (TK_INT16,)),
             'detail': {'name': 'values'}},
            {'id': 5, 'flags': FLAG_TRY_CONSTRUCT1, 'complete_type': ref('Color')[0],
             'minimal_type': ref('Color')[1], 'detail': {'name': 'color'}},
        ]}
    vectors['Sample'] = hashes(complete_struct, minimal_struct, sample)

    # TypeInformation (mutable): minimal (0x1001) and complete (0x1002), each a
    # TypeIdentifierWithDependencies (appendable), LC 5.
    def with_dependencies(w, kind, index, dependencies):
        def body():
            appendable(w, lambda: (type_identifier(w, (kind, vectors['Sample'][index])),
                                   w.u32(len(vectors['Sample'][index - 2]))))
            w.i32(len(dependencies))
            def with_size(name):
                appendable(w, lambda: (type_identifier(w, (kind, vectors[name][index])),
                                       w.u32(len(vectors[name][index - 2]))))
            sequence(w, dependencies, with_size)
        appendable(w, body)

    def type_information(w, _):
        at = w.begin_dheader()
        for member_id, kind, index, deps in ((0x1001, EK_MINIMAL, 3, ['Point', 'Choice', 'Color']),
                                             (0x1002, EK_COMPLETE, 2, ['Point', 'Choice', 'Color', 'Tag'])):
            w.u32((5 << 28) | member_id)
            with_dependencies(w, kind, index, deps)
        w.end_dheader(at)
    info = serialize(type_information, None)

    return vectors, info


def carray(name, data):
    lines = []
    for k in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02X' % b for b in data[k:k + 16]) + ',')
    return 'static const uint8_t %s[] = {\n%s\n};' % (name, '\n'.join(lines))


def main():
    global COLLECTION_DHEADER
    out = ['/* Generated by typeobject_vectors.py: XCDR2 little-endian bodies (no',
           ' * encapsulation header) of the TypeObjects of the sample family and the',
           ' * MD5 digest of each, computed with Python\'s hashlib; the k... arrays in',
           ' * the XTypes 1.3 form (a DHEADER before every sequence of non-primitive',
           ' * elements, compliance bit 0x1), the kLegacy... arrays without it (the',
           ' * interpreter\'s default mask). Do not edit. */',
           '#ifndef tests_xcdr_typeObject_TypeObjectVectors_h',
           '#define tests_xcdr_typeObject_TypeObjectVectors_h',
           '', '#include <stdint.h>', '']
    for prefix, dheader in (('k', True), ('kLegacy', False)):
        COLLECTION_DHEADER = dheader
        vectors, info = family()
        for name in ('Color', 'Point', 'Choice', 'Tag', 'Sample'):
            c, m, hc, hm = vectors[name]
            for form, data in (('Complete', c), ('Minimal', m)):
                out.append('/* %s, %s TypeObject: %d bytes */' % (name, form.lower(), len(data)))
                out.append(carray('%s%s%s' % (prefix, name, form), data))
                out.append('static const char %s%s%sMd5[] = "%s";' % (prefix, name, form,
                                                                      hashlib.md5(data).hexdigest()))
                out.append('')
        out.append('/* TypeInformation of Sample: %d bytes */' % len(info))
        out.append(carray('%sSampleTypeInformation' % prefix, info))
        out.append('')
    out.append('#endif /* tests_xcdr_typeObject_TypeObjectVectors_h */')
    print('\n'.join(out))


if __name__ == '__main__':
    main()
