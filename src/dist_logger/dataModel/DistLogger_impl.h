/* Internal to the distributed logger's data model: the engine, and the
 * declarations that the .cpp files of the model (and member lists that
 * name these types) need: each type's description getter and the
 * type-erased operations of the member sequence. */
#ifndef dist_logger_dataModel_DistLogger_impl_h
#define dist_logger_dataModel_DistLogger_impl_h

#include <stddef.h>

#include "dist_logger/dataModel/DistLoggerTypes.h"
#include "xcdr/typeObject/GeneratedTypeEngine.h"

#define ORX_DL_DECLARE_TYPE_INFO(SHAPE, T) const zeph::xcdr::detail::TypeInfo &T##_typeInfo();
ORX_DL_TYPES(ORX_DL_DECLARE_TYPE_INFO)
ORX_DL_MEMBER_SEQUENCES(ORX_XTYPES_DECLARE_SEQUENCE_OPS)

#endif /* dist_logger_dataModel_DistLogger_impl_h */
