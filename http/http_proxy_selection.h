#ifndef ZARN_HTTP_HTTP_PROXY_SELECTION_H_
#define ZARN_HTTP_HTTP_PROXY_SELECTION_H_

#include <optional>
#include <string>
#include <vector>

namespace zarn {

// The system's own proxy rules, shared by the manual and the automatic kind.
//
// A proxy list holds entries separated by ';' or ' ': "http=host:port" entries and plain
// entries ("host:port", "http://user:password@host:port"); entries for other schemes
// ("https=...") are never chosen. The user info of an entry ("user:password@") belongs to
// the entry whatever it holds ('=', ';', ' ', '@'). A bypass list holds host patterns in
// which '*' matches any run of characters; every other character keeps its
// regular-expression meaning and matching is case-sensitive.

// The first non-empty "http=" entry, else the first plain entry; "" when none, when the
// choice is ":" or "::", or when the URL's host is on the bypass list. A host that names
// an address is matched in its normal form (NormalAddress), so that one pattern meets
// every spelling of an address. The choice's user info is answered with '@' and ' '
// percent-encoded, as libcurl needs them. Throws Poco::SyntaxException for a URL that
// cannot be parsed.
std::string SelectProxyForUrl(const std::string& url, const std::string& proxyList,
                              const std::string& bypassList);

// The entries of a proxy list, in order: the maximal runs of characters other than ';'
// and ' ', except that the user info of an entry in URL form ("scheme://user:pass@...")
// may hold separators. It ends at its first '@', or at a later one that follows without a
// separator in between.
std::vector<std::string> SplitProxyList(const std::string& text);

// The one spelling of the address a URL's host (as Poco::URI gives it) names, or none when
// it names no address. An IPv4 address in any form libcurl reads as one ("10.1",
// "012.0.0.1", "0xa000001": numbers in decimal, octal or hexadecimal, the last one filling
// the bytes left) is written in dotted decimal ("10.0.0.1"). An IPv6 address, any zone
// ("%25eth0") dropped, is written as eight groups of four lower-case hexadecimal digits
// ("0000:0000:0000:0000:0000:0000:0000:0001"): a range of them is then a fixed run of
// leading digits, which a pattern can name.
std::optional<std::string> NormalAddress(const std::string& host);

// True when any entry of the bypass list (split on ';' and ' ') matches the whole host. An
// entry that is no valid pattern matches nothing; the others still decide.
bool MatchesProxyBypassList(const std::string& host, const std::string& bypassList);

// True when the entry, as a pattern, matches the whole host. Throws
// boost::xpressive::regex_error for an entry that is no valid pattern.
bool MatchesProxyBypassEntry(const std::string& host, const std::string& entry);

}  // namespace zarn

#endif  // ZARN_HTTP_HTTP_PROXY_SELECTION_H_
