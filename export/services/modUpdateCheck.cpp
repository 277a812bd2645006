/*
 * Looks up a tool's published version in a list fetched over HTTP, weighs it against the program's
 * own, and separately starts a local hook program. The interactive check goes through
 * GetPublishedVersion, which fetches with HttpGetText and normalises with PadVersionString, to a
 * message box and perhaps to openInBrowser. Both versions must pass through PadVersionString
 * before they meet, because they are compared as plain text. Failures of the lookup and of the
 * hook come back as empty text or 0, so callers test the result. The browser hook and the
 * once-only curl set-up are kept between calls.
 */
#include "export/services/modUpdateCheck.h"

#include "export/base/App.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/services/Utilities.h"
#include "platform/process/Process.h"
#include "platform/text/Cp1252.h"

#include <QString>
#include <QUrl>

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kModule = "modUpdateCheck";
constexpr const char* kHomePagePath = "/Applications/General/VELKAR/VELKAR.html";
constexpr const char* kDownloadListPath = "/SiteList/AllDownloads/AllDownloads.XML";
constexpr const char* kKeySuffix = "^ifram_a";
constexpr const char* kVersionMarker = "<cell>";
constexpr const char* kUserAgent = "HTTP Generic";
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;

// The function-local static is built on first use, and returning it by reference lets
// setOpenUrlForTesting and openInBrowser work on the same object.
std::function<void(const std::string&)>& openUrlHook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

// The program's own version: major, minor and revision joined by ".".
std::string versionText()
{
    return std::to_string(App::Major()) + "." + std::to_string(App::Minor()) + "." + std::to_string(App::Revision());
}

// The tools site's host name: the site's address without its scheme.
std::string toolsSiteHost()
{
    const std::string site = App::WebSite();
    const size_t scheme = site.find("://");
    return scheme == std::string::npos ? site : site.substr(scheme + 3);
}

bool isWebAddress(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    return parsed.isValid() && (parsed.scheme() == "http" || parsed.scheme() == "https");
}

