/* The fixture type of GeneratedFixtureType.h, expanded by the engine. */
#include "support/GeneratedFixtureType.h"

#include "xcdr/typeObject/SequenceAreaTemplate.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_GENTYPE_DEFINE_ENUM(ZephTest_, Color, "ZephTest::Color")
ORX_GENTYPE_DEFINE_ENUM_PLUGIN(ZephTest_, Color)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(ZephTest_, Inner, "ZephTest::Inner", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_PLUGIN(ZephTest_, Inner)
ORX_XCDR_SEQUENCE_DEFINE(ZephTest_InnerSeq, ZephTest_Inner, RECORD)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(ZephTest_InnerSeq, ZephTest_Inner, RECORD)
ORX_GENTYPE_DEFINE_SEQUENCE_OPS(ZephTest_InnerSeq)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, Label, "ZephTest::Label", STRING, 8, _, 0)
ORX_GENTYPE_DEFINE_ALIAS_PLUGIN(ZephTest_, Label)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, InnerRef, "ZephTest::InnerRef", POINTER, ZephTest_Inner, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, Bytes, "ZephTest::Bytes", PRIMSEQ, DDS_UInt8Seq, uint8, BOUND(24))
ORX_GENTYPE_DEFINE_UNION(ZephTest_, Choice, "ZephTest::Choice", 0)
ORX_GENTYPE_DEFINE_PLUGIN(ZephTest_, Choice)
ORX_GENTYPE_DEFINE_STRUCT(ZephTest_, Fixture, "ZephTest::Fixture", 0)
ORX_GENTYPE_DEFINE_PLUGIN(ZephTest_, Fixture)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ZephTest_, Fixture)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, Name, "ZephTest::Name", USTRING, _, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, Guid, "ZephTest::Guid", ARRAY, (uint8_t, 16), uint8, 0)
ORX_GENTYPE_DEFINE_ALIAS(ZephTest_, Domain, "ZephTest::Domain", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(ZephTest_, Optionals, "ZephTest::Optionals", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_PLUGIN(ZephTest_, Optionals)
