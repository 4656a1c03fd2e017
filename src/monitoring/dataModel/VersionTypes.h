/* The product version, content filter and label types of the monitoring
 * data model. Members are numbered 0, 1, 2 in order; ProductVersion_t and
 * Label_t are final (no length header under XCDR2), ContentFilterProperty_t
 * and LabelList appendable. Strings and sequences are unbounded. See
 * DataModelCommon.h.
 */
#ifndef monitoring_dataModel_VersionTypes_h
#define monitoring_dataModel_VersionTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
#define DDS_Monitoring_ProductVersion_t_MEMBERS(M)                                                                     \
    M(PLAIN, major, uint8_t, uint8, 0)                                                                                 \
    M(PLAIN, minor, uint8_t, uint8, 0)                                                                                 \
    M(PLAIN, release, uint8_t, uint8, 0)                                                                               \
    M(PLAIN, revision, uint8_t, uint8, 0)
// Declares four small records from their row lists, each list defined just before the line that
// uses it. ProductVersion_t is four uint8_t parts, so a part ranges from 0 to 255 and the numbers
// run from major 0 to revision 3. It and Label_t are final, so adding, removing or reordering
// their members breaks compatibility with peers that use the earlier layout, whereas the other two
// can grow at the end. Label_t comes first, then its sequence, then LabelList, since each needs
// the one before. The sequence also has its own entry in DDS_Monitoring_VERSION_MEMBER_SEQUENCES,
// apart from the list of types.
DDS_MONITORING_STRUCT(ProductVersion_t)

#define DDS_Monitoring_ContentFilterProperty_t_MEMBERS(M)                                                              \
    M(USTRING, content_filter_topic_name, _, _, 0)                                                                     \
    M(USTRING, related_topic_name, _, _, 0)                                                                            \
    M(USTRING, filter_class_name, _, _, 0)                                                                             \
    M(USTRING, filter_expression, _, _, 0)                                                                             \
    M(STRSEQ, expression_parameters, DDS_StringSeq, _, 0)
DDS_MONITORING_STRUCT(ContentFilterProperty_t)

#define DDS_Monitoring_Label_t_MEMBERS(M)                                                                              \
    M(USTRING, name, _, _, 0)                                                                                          \
    M(USTRING, value, _, _, 0)
DDS_MONITORING_STRUCT(Label_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_Label_tSeq, DDS_Monitoring_Label_t)

#define DDS_Monitoring_LabelList_MEMBERS(M) M(SEQ, value, DDS_Monitoring_Label_tSeq, DDS_Monitoring_Label_t, 0)
DDS_MONITORING_STRUCT(LabelList)

#define DDS_Monitoring_VERSION_TYPES(X)                                                                                \
    X(STRUCT, DDS_Monitoring_ProductVersion_t) X(STRUCT, DDS_Monitoring_ContentFilterProperty_t)                       \
    X(STRUCT, DDS_Monitoring_Label_t) X(STRUCT, DDS_Monitoring_LabelList)
#define DDS_Monitoring_VERSION_MEMBER_SEQUENCES(X) X(DDS_Monitoring_Label_tSeq)
// clang-format on

#endif /* monitoring_dataModel_VersionTypes_h */
