/* Resource path expressions: the tokenizer, the two text forms of a GUID and
 * the matching of an expression against a tree of opaque resources.
 *
 * An expression is at most 1023 characters of components separated by "/",
 * read in pairs: a class component (a glob on the class's path name) and a
 * name component (a GUID token "GUID(XXXXXXXX.XXXXXXXX.XXXXXXXX.XXXXXXXX)",
 * or a glob on the name). "//" stands for "this level or any below" and
 * becomes the component "$"; when the stretch after it holds an odd number
 * of components a class component "*" follows the "$", so that //X names
 * the resource X of any class at any depth.
 *
 * Expressions reach this code from remote requests. Before anything is
 * stored an expression is checked whole: its length (1023), three
 * consecutive "/" and its number of components (32) are refused at
 * tokenizer creation; a GUID token is parsed only in its exact text form
 * (41 characters, upper- or lower-case hexadecimal digits, nothing else).
 * One matching operation visits at most
 * ORX_MONITORING_PATH_EXPRESSION_MATCH_STEP_LIMIT (resource, component)
 * pairs: an expression of many "//" would otherwise make the walk grow as
 * a power of the tree's size; past the limit the operation fails with a
 * logged error instead of holding the command thread.
 *
 * Matching works on opaque resources through a table of navigation
 * operations (ORX_MonitoringOpaqueResourceInterface), so that the same code
 * serves the monitoring library's resource tree and the forwarder's
 * applications. It takes no lock: callers hold what guards their tree.
 * A tokenizer is made per operation and freed before it returns.
 */
#ifndef monitoring_resource_ResourcePathExpression_h
#define monitoring_resource_ResourcePathExpression_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"

#define ORX_MONITORING_PATH_EXPRESSION_LENGTH_MAX 1023u
#define ORX_MONITORING_PATH_EXPRESSION_TOKEN_MAX 32
#define ORX_MONITORING_PATH_EXPRESSION_BUFFER_SIZE 2048
#define ORX_MONITORING_PATH_EXPRESSION_MATCH_STEP_LIMIT 1000000u
/* "$": the component that "//" becomes. */
#define ORX_MONITORING_PATH_EXPRESSION_ANY_LEVEL "$"
/* The token form of a GUID: 41 characters and the terminator. */
#define ORX_MONITORING_GUID_TOKEN_SIZE 42
#define ORX_MONITORING_GUID_TOKEN_FORMAT "GUID(%02X%02X%02X%02X.%02X%02X%02X%02X.%02X%02X%02X%02X.%02X%02X%02X%02X)"
/* The form of names and messages (52 characters and the terminator). */
#define ORX_MONITORING_GUID_TEXT_SIZE 53
#define ORX_MONITORING_GUID_TEXT_FORMAT "0x%02X%02X%02X%02X,0x%02X%02X%02X%02X,0x%02X%02X%02X%02X:0x%02X%02X%02X%02X"
#define ORX_MONITORING_GUID_TEXT_ARGS(G)                                                                               \
    (G)[0], (G)[1], (G)[2], (G)[3], (G)[4], (G)[5], (G)[6], (G)[7], (G)[8], (G)[9], (G)[10], (G)[11], (G)[12],         \
        (G)[13], (G)[14], (G)[15]
#define ORX_MONITORING_OPAQUE_RESOURCE_NAME_SIZE 256

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringResourceTokenizer {
    /* the rewritten expression, its separators replaced by terminators */
    char buffer[ORX_MONITORING_PATH_EXPRESSION_BUFFER_SIZE];
    char *tokens[ORX_MONITORING_PATH_EXPRESSION_TOKEN_MAX]; /* into buffer */
    uint32_t count;                                         /* <= 32 */
    uint32_t position;                                      /* < count when there are tokens */
    /* (resource, component) pairs the running match may still visit */
    uint32_t steps_left;
};

struct ORX_MonitoringOpaqueResourceDescription {
    char name[ORX_MONITORING_OPAQUE_RESOURCE_NAME_SIZE]; /* zero-terminated */
    uint8_t guid[16];
    uint32_t class_id;
};

typedef void *ORX_MonitoringOpaqueResource;
ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(ORX_MonitoringOpaqueResourceSeq, ORX_MonitoringOpaqueResource)
ORX_EXTERN_C_BEGIN

/* The navigation of one kind of tree; the resources are opaque here. */
/* The next sibling, or null. */
typedef void *(*ORX_MonitoringOpaqueResource_getNextSiblingFnc)(void *resource);
/* The first child, or null. */
typedef void *(*ORX_MonitoringOpaqueResource_getFirstChildFnc)(void *resource);
/* The parent, or null. */
typedef void *(*ORX_MonitoringOpaqueResource_getParentFnc)(void *resource);
/* The resource of the tree of `resource` whose GUID is guid, or null. */
typedef void *(*ORX_MonitoringOpaqueResource_findByGuidFnc)(void *resource, const uint8_t guid[16]);
/* Fills the description: name (cut to 255 characters), GUID, class id. */
typedef void (*ORX_MonitoringOpaqueResource_getDescriptionFnc)(void *resource,
                                                               struct ORX_MonitoringOpaqueResourceDescription *out);

