/* Printers and comparisons of the remote participant records. See
 * RemoteParticipantPrint.h. Stateless: each works on the area it is
 * given. */
#include "pres/participant/RemoteParticipantPrint.h"

#include <string.h>

#include "log/common/Log.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/string/String.h"

namespace {

// Formats remote participant keys and data areas as log text, and compares such areas so that they
// can be ordered. Each printer casts its untyped area to the record type, then lets rppIsCompact
// choose between the short form and the labelled, indented form that rppOpen begins. The printer
// of the whole read-write area first delegates to the bootstrap printer and then adds its own
// members. The comparisons walk members in a fixed sequence and return at the first difference,
// mostly through rppOrder. The sentinel is recognised by its address, not by its text, so a caller
// has to pass that very pointer.
bool rppIsCompact(const char *label) noexcept { return label == ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL; }

/* The indentation and "label: " of a full print. */
void rppOpen(const char *label, int32_t indent) noexcept
{
    // The indentation is written even when the label is null; a null label drops just the "label:
    // " part.
    VRAKString_printIndent(indent);
    if (label != nullptr) ORXLog_plainText("%s: ", label);
}

// Gives a three-way result by comparing instead of subtracting. Narrowing a 64-bit difference to
// int could lose it: 0x100000000 minus 0 would become 0 and read as equal, while here it yields 1.
template <typename T>
int rppOrder(T a, T b) noexcept
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Turns a pointer into an integer because ordering unrelated pointers with < is not specified by
// the language. The resulting order follows addresses, so it says nothing about the content behind
// them and can differ from run to run.
uint64_t rppWord(const void *pointer) noexcept { return (uint64_t)(uintptr_t)pointer; }

} // namespace

void PRESParticipant_printRemoteParticipantKey(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *p = static_cast<const MIGRtpsGuidPrefix *>(key);
    // The two forms differ in base as well as layout: a hostId of 10 appears as 0x0000000A in the
    // compact form and as 10 in the full one. The compact form ends without a newline, so the
    // caller can continue the line.
    if (rppIsCompact(label)) {
        ORXLog_plainText("0x%08X,0x%08X,0x%08X", p->hostId, p->appId, p->instanceId);
        return;
    }
    rppOpen(label, indent);
    ORXLog_plainText("id = (%u, %u, %u)\n", p->hostId, p->appId, p->instanceId);
}

void PRESParticipant_printRemoteParticipantSecurityKey(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *k = static_cast<const PRESRemoteParticipantSecurityKey *>(key);
    if (rppIsCompact(label)) {
        // The kind is written by name here but as a number in the full form; a kind outside the
        // name table comes out as INVALID.
        ORXLog_plainText("0x%08X,0x%08X,0x%08X,%s", k->prefix.hostId, k->prefix.appId, k->prefix.instanceId,
                         PRESRemoteParticipantSecurityKind_toString(k->kind));
        return;
    }
    rppOpen(label, indent);
    ORXLog_plainText("id = (%u, %u, %u)\n", k->prefix.hostId, k->prefix.appId, k->prefix.instanceId);
    // rppOpen indented the first line only, so the second line needs its own indentation.
    VRAKString_printIndent(indent);
    ORXLog_plainText("kind = %u\n", k->kind);
}

