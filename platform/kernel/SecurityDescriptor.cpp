/*
 * Converts between self-relative security descriptors, a 20-byte header followed by the parts it
 * points to by offset, and SecurityParts, which holds owner, group, SACL and DACL as raw byte
 * strings plus their control flags. Parsing checks the header and the structure of the parts
 * before handing them out; composing lays out selected parts again, and merging replaces selected
 * parts in an existing set. An information mask picks the parts for both of these. An empty ACL
 * string with its present flag set stands for the null ACL.
 */
#include "platform/kernel/SecurityDescriptor.h"

#include <cstring>

namespace platform {
namespace {

// Revision at byte 0, control flags at 2, then 4-byte offsets of owner, group, SACL and DACL at 4,
// 8, 12 and 16.
constexpr size_t kHeaderSize = 20;
constexpr BYTE kRevision = 1;
constexpr BYTE kSidRevision = 1;
constexpr BYTE kMaxSubAuthorities = 15;
constexpr size_t kAclHeaderSize = 8;
constexpr size_t kAceHeaderSize = 4;
// A descriptor handed over by pointer carries no size; one this large is not one.
constexpr size_t kLargestDescriptor = 0x20000;

// Each mask gathers the control flags that travel with one part when it is composed or merged.
constexpr WORD kOwnerControl = SE_OWNER_DEFAULTED;
constexpr WORD kGroupControl = SE_GROUP_DEFAULTED;
constexpr WORD kDaclControl = SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED;
constexpr WORD kSaclControl = SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_AUTO_INHERITED | SE_SACL_PROTECTED;

WORD word(const BYTE* at)
{
    WORD value = 0;
    // memcpy works at any alignment, which reading through a cast pointer would not guarantee.
    std::memcpy(&value, at, sizeof value);
    return value;
}

DWORD dword(const BYTE* at)
{
    DWORD value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The SID at offset; false when it does not fit or is not a SID.
bool readSid(const BYTE* base, size_t limit, DWORD offset, std::string* sid)
{
    if (offset < kHeaderSize || offset + 8 > limit)
        return false;
    const BYTE* at = base + offset;
    if (at[0] != kSidRevision || at[1] > kMaxSubAuthorities)
        return false;
    // 8 fixed bytes and 4 per sub-authority: a count of 5 gives 28 bytes, the limit of 15 gives
    // 68.
    const size_t size = 8 + 4 * static_cast<size_t>(at[1]);
    if (offset + size > limit)
        return false;
    sid->assign(reinterpret_cast<const char*>(at), size);
    return true;
}

// The ACL at offset, its ACEs walked by their sizes; false when it is malformed.
bool readAcl(const BYTE* base, size_t limit, DWORD offset, std::string* acl)
{
    if (offset < kHeaderSize || offset + kAclHeaderSize > limit)
        return false;
    const BYTE* at = base + offset;
    const BYTE revision = at[0];
    const size_t size = word(at + 2);
    const size_t count = word(at + 4);
    if ((revision != 2 && revision != 4) || size < kAclHeaderSize || size % 4 != 0 || offset + size > limit)
        return false;
    // ACEs follow the 8-byte header back to back: sizes 20 and 24 move used to 28 and then 52.
    // Bytes left after the last ACE are accepted and copied along, since size may exceed used.
    size_t used = kAclHeaderSize;
    for (size_t i = 0; i < count; ++i) {
        if (used + kAceHeaderSize > size)
            return false;
        const size_t aceSize = word(at + used + 2);
        if (aceSize < kAceHeaderSize || aceSize % 4 != 0 || used + aceSize > size)
            return false;
        used += aceSize;
    }
    acl->assign(reinterpret_cast<const char*>(at), size);
    return true;
}

LONG parse(const BYTE* base, size_t limit, SecurityParts* parts)
{
    if (limit < kHeaderSize)
        return ERROR_INVALID_SECURITY_DESCR;
    const WORD control = word(base + 2);
    if (base[0] != kRevision || (control & SE_SELF_RELATIVE) == 0)
        return ERROR_INVALID_SECURITY_DESCR;
    const DWORD owner = dword(base + 4);
    const DWORD group = dword(base + 8);
    const DWORD sacl = dword(base + 12);
    const DWORD dacl = dword(base + 16);
    // Filled first and copied out at the end, so a failed parse leaves the caller's parts as they
    // were.
    SecurityParts read;
    // The self-relative flag is dropped here; composing sets it again.
    read.control = control & (kOwnerControl | kGroupControl | kDaclControl | kSaclControl);
    if ((owner != 0 && !readSid(base, limit, owner, &read.owner)) ||
        (group != 0 && !readSid(base, limit, group, &read.group)))
        return ERROR_INVALID_SECURITY_DESCR;
    // An ACL counts only when its present flag is set; a present ACL at offset 0 is the
    // null ACL (no protection).
    if ((control & SE_SACL_PRESENT) != 0 && sacl != 0 && !readAcl(base, limit, sacl, &read.sacl))
        return ERROR_INVALID_SECURITY_DESCR;
    if ((control & SE_DACL_PRESENT) != 0 && dacl != 0 && !readAcl(base, limit, dacl, &read.dacl))
        return ERROR_INVALID_SECURITY_DESCR;
    *parts = read;
    return ERROR_SUCCESS;
}

void putDword(std::string* out, size_t at, DWORD value)
{
    std::memcpy(out->data() + at, &value, sizeof value);
}

} // namespace

LONG parseSecurityDescriptor(const void* sd, SecurityParts* parts)
{
    if (sd == nullptr)
        return ERROR_INVALID_PARAMETER;
    return parse(static_cast<const BYTE*>(sd), kLargestDescriptor, parts);
}

LONG parseSecurityDescriptor(const std::string& bytes, SecurityParts* parts)
{
    return parse(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), parts);
}

std::string composeSecurityDescriptor(const SecurityParts& parts, DWORD information)
{
    std::string out(kHeaderSize, '\0');
    WORD control = SE_SELF_RELATIVE;
    auto append = [&out](const std::string& part, size_t offsetAt) {
        // The offset stays 0 for an empty part, which for a present ACL means the null ACL.
        if (part.empty())
            return;
        // A part goes at the current end: without a SACL, a 52-byte DACL lands at 20, a 28-byte
        // owner at 72 and the group at 100.
        putDword(&out, offsetAt, static_cast<DWORD>(out.size()));
        out += part;
    };
    if ((information & SACL_SECURITY_INFORMATION) != 0) {
        control |= parts.control & kSaclControl;
        if ((parts.control & SE_SACL_PRESENT) != 0)
            append(parts.sacl, 12);
    }
    if ((information & DACL_SECURITY_INFORMATION) != 0) {
        control |= parts.control & kDaclControl;
        if ((parts.control & SE_DACL_PRESENT) != 0)
            append(parts.dacl, 16);
    }
    if ((information & OWNER_SECURITY_INFORMATION) != 0) {
        control |= parts.control & kOwnerControl;
        append(parts.owner, 4);
    }
    if ((information & GROUP_SECURITY_INFORMATION) != 0) {
        control |= parts.control & kGroupControl;
        append(parts.group, 8);
    }
    out[0] = static_cast<char>(kRevision);
    std::memcpy(out.data() + 2, &control, sizeof control);
    return out;
}

void mergeSecurityParts(SecurityParts* target, const SecurityParts& source, DWORD information)
{
    auto take = [target, &source](WORD mask) {
        // Flags inside the mask come from source, cleared ones included; those outside keep the
        // target's value.
        target->control = static_cast<WORD>((target->control & ~mask) | (source.control & mask));
    };
    if ((information & OWNER_SECURITY_INFORMATION) != 0) {
        // An empty source part replaces too, so a selected part that source lacks is removed from
        // target.
        target->owner = source.owner;
        take(kOwnerControl);
    }
    if ((information & GROUP_SECURITY_INFORMATION) != 0) {
        target->group = source.group;
        take(kGroupControl);
    }
    if ((information & SACL_SECURITY_INFORMATION) != 0) {
        target->sacl = source.sacl;
        take(kSaclControl);
    }
    if ((information & DACL_SECURITY_INFORMATION) != 0) {
        target->dacl = source.dacl;
        take(kDaclControl);
    }
}

} // namespace platform
