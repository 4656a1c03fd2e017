/* The printer of PeerIdlPrinter.h. */
#include "support/PeerIdlPrinter.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/print/TypeCodePrint.h"
#include "xcdr/typeCode/TypeCode.h"

namespace zephtest {
namespace {

std::string printed(const ORXCdrTypeCode *tc)
{
    ORXCdrTypeCodePrintFormat format{0, 0, ORX_CDR_TYPECODE_PRINT_IDL};
    uint32_t size = 0;
    if (!ORXCdrTypeCodePrint_to_string_w_format(tc, nullptr, &size, format) || size == 0) return {};
    std::vector<char> text(size);
    if (!ORXCdrTypeCodePrint_to_string_w_format(tc, text.data(), &size, format)) return {};
    return std::string(text.data());
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isNeverSerialized(const ORXCdrTypeCode *tc, const std::string &line)
{
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        const ORXCdrTypeCodeMember &m = tc->members[i];
        if (m.annotations.memberSetting == 0 && endsWith(line, std::string(" ") + m.name + ";")) return true;
    }
    return false;
}

bool isAppendable(const ORXCdrTypeCode *tc)
{
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    return (kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION) &&
           (tc->kind & (ORX_CDR_TYPE_FLAG_FINAL | ORX_CDR_TYPE_FLAG_MUTABLE)) == 0;
}

/* IDL keywords that member names of the generated types may spell: the
 * peer's IDL escapes them with a leading underscore (the wire form of a
 * member does not hold its name). */
bool isIdlKeyword(const std::string &word)
{
    static const char *const keywords[] = {"bitmask", "bitset",  "map",      "port",    "component", "home",
                                           "factory", "context", "in",       "out",     "inout",     "local",
                                           "native",  "custom",  "supports", "private", "public",    "oneway",
                                           "raises",  "getter",  "setter",   "manages", "provides",  "uses"};
    for (const char *k : keywords) {
        if (word == k) return true;
    }
    return false;
}

bool sameIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    }
    return true;
}

/* A member line with its name escaped where it is a keyword, and renamed
 * (a trailing underscore) where it spells the enclosing type's name in
 * another case, which IDL takes for a collision (State's member state).
 * Neither changes the wire form, which holds no member names. */
std::string escapedMember(const std::string &line, const std::string &typeName)
{
    if (!endsWith(line, ";") || endsWith(line, "};")) return line;
    const size_t end = line.size() - 1;
    size_t start = end;
    while (start > 0 && (isalnum((unsigned char)line[start - 1]) || line[start - 1] == '_')) --start;
    const std::string name = line.substr(start, end - start);
    if (!typeName.empty() && sameIgnoringCase(name, typeName)) return line.substr(0, end) + "_;";
    if (!isIdlKeyword(name)) return line;
    return line.substr(0, start) + "_" + line.substr(start);
}

/* The printer's text of one type, as the peer's idlc reads it. */
std::string peerIdl(const ORXCdrTypeCode *tc)
{
    std::string out;
    /* Members of structures and unions only (an alias's line names the
     * alias itself). */
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
    const bool hasMembers = kind == ORX_CDR_TK_STRUCT || kind == ORX_CDR_TK_UNION;
    const std::string scoped = hasMembers && tc->name != nullptr ? tc->name : "";
    const size_t colon = scoped.rfind("::");
    const std::string typeName = colon == std::string::npos ? scoped : scoped.substr(colon + 2);
    for (std::string line : lines(printed(tc))) {
        const size_t indent = line.find_first_not_of(' ');
        const std::string body = indent == std::string::npos ? std::string() : line.substr(indent);
        if (isNeverSerialized(tc, line)) continue;
        if (isAppendable(tc) && (body.rfind("struct ", 0) == 0 || body.rfind("union ", 0) == 0)) {
            out += line.substr(0, indent) + "@appendable\n";
        }
        if (tc->isPointer != 0 && body.rfind("typedef ", 0) == 0) {
            const size_t star = line.find(" * ");
            /* Built anew rather than replaced in place: GCC's Release
             * warnings misread the in-place form as an overlapping copy. */
            if (star != std::string::npos) line = line.substr(0, star) + " " + line.substr(star + 3);
        }
        out += escapedMember(line, typeName) + "\n";
    }
    return out;
}

bool writeFile(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

std::string table(const PeerTypeEntry *types, size_t count, const char *idlHeader)
{
    std::string out = "/* generated from the TypeCodes of the type list: the peer's descriptor of each structure */\n";
    out += std::string("#include \"") + idlHeader + "\"\n#include \"support/CyclonePeerCodec.h\"\n\n";
    out += "const struct ZephPeerType zeph_peer_types[] = {\n";
    for (size_t i = 0; i < count; ++i) {
        if (types[i].shape != PeerShape::STRUCT && types[i].shape != PeerShape::UNION) continue;
        out += std::string("    {\"") + types[i].getTypeCode()->name + "\", &" + types[i].cName + "_desc},\n";
    }
    out += "    {0, 0}};\n";
    return out;
}

} // namespace

int printPeerFiles(const PeerTypeEntry *types, size_t count, const char *idlPath, const char *tablePath,
                   const char *idlHeader)
{
    std::string idl = "/* generated from the TypeCodes of the type list by the TypeCode printer */\n";
    for (size_t i = 0; i < count; ++i) {
        const ORXCdrTypeCode *tc = types[i].getTypeCode();
        const std::string text = tc != nullptr ? peerIdl(tc) : std::string();
        if (text.empty()) {
            fprintf(stderr, "no IDL for %s\n", types[i].cName);
            return 1;
        }
        idl += text;
    }
    if (!writeFile(idlPath, idl) || !writeFile(tablePath, table(types, count, idlHeader))) {
        fprintf(stderr, "cannot write %s or %s\n", idlPath, tablePath);
        return 1;
    }
    return 0;
}

} // namespace zephtest