void PRESParticipant_printRemoteParticipantSecurityRO(const void *ro, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const PRESRemoteParticipantSecurityRO *>(ro);
    // The version is one packed word with the major number in the top byte. For example,
    // 0x06010203 prints major 6, minor 1, release 2, revision 3.
    const uint32_t v = r->productVersion;
    if (!rppIsCompact(label)) rppOpen(label, indent);
    ORXLog_plainText("major = %u\nminor = %u\nrelease = %u\nrevision = %u\nvendorId = %u\n", (v >> 24) & 0xFFu,
                     (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu, (unsigned)r->vendorId);
}

void PRESParticipant_printRemoteParticipantSecurityRW(const void *rw, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const PRESRemoteParticipantSecurityRW *>(rw);
    // Looked up before the form is chosen because both forms print it. A state outside the name
    // table gives INVALID, so the result can be passed to %s for every value.
    const char *name = PRESRemoteParticipantAuthenticationState_toString(r->state);
    if (rppIsCompact(label)) {
        ORXLog_plainText("%s", name);
        return;
    }
    rppOpen(label, indent);
    ORXLog_plainText("status = %s\n", name);
}

// Expects the whole read-write area, not just its announced part: the vendor id, product version
// and service kind are read from the record itself, the rest from its announced member.
void PRESParticipant_printRemoteParticipantImmutableBootstrapRW(const void *rw, const char *label,
                                                                int32_t indent) noexcept
{
    const auto *r = static_cast<const PRESRemoteParticipantRW *>(rw);
    const PRESRemoteParticipantAnnounced &a = r->announced;
    if (rppIsCompact(label)) {
        ORXLog_plainText("%d", a.domainId);
        return;
    }
    const uint32_t v = r->productVersion;
    // The algorithm masks are read as a flat array, so position carries the meaning. Entries 0 to
    // 5 form three supported/required pairs, and 6 to 8 are the symmetric cipher's supported mask
    // and its two required masks. Reordering the array would mislabel the output without any
    // compile error.
    const uint32_t *alg = a.securityAlgorithmInfo.value;
    // The heading line appears only with a label. The comma operator keeps the newline under the
    // same condition, so a null label produces no blank line.
    if (label != nullptr) rppOpen(label, indent), ORXLog_plainText("\n");
    // Members sit one level below the heading, and keep that level even when a null label
    // suppressed the heading.
    const int32_t in = indent + 1;
    VRAKString_printIndent(in), ORXLog_plainText("protocolVersion = %u\n", (unsigned)a.protocolVersion);
    VRAKString_printIndent(in), ORXLog_plainText("vendorId = %u\n", (unsigned)r->vendorId);
    VRAKString_printIndent(in), ORXLog_plainText("productVersion = %u.%u.%u.%u\n", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu,
                                                 (v >> 8) & 0xFFu, v & 0xFFu);
    VRAKString_printIndent(in), ORXLog_plainText("domain = %d\n", a.domainId);
    VRAKString_printIndent(in), ORXLog_plainText("serviceQosPolicy kind = %d\n", r->serviceKind);
    VRAKString_printIndent(in),
        ORXLog_plainText("securityProtectionInfo = (bitmask = %08X, pluginBitmask = %08X)\n",
                         a.securityProtectionInfo.bitmask, a.securityProtectionInfo.pluginBitmask);
    VRAKString_printIndent(in), ORXLog_plainText("securityAlgorithmInfo.digitalSignature.trustChain = "
                                                 "(supportedMask = %08X, requiredMask = %08X)\n",
                                                 alg[0], alg[1]);
    VRAKString_printIndent(in), ORXLog_plainText("securityAlgorithmInfo.digitalSignature.messageAuth = "
                                                 "(supportedMask = %08X, requiredMask = %08X)\n",
                                                 alg[2], alg[3]);
    VRAKString_printIndent(in), ORXLog_plainText("securityAlgorithmInfo.keyEstablishment.sharedSecret = "
                                                 "(supportedMask = %08X, requiredMask = %08X)\n",
                                                 alg[4], alg[5]);
    VRAKString_printIndent(in), ORXLog_plainText("securityAlgorithmInfo.symmetricCipher = (supportedMask = %08X, "
                                                 "builtinEndpointsRequiredMask = %08X, "
                                                 "builtinKeyExchangeEndpointsRequiredMask = %08X)\n",
                                                 alg[6], alg[7], alg[8]);
    VRAKString_printIndent(in),
        ORXLog_plainText("securityVendorProtectionInfo = (bitmask = %08X, "
                         "nonDerivedBitmask = %08X)\n",
                         a.securityVendorProtectionInfo.value[0], a.securityVendorProtectionInfo.value[1]);
}

void PRESParticipant_printRemoteParticipantRW(const void *rw, const char *label, int32_t indent) noexcept
{
    const auto *r = static_cast<const PRESRemoteParticipantRW *>(rw);
    // The same label and indentation are passed on, so both parts of the output take the same form
    // and the members added below line up with those already printed.
    PRESParticipant_printRemoteParticipantImmutableBootstrapRW(rw, label, indent);
    if (rppIsCompact(label)) {
        ORXLog_plainText("%d", r->unregistered);
        return;
    }
    const int32_t in = indent + 1;
    VRAKString_printIndent(in), ORXLog_plainText("unregistered = %d\n", r->unregistered);
    VRAKSequenceNumber_print(&r->lastSn, "lastSn", in);
    // Pairs each format with a pointer to the stamp it prints, so one loop serves all four. The
    // table order is the print order, and the pointers refer into the record, which has to stay
    // valid until the loop ends.
    const struct {
        const char *format;
        const ORXNtpTime *time;
    } stamps[] = {{"manualLivelinessTs = (%#010llX, %08X)\n", &r->manualLivelinessTs},
                  {"autoLivelinessTs = (%#010llXx, %08X)\n", &r->autoLivelinessTs},
                  {"secureManualLivelinessTs = (%#010llX, %08X)\n", &r->secureManualLivelinessTs},
                  {"secureAutoLivelinessTs = (%#010llXx, %08X)\n", &r->secureAutoLivelinessTs}};
    for (const auto &s : stamps) {
        VRAKString_printIndent(in);
        // The seconds are widened to match the %llX conversion; a negative value therefore shows
        // as its 64-bit two's complement pattern, not with a minus sign.
        ORXLogParamString_printWithParams(0, 0, 0, nullptr, 0, nullptr, s.format, (unsigned long long)s.time->sec,
                                          s.time->frac);
    }
}

// A member counts only when all members compared before it are equal, so changing the sequence
// changes the sort order. Handles and messages are compared by address: two records holding equal
// content in different objects are not equal here.
int PRESRemoteParticipantSecurityRW_compare(const void *a, const void *b) noexcept
{
    const auto *l = static_cast<const PRESRemoteParticipantSecurityRW *>(a);
    const auto *r = static_cast<const PRESRemoteParticipantSecurityRW *>(b);
    // The two handle arrays are matched by index, so both must list the same members in the same
    // sequence. The same holds for the sample arrays further down.
    const uint64_t handlesL[] = {rppWord(l->cryptoHandle), rppWord(l->remotePermissionsHandle),
                                 rppWord(l->sharedSecretHandle), rppWord(l->remoteIdentityHandle)};
    const uint64_t handlesR[] = {rppWord(r->cryptoHandle), rppWord(r->remotePermissionsHandle),
                                 rppWord(r->sharedSecretHandle), rppWord(r->remoteIdentityHandle)};
    for (size_t i = 0; i < 4; ++i) {
        if (int c = rppOrder(handlesL[i], handlesR[i])) return c;
    }
    if (l->state != r->state) return l->state - r->state;
    // Seconds decide before the fraction: 5 seconds with fraction 0xFFFFFFFF sorts before 6
    // seconds with fraction 0.
    if (int c = rppOrder(l->authenticationStartTime.sec, r->authenticationStartTime.sec)) return c;
    if (int c = rppOrder(l->authenticationStartTime.frac, r->authenticationStartTime.frac)) return c;
    const uint64_t samplesL[] = {rppWord(l->authenticationRequestMessage), rppWord(l->handshakeMessage),
                                 rppWord(l->handshakeHandle), rppWord(l->participantCryptoTokensMessage)};
    const uint64_t samplesR[] = {rppWord(r->authenticationRequestMessage), rppWord(r->handshakeMessage),
                                 rppWord(r->handshakeHandle), rppWord(r->participantCryptoTokensMessage)};
    for (size_t i = 0; i < 4; ++i) {
        if (int c = rppOrder(samplesL[i], samplesR[i])) return c;
    }
    if (l->lastHandshakeResult != r->lastHandshakeResult) {
        return (int)(l->lastHandshakeResult - r->lastHandshakeResult);
    }
    if (l->handshakeResendEnabled != r->handshakeResendEnabled) {
        return (int)(l->handshakeResendEnabled - r->handshakeResendEnabled);
    }
    return VRAKWeakReference_compare(&l->credentialEventReference, &r->credentialEventReference);
}

int PRESRemoteParticipantSecurityRO_compare(const void *a, const void *b) noexcept
{
    const auto *l = static_cast<const PRESRemoteParticipantSecurityRO *>(a);
    const auto *r = static_cast<const PRESRemoteParticipantSecurityRO *>(b);
    // Both words are unpacked so that PRESProductVersion_compare decides the order, the same
    // comparison that the directed write decoding in RemoteParticipantQueries.cpp uses for
    // versions.
    const PRESProductVersion vl = PRESRemoteParticipant_productVersionOfWord(l->productVersion);
    const PRESProductVersion vr = PRESRemoteParticipant_productVersionOfWord(r->productVersion);
    return (int)PRESProductVersion_compare(&vl, &vr);
}

void PRESParticipant_copyRemoteParticipantSecurityHandshakeInfo(struct PRESRemoteParticipantSignatureSlot *destination,
                                                                const struct PRESRemoteParticipantRW *rw) noexcept
{
    const PRESRemoteParticipantSignatureSlot &slot = rw->discoverySampleSignatures[0];
    destination->epoch = slot.epoch;
    destination->nonce = slot.nonce;
    // The length bounds the memcpy below, so it is cut to the array size before any byte is
    // copied. The cut value is also what the destination receives, which keeps its length within
    // its own array.
    const uint8_t length =
        slot.hash.length <= sizeof(slot.hash.value) ? slot.hash.length : (uint8_t)sizeof(slot.hash.value);
    // Copies just the bytes in use; destination bytes beyond the length keep whatever they held
    // before.
    memcpy(destination->hash.value, slot.hash.value, length);
    destination->hash.length = length;
    destination->hash.flags = slot.hash.flags;
}

int PRESRemoteParticipantRemovedIdentityInfo_compare(const struct PRESRemoteParticipantRemovedIdentityInfo *a,
                                                     const struct PRESRemoteParticipantRemovedIdentityInfo *b) noexcept
{
    // The first differing word decides: (1, 9, 9) sorts before (2, 0, 0), whatever the later words
    // hold.
    if (int c = rppOrder(a->prefix.hostId, b->prefix.hostId)) return c;
    if (int c = rppOrder(a->prefix.appId, b->prefix.appId)) return c;
    return rppOrder(a->prefix.instanceId, b->prefix.instanceId);
}
