/* The types of SqlFilterTypes.h, expanded by the engine. */
#include "SqlFilterTypes.h"

#include "xcdr/typeObject/SequenceAreaTemplate.h"
#include "xcdr/typeObject/SequenceTemplate.h"

// Turns the member lists of the header into the definitions of every type and its plugin, the enum
// and the target structs ahead of the requests that hold them. The flag of each struct sets its
// extensibility, with 0 for appendable. Only RequestM gets a topic plugin, which the tests need to
// register it with a participant.
ORX_GENTYPE_DEFINE_ENUM(ZephSql_, Kind, "ZephSql::Kind")
ORX_GENTYPE_DEFINE_ENUM_PLUGIN(ZephSql_, Kind)
ORX_GENTYPE_DEFINE_STRUCT(ZephSql_, TargetF, "ZephSql::TargetF", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_PLUGIN(ZephSql_, TargetF)
ORX_GENTYPE_DEFINE_STRUCT(ZephSql_, TargetM, "ZephSql::TargetM", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_PLUGIN(ZephSql_, TargetM)
ORX_GENTYPE_DEFINE_STRUCT(ZephSql_, RequestF, "ZephSql::RequestF", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_PLUGIN(ZephSql_, RequestF)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ZephSql_, RequestF)
ORX_GENTYPE_DEFINE_STRUCT(ZephSql_, RequestA, "ZephSql::RequestA", 0)
ORX_GENTYPE_DEFINE_PLUGIN(ZephSql_, RequestA)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ZephSql_, RequestA)
ORX_GENTYPE_DEFINE_STRUCT(ZephSql_, RequestM, "ZephSql::RequestM", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_PLUGIN(ZephSql_, RequestM)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(ZephSql_, RequestM)
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(ZephSql_, RequestM, "ZephSql::RequestM")