// The first position of needle in haystack at or after from, letters compared without
// case; npos when there is none.
size_t findNoCase(const std::string& haystack, const std::string& needle, size_t from = 0)
{
    if (needle.size() > haystack.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        // The casts matter: the list may hold bytes above 127, and tolower is undefined for
        // negative values other than EOF.
        while (k < needle.size() && std::tolower(static_cast<unsigned char>(haystack[i + k])) ==
                                        std::tolower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

// Leading zeros go before the padding, so "128" and "00128" both give "0128". An empty part, or
// one with a character that is not a digit, comes back unchanged.
std::string padPart(const std::string& part)
{
    for (const char c : part)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return part;
    if (part.empty())
        return part;
    // A part made only of zeros has no first non-zero digit; it becomes "0" here and "0000" below.
    const size_t first = part.find_first_not_of('0');
    std::string digits = first == std::string::npos ? "0" : part.substr(first);
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

void openInBrowser(const std::string& url)
{
    // Only a web address goes to the desktop's handler: it would open (or run) anything.
    if (!isWebAddress(url))
        return;
    if (const auto& hook = openUrlHook()) {
        hook(url);
        return;
    }
    OpenWithDesktop(url);
}

// Curl's write callback; user is the string set with CURLOPT_WRITEDATA. A body can arrive in many
// calls, so the cap is tested against the running total: with 1,048,000 bytes held, 576 more still
// fit and 577 end the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // Returning less than was given abandons the transfer.
    if (body->size() + bytes > kMaxDownloadListSize)
        return 0;
    body->append(data, bytes);
    return bytes;
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::string HomePageURL()
{
    return App::WebSite() + kHomePagePath;
}

uint32_t StartVersionCheckHook(const std::string& url, const std::string& title)
{
    try {
        const std::string hook = App::Path() + "/test.bat";
        if (!fso::FileExists(hook))
            return 0;
        // The first element is the program itself, so a script sees the version as $1, the url as
        // $2 and the title, if passed, as $3.
        std::vector<std::string> argv = {hook, versionText(), url};
        if (title.size() > 1)
            argv.push_back(title);
        // Never waited for: reaped in the background when it ends.
        return platform::spawnDetached(argv);
    } catch (...) {
        return 0;
    }
}

void StartBackgroundVersionCheck(const std::string& url, const std::string& title)
{
    StartVersionCheckHook(url, title);
}

void checkForUpdatedVersion_Foreground(const std::string& url, const std::string& title)
{
    StatementGuard guard([](const VbError& e) {
        prompt::MsgBox(ErrorLine("Error ", e, ModuleTail("checkForUpdatedVersion_Foreground", kModule)));
    });
    std::string published;
    std::string own;
    guard([&] { published = GetPublishedVersion(url, title); });
    guard([&] { own = PadVersionString(versionText()); });
    if (guard.test([&] { return published.empty(); })) {
        guard([] {
            prompt::MsgBox("Unable to contact application home page to check for version.  You can access the home "
                           "page and check for updated versions of all Zorva Olvane tools by going to " +
                           toolsSiteHost());
        });
        return;
    }
    // Padding makes text order follow number order while parts have at most four digits:
    // "0004.0010.0000" sorts after "0004.0002.0017", though "4.10.0" sorts before "4.2.17".
    if (guard.test([&] { return own >= published; })) {
        guard([] { prompt::MsgBox("You have the most up to date version of this tool installed"); });
        return;
    }
    // Cancel is the starting value, so a box that fails to show does not lead to the browser.
    prompt::Answer answer = prompt::Answer::Cancel;
    guard([&] {
        answer = prompt::MsgBox("An updated version of this tool is available on " + toolsSiteHost() +
                                    ".  Click OK to open the application home page now",
                                prompt::Buttons::OKCancel, "Updated version is available");
    });
    if (answer == prompt::Answer::OK)
        guard([&] { openInBrowser(url); });
}

std::string GetPublishedVersion(const std::string& url, const std::string& title)
{
    try {
        const std::string site = App::WebSite();
        // The substr below would throw for a url shorter than the site's address.
        if (url.size() < site.size())
            return {};
        const std::string list = HttpGetText(site + kDownloadListPath, 0);
        if (list.size() < 10)
            return {};
        const std::string path = url.substr(site.size());
        const std::string key = (title.size() > 1 ? title : std::string()) + "^" + path + kKeySuffix;
        const size_t entry = findNoCase(list, key);
        if (entry == std::string::npos)
            return {};
        // Searching from the entry on passes over the cells of tools listed earlier.
        const size_t marker = findNoCase(list, kVersionMarker, entry);
        if (marker == std::string::npos)
            return {};
        std::string version;
        for (size_t i = marker + std::string(kVersionMarker).size(); i < list.size(); ++i) {
            const char c = list[i];
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
                break;
            version += c;
        }
        // Digits without a dot, such as "42180", make PadVersionString show its own box before it
        // gives "", so the interactive check then shows a second one.
        return PadVersionString(version);
    } catch (...) {
        return {};
    }
}

std::string HttpGetText(const std::string& url, int32_t accessType)
{
    try {
        initialiseCurl();
        const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl)
            return {};
        std::string body;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // The scheme limit is repeated for redirects, so that a web address cannot lead on to a
        // file or another protocol.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        // This refuses a body whose announced length is over the cap; collectBody enforces the
        // same cap on the bytes that arrive.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadListSize));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        // An empty proxy name makes curl ignore proxy environment variables; leaving the option
        // unset lets curl use them.
        if (accessType == 1)
            curl_easy_setopt(c, CURLOPT_PROXY, "");
        if (curl_easy_perform(c) != CURLE_OK)
            return {};
        return platform::cp1252ToUtf8(body);
    } catch (...) {
        return {};
    }
}

std::string PadVersionString(const std::string& strVersion)
{
    std::string padded;
    StatementGuard guard(
        [](const VbError& e) { prompt::MsgBox(ErrorLine("(error):", e, ModuleTail("PadVersionString", kModule))); });
    guard([&] {
        if (strVersion.size() < 4)
            return;
        // The guard around this block catches the error and shows it, and padded is still empty
        // then, so the caller gets "".
        if (strVersion.find('.') == std::string::npos)
            throw VbError(9, "Subscript out of range");
        std::string joined;
        size_t start = 0;
        while (true) {
            const size_t dot = strVersion.find('.', start);
            joined += padPart(strVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            joined += '.';
            start = dot + 1;
        }
        padded = joined;
    });
    return padded;
}

void setOpenUrlForTesting(std::function<void(const std::string& url)> open)
{
    openUrlHook() = std::move(open);
}
