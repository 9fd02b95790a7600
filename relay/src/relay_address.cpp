/*
 * Parses the app's relay address into six leading segments, a path and a query, and builds the
 * target sent upstream for a provider route. parse rejects addresses outside the prefix, addresses
 * with a missing or empty segment, and addresses whose path has a "." or ".." segment once
 * percent-decoded. upstreamTarget joins the route's base path to the path, swaps in the route's
 * account and rewrites the "key" query parameter. The header predicates name, by exact lower-case
 * name, what is not passed on.
 */
#include "relay_address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace {
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two more characters after it. When they are not both hex digits, or the text
        // ends first, the "%" is kept: "a%2Fb" gives "a/b" and "a%zz" stays "a%zz".
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                if (c >= 'A' && c <= 'F')
                    return c - 'A' + 10;
                return -1;
            };
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percentEncoded(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only unreserved characters pass; every other byte becomes upper-case %XX, so a space
        // gives "%20".
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xf]);
        }
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // When no separator remains, end is npos and substr takes the rest. So "a//b" splits into
        // "a", "" and "b", and an empty text gives one empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool climbs(std::string_view path) {
    for (const std::string_view segment : split(path, '/')) {
        // Decoding first catches ".." spelled as "%2e%2E".
        const std::string decoded = percentDecoded(segment);
        if (decoded == "." || decoded == "..")
            return true;
    }
    return false;
}
} // namespace

std::optional<RelayAddress> RelayAddress::parse(std::string_view target,
                                                std::string_view pathPrefix) {
    // A prefix of "/p" also matches "/pq/…". That leaves "q/…", which then fails the first
    // segment's leading-slash check.
    if (target.substr(0, pathPrefix.size()) != pathPrefix)
        return std::nullopt;
    target.remove_prefix(pathPrefix.size());
    RelayAddress address;
    if (const std::size_t mark = target.find('?'); mark != std::string_view::npos) {
        address.query = std::string(target.substr(mark + 1));
        target = target.substr(0, mark);
    }
    std::array<std::string_view, 6> heads;
    // Each of the six segments needs its own leading "/" and at least one character, so "//"
    // anywhere among them rejects the address.
    for (std::string_view &head : heads) {
        if (target.empty() || target.front() != '/')
            return std::nullopt;
        target.remove_prefix(1);
        const std::size_t slash = target.find('/');
        head = target.substr(0, slash);
        if (head.empty())
            return std::nullopt;
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
    address.host = std::string(heads[0]);
    address.accountId = percentDecoded(heads[1]);
    address.deviceId = percentDecoded(heads[2]);
    // The host and token are kept as sent, without percent-decoding.
    address.token = std::string(heads[3]);
    address.platform = percentDecoded(heads[4]);
    address.version = percentDecoded(heads[5]);
    // Whatever follows the sixth segment is the path, starting with "/"; both ".../1.0" and
    // ".../1.0/" give "/".
    address.path = target.empty() ? "/" : std::string(target);
    if (climbs(address.path))
        return std::nullopt;
    return address;
}

std::string RelayAddress::upstreamTarget(const ProviderRoute &route) const {
    std::string target = route.upstream.basePath + path;
    if (!route.accountId.empty()) {
        static constexpr std::string_view accounts = "/accounts/";
        // Only the first "/accounts/" in the joined target is used, and it may lie in the base
        // path. The segment after it is replaced, so "/v1/accounts/abc/ai" becomes
        // "/v1/accounts/<route id>/ai". When nothing follows the "/accounts/", the id is appended.
        if (const std::size_t at = target.find(accounts); at != std::string::npos) {
            const std::size_t start = at + accounts.size();
            const std::size_t end = std::min(target.find('/', start), target.size());
            target.replace(start, end - start, route.accountId);
        }
    }

    const bool keyInQuery = route.keyPlacement == KeyPlacement::KeyQueryParam;
    const bool googleKey = keyInQuery || route.keyPlacement == KeyPlacement::GoogApiKey;
    std::string kept;
    if (!query.empty()) {
        for (const std::string_view item : split(query, '&')) {
            // For Google-style keys, any parameter named "key", with or without "=", is dropped;
            // the other items keep their order.
            if (googleKey && item.substr(0, item.find('=')) == "key")
                continue;
            kept.append(kept.empty() ? "" : "&").append(item);
        }
    }
    // The deployer's key is encoded so an "&" or "=" in it cannot split the query.
    if (keyInQuery)
        kept.append(kept.empty() ? "" : "&").append("key=").append(percentEncoded(route.key));
    if (!kept.empty())
        target.append("?").append(kept);
    return target;
}

bool isHopByHopHeader(std::string_view name) {
    // Names are compared exactly, so callers must pass them in lower case.
    static constexpr std::array<std::string_view, 9> names = {
        "connection",        "keep-alive",     "proxy-connection",  "te", "trailer", "upgrade",
        "transfer-encoding", "content-length", "proxy-authenticate"};
    for (const std::string_view hop : names)
        if (name == hop)
            return true;
    return false;
}

bool isDroppedRequestHeader(std::string_view name) {
    return isHopByHopHeader(name) || name == "host" || name == "authorization" ||
           name == "x-api-key" || name == "x-goog-api-key" || name == "proxy-authorization";
}
