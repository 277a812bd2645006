/*
 * Turns a sender address into the alias of its sender by trying its forms in a fixed order: too
 * short, a leading "CN=", the messaging system's own name, then the last "/CN=". The order
 * matters, since an address that begins with "CN=" returns before the search for "/CN=" and keeps
 * its whole name. Comparisons ignore case by searching upper-cased copies, while the result is cut
 * from the original text and so keeps its spelling.
 */
#include "export/messages/SenderAlias.h"

#include "export/base/ErrorLine.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"

namespace {

// The last occurrence of needle in text, compared without case; npos when there is none.
size_t lastNoCase(const std::string& text, const std::string& needle)
{
    const std::string upperText = vb::UCase(text);
    return upperText.rfind(vb::UCase(needle));
}

// Every occurrence of from (compared without case) replaced by to.
std::string replaceNoCase(const std::string& text, const std::string& from, const std::string& to)
{
    const std::string upperText = vb::UCase(text);
    const std::string upperFrom = vb::UCase(from);
    std::string out;
    size_t start = 0;
    // from must not be empty, or start would never advance. In "Ann Lee/O=Acme" the match at 7
    // appends "Ann Lee/" and moves start to 10, leaving "Acme" for the return.
    for (size_t at = upperText.find(upperFrom); at != std::string::npos; at = upperText.find(upperFrom, start)) {
        out += text.substr(start, at - start) + to;
        start = at + from.size();
    }
    return out + text.substr(start);
}

} // namespace

std::string strFetchAliasFromSenderAddress(const std::string& address)
{
    StatementGuard guard([](const VbError& e) {
        LogLine(ErrorLine("(error) ", e, ModuleTail("strFetchAliasFromSenderAddress", "modOlvaneMessages")));
    });
    std::string result;
    if (address.size() < 4) {
        guard([] {
            LogDebug("[debug] sender address padded to FindSenderByAddress is too short, defaulting to outside "
                     "caller.");
        });
        return {};
    }
    // A Domino sender: CN=Ann Lee/O=Acme gives Ann Lee/Acme.
    if (vb::StartsWithNoCase(address, "CN=")) {
        guard([&] { result = replaceNoCase(address.substr(3), "/O=", "/"); });
        return result;
    }
    if (vb::EqualsNoCase(address, "Olvane Messaging System"))
        return {};
    // An Exchange sender: /O=Org/OU=Site/CN=Recipients/CN=annl gives annl.
    const size_t marker = lastNoCase(address, "/CN=");
    // A marker at 0 has nothing before it, so "/CN=annl" counts as an outside caller.
    if (marker == std::string::npos || marker == 0) {
        guard([] {
            LogDebug("[debug] the sender address did not contain an instanced of '/CN=' - defaulting to the outside "
                     "caller.");
        });
        return {};
    }
    guard([&] { result = address.substr(marker + 4); });
    return result;
}
