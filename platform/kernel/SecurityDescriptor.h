#pragma once
// Security descriptors in the self-relative layout Windows hands them over in: a
// 20-byte header (revision 1, control flags with SE_SELF_RELATIVE, the offsets of owner,
// group, system ACL and discretionary ACL), then the parts. The registry keeps one per
// key and merges or returns the parts a caller names by its security information.
//
// Only the layout is checked (revision, offsets, SID and ACL headers, ACE sizes); what
// the ACLs grant is not interpreted: the registry store itself is one file guarded by
// its file mode, and no access check is made per key.

#include "platform/kernel/WinTypes.h"

#include <string>

constexpr DWORD OWNER_SECURITY_INFORMATION = 0x1;
constexpr DWORD GROUP_SECURITY_INFORMATION = 0x2;
constexpr DWORD DACL_SECURITY_INFORMATION = 0x4;
constexpr DWORD SACL_SECURITY_INFORMATION = 0x8;

constexpr WORD SE_OWNER_DEFAULTED = 0x0001;
constexpr WORD SE_GROUP_DEFAULTED = 0x0002;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_DEFAULTED = 0x0008;
constexpr WORD SE_SACL_PRESENT = 0x0010;
constexpr WORD SE_SACL_DEFAULTED = 0x0020;
constexpr WORD SE_DACL_AUTO_INHERITED = 0x0400;
constexpr WORD SE_SACL_AUTO_INHERITED = 0x0800;
constexpr WORD SE_DACL_PROTECTED = 0x1000;
constexpr WORD SE_SACL_PROTECTED = 0x2000;
constexpr WORD SE_SELF_RELATIVE = 0x8000;

constexpr LONG ERROR_INVALID_SECURITY_DESCR = 1338;

namespace platform {
// The size of a descriptor without any part: the header alone.
constexpr DWORD kEmptyDescriptorSize = 20;
} // namespace platform

namespace platform {

// The four parts of a descriptor, each as its bytes (empty: absent), and the control
// flags that belong to each.
struct SecurityParts
{
    std::string owner;
    std::string group;
    std::string sacl;
    std::string dacl;
    WORD control = 0; // without SE_SELF_RELATIVE
};

// Reads a self-relative descriptor that starts at sd. ERROR_INVALID_PARAMETER for null;
// ERROR_INVALID_SECURITY_DESCR for another revision, an absolute descriptor, or a part
// whose header is malformed. The caller must hand a whole descriptor, as on Windows.
LONG parseSecurityDescriptor(const void* sd, SecurityParts* parts);
// The same over bytes of a known size; nothing is read past them.
LONG parseSecurityDescriptor(const std::string& bytes, SecurityParts* parts);

// The self-relative descriptor of the parts the information names (the others left out).
std::string composeSecurityDescriptor(const SecurityParts& parts, DWORD information);

// target with the parts the information names taken from source.
void mergeSecurityParts(SecurityParts* target, const SecurityParts& source, DWORD information);

} // namespace platform