struct ORX_MonitoringOpaqueResourceInterface {
    ORX_MonitoringOpaqueResource_getNextSiblingFnc get_next_sibling;
    ORX_MonitoringOpaqueResource_getFirstChildFnc get_first_child;
    ORX_MonitoringOpaqueResource_getParentFnc get_parent;
    ORX_MonitoringOpaqueResource_findByGuidFnc find_by_guid; /* may be null */
    ORX_MonitoringOpaqueResource_getDescriptionFnc get_description;
};

/* ---- GUID texts ---------------------------------------------------------- */

/* Writes the token form (upper-case) into a buffer of 42 bytes. */
ORXDllExport void DDS_Monitoring_GUID_toStr(const uint8_t guid[16],
                                            char buffer[ORX_MONITORING_GUID_TOKEN_SIZE]) ORX_NOEXCEPT;
/* Reads the token form, exactly: "GUID(", four groups of eight hexadecimal
 * digits (either case) separated by ".", ")" and the end of the text.
 * 1 on success; 0 (logged) otherwise, guid untouched. */
ORXDllExport int32_t DDS_Monitoring_GUID_fromStr(uint8_t guid[16], const char *text) ORX_NOEXCEPT;

/* ---- Tokenizer ----------------------------------------------------------- */

/* A tokenizer, with the expression set when one is given; null (logged) on
 * failure. */
ORXDllExport struct ORX_MonitoringResourceTokenizer *
ORX_MonitoringResourceTokenizer_new(const char *expression) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringResourceTokenizer_delete(struct ORX_MonitoringResourceTokenizer *tokenizer) ORX_NOEXCEPT;
/* Checks, rewrites and splits the expression. On failure (too long, "///",
 * more than 32 components) the tokenizer holds no tokens. */
ORXDllExport int32_t ORX_MonitoringResourceTokenizer_setExpression(struct ORX_MonitoringResourceTokenizer *tokenizer,
                                                                   const char *expression) ORX_NOEXCEPT;
ORXDllExport const char *
ORX_MonitoringResourceTokenizer_getFirstToken(struct ORX_MonitoringResourceTokenizer *t) ORX_NOEXCEPT;
ORXDllExport const char *
ORX_MonitoringResourceTokenizer_getLastToken(struct ORX_MonitoringResourceTokenizer *t) ORX_NOEXCEPT;
ORXDllExport const char *
ORX_MonitoringResourceTokenizer_getNextToken(struct ORX_MonitoringResourceTokenizer *t) ORX_NOEXCEPT;
ORXDllExport const char *
ORX_MonitoringResourceTokenizer_getPrevToken(struct ORX_MonitoringResourceTokenizer *t) ORX_NOEXCEPT;
ORXDllExport const char *
ORX_MonitoringResourceTokenizer_getCurrentToken(const struct ORX_MonitoringResourceTokenizer *t) ORX_NOEXCEPT;
ORXDllExport uint32_t ORX_MonitoringResourceTokenizer_getTokenCount(const struct ORX_MonitoringResourceTokenizer *t)
    ORX_NOEXCEPT;

/* ---- Matching (1 unless an error; results in the out-arguments) ---------- */

/* The resources under any of the roots that the expression names. */
ORXDllExport int32_t ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(
    struct ORX_MonitoringOpaqueResourceSeq *out, const char *expression,
    const struct ORX_MonitoringOpaqueResourceInterface *iface,
    struct ORX_MonitoringOpaqueResourceSeq *roots) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_getMatchingResourcesToPathExpression(
    struct ORX_MonitoringOpaqueResourceSeq *out, const char *expression,
    const struct ORX_MonitoringOpaqueResourceInterface *iface, void *root) ORX_NOEXCEPT;
/* Whether the expression, matched from root, names the resource. */
ORXDllExport int32_t ORX_Monitoring_isResourceMatchingPathExpression(
    int32_t *match, void *resource, const char *expression, const struct ORX_MonitoringOpaqueResourceInterface *iface,
    void *root) ORX_NOEXCEPT;
/* The applications an expression can address: those it names at the first
 * level, or every one when it can reach resources of any application. */
ORXDllExport int32_t ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(
    struct ORX_MonitoringOpaqueResourceSeq *out, const char *expression,
    const struct ORX_MonitoringOpaqueResourceInterface *iface,
    struct ORX_MonitoringOpaqueResourceSeq *applications) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_isMatchingApplicationToPathExpression(
    int32_t *match, const char *expression, const struct ORX_MonitoringOpaqueResourceInterface *iface,
    void *application) ORX_NOEXCEPT;
/* Sets *match when the expression's last GUID token (and the path to it)
 * names an existing resource, or when it holds no GUID token; an
 * expression without tokens leaves *match as it is. */
ORXDllExport int32_t ORX_Monitoring_matchAllGuidInExpression(int32_t *match, const char *expression,
                                                             const struct ORX_MonitoringOpaqueResourceInterface *iface,
                                                             void *root) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_isLastTokenGuid(const char *expression) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_isTokenGuid(const char *token) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_resource_ResourcePathExpression_h */
