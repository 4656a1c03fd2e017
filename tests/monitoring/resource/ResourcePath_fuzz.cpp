/* Resource path expressions from remote requests: the input is split at
 * its first newline into an expression and a GUID token; both go through
 * the tokenizer, the GUID parser and every matching operation over a fixed
 * tree. Nothing may crash, leak or read out of bounds, and what a match
 * returns must be resources of the tree. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "monitoring/resource/ResourcePathExpression.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "PathTree.h"

namespace {

// Feeds one input through the tokenizer, the GUID conversion and the matching operations, and
// aborts when a result breaks a rule, which the fuzzer reports as a crash. The tree is built on
// first use and shared by all later inputs; nothing here changes its nodes. The sequences and the
// tokenizer belong to a single input and are released before it ends.
pathtree::Tree &tree()
{
    static pathtree::Tree t;
    return t;
}

// Compares addresses only, so an unknown pointer is never dereferenced.
void checkResult(ORX_MonitoringOpaqueResourceSeq *out)
{
    for (int32_t i = 0; i < ORX_MonitoringOpaqueResourceSeq_get_length(out); ++i) {
        void *r = *ORX_MonitoringOpaqueResourceSeq_get_reference(out, i);
        bool known = false;
        for (pathtree::Node &n : tree().nodes) {
            known = known || &n == r;
        }
        if (!known) {
            abort();
        }
    }
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input((const char *)data, size);
    const size_t cut = input.find('\n');
    // Without a newline, cut is npos and the whole input becomes the expression. The pass through
    // c_str() drops everything from the first zero byte on.
    const std::string expression = input.substr(0, cut).c_str(); /* up to a zero byte */
    const std::string token = cut == std::string::npos ? std::string() : input.substr(cut + 1).c_str();
    pathtree::Tree::current = &tree();

    ORX_MonitoringResourceTokenizer *t = ORX_MonitoringResourceTokenizer_new(expression.c_str());
    if (t != nullptr) {
        if (ORX_MonitoringResourceTokenizer_getTokenCount(t) > ORX_MONITORING_PATH_EXPRESSION_TOKEN_MAX) {
            abort();
        }
        for (const char *tok = ORX_MonitoringResourceTokenizer_getFirstToken(t); tok != nullptr;
             tok = ORX_MonitoringResourceTokenizer_getNextToken(t)) {
            (void)ORX_Monitoring_isTokenGuid(tok);
        }
        ORX_MonitoringResourceTokenizer_delete(t);
    }
    uint8_t guid[16];
    if (DDS_Monitoring_GUID_fromStr(guid, token.c_str())) {
        char back[ORX_MONITORING_GUID_TOKEN_SIZE];
        DDS_Monitoring_GUID_toStr(guid, back);
        // The parser takes hex digits in either case while the writer produces capitals, so the
        // round trip can only be compared without regard to case.
        if (strcasecmp(back, token.c_str()) != 0) {
            abort();
        }
    }
    (void)ORX_Monitoring_isLastTokenGuid(expression.c_str());

    ORX_MonitoringOpaqueResourceSeq roots;
    ORX_MonitoringOpaqueResourceSeq out;
    ORX_MonitoringOpaqueResourceSeq_initialize(&roots);
    ORX_MonitoringOpaqueResourceSeq_initialize(&out);
    ORX_MonitoringOpaqueResourceSeq_set_length(&roots, 2);
    *ORX_MonitoringOpaqueResourceSeq_get_reference(&roots, 0) = tree().apps[0];
    *ORX_MonitoringOpaqueResourceSeq_get_reference(&roots, 1) = tree().apps[1];
    // Puts the token in the place of the last component. With "/" as the expression this yields
    // "//" and the token, the form in which a GUID is parsed and looked up.
    const std::string withToken = expression + "/" + token;
    for (const std::string &e : {expression, withToken}) {
        // A refused expression is an ordinary outcome for arbitrary input, so the output is
        // checked only after success.
        if (ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(&out, e.c_str(), &pathtree::kTreeNavigation,
                                                                            &roots)) {
            checkResult(&out);
        }
        if (ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(
                &out, e.c_str(), &pathtree::kApplicationNavigation, &roots)) {
            checkResult(&out);
        }
        // Node 4 is A/P/Pub/W, a writer three levels below its application, apps[0]. The answers
        // are ignored; these calls only have to return.
        int32_t match = 0;
        (void)ORX_Monitoring_isResourceMatchingPathExpression(&match, &tree().nodes[4], e.c_str(),
                                                              &pathtree::kTreeNavigation, tree().apps[0]);
        (void)ORX_Monitoring_matchAllGuidInExpression(&match, e.c_str(), &pathtree::kTreeNavigation, tree().apps[1]);
    }
    ORX_MonitoringOpaqueResourceSeq_finalize(&roots);
    ORX_MonitoringOpaqueResourceSeq_finalize(&out);
    return 0;
}
