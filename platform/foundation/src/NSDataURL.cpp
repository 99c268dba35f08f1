// NSDataURL.cpp: NSData's whole-resource reads from URLs: file URLs through the file system,
// http, https and ftp through libcurl, bounded in time, size and redirects.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <curl/curl.h>
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>

namespace {

constexpr double kDefaultTimeoutSeconds = 60;
constexpr double kDefaultConnectTimeoutSeconds = 15;
constexpr size_t kDefaultMaxBytes = size_t(64) << 20;
constexpr long kMaxRedirects = 10;
// The protocols a transfer may use, also after a redirect: never file:, dict:, gopher:, ...
constexpr const char kAllowedProtocols[] = "http,https,ftp";

// A positive number from the environment; nullopt when the variable is unset or not one.
std::optional<double> positiveFromEnvironment(const char *name) {
  const char *text = getenv(name);
  if (!text || !*text) return std::nullopt;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

struct Limits {
  long timeoutMillis;
  long connectTimeoutMillis;
  size_t maxBytes;
};

// $PLATFORM_URL_TIMEOUT (seconds, total per transfer, fractions allowed) and
// $PLATFORM_URL_MAX_BYTES replace the defaults; read at each transfer.
Limits currentLimits() {
  double total = positiveFromEnvironment("PLATFORM_URL_TIMEOUT").value_or(kDefaultTimeoutSeconds);
  total = std::min(total, 24.0 * 3600);
  double connect = std::min(total, kDefaultConnectTimeoutSeconds);
  double maxBytes = positiveFromEnvironment("PLATFORM_URL_MAX_BYTES").value_or(double(kDefaultMaxBytes));
  maxBytes = std::min(std::floor(maxBytes), double(size_t(1) << 40));
  // A time-out below a millisecond would be 0, which libcurl takes as "none".
  return {std::max(1L, long(total * 1000)), std::max(1L, long(connect * 1000)), size_t(maxBytes)};
}

// libcurl's process-wide set-up, once, before the first transfer of any thread.
bool curlReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct Sink {
  std::string bytes;
  size_t maxBytes;
};

size_t collect(char *data, size_t size, size_t count, void *user) {
  Sink *sink = static_cast<Sink *>(user);
  size_t n = size * count;
  // Returning less than n ends the transfer with an error: past the cap, or out of memory.
  if (n > sink->maxBytes - sink->bytes.size()) return 0;
  try {
    sink->bytes.append(data, n);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return n;
}

struct EasyHandle {
  CURL *h = curl_easy_init();
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
  }
};

// The body of a network resource, or nullopt on any failure: a transfer error, a time-out,
// more than the cap, too many redirects, or an HTTP status outside 2xx.
std::optional<std::string> fetch(const std::string &url) {
  if (!curlReady()) return std::nullopt;
  EasyHandle easy;
  if (!easy.h) return std::nullopt;
  Limits limits = currentLimits();
  Sink sink{std::string(), limits.maxBytes};
  CURL *h = easy.h;
  bool set = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
#if LIBCURL_VERSION_NUM >= 0x075500
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
#else
             curl_easy_setopt(h, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP)) ==
                 CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP)) ==
                 CURLE_OK &&
#endif
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.timeoutMillis) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMillis) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
             // No signals: time-outs must not raise SIGALRM in a threaded host.
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  if (!set || curl_easy_perform(h) != CURLE_OK) return std::nullopt;
  // FAILONERROR leaves out 4xx and 5xx; a final 1xx or 3xx (a redirect without a target) is
  // no resource either. FTP's final replies are 2xx as well.
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status < 200 || status > 299)
    return std::nullopt;
  return std::move(sink.bytes);
}

bool schemeIs(CFStringRef scheme, CFStringRef name) {
  return CFStringCompare(scheme, name, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
}

// A new (+1) data object with the resource's bytes, or NULL.
CFDataRef readURL(const NSURL *url) {
  if (!url || !url->isKindOfClass(NSURL::class_())) return nullptr;
  ps::CFRef<CFURLRef> absolute(CFURLCopyAbsoluteURL(url));
  if (!absolute) return nullptr;
  ps::CFRef<CFStringRef> scheme(CFURLCopyScheme(absolute.get()));
  if (!scheme) return nullptr;
  std::optional<std::string> bytes;
  if (schemeIs(scheme.get(), CFSTR("file"))) {
    std::optional<std::string> path = ps::fsPath(absolute.get());
    std::string read;
    if (path && ps::readFile(*path, read) == 0) bytes = std::move(read);
  } else if (schemeIs(scheme.get(), CFSTR("http")) || schemeIs(scheme.get(), CFSTR("https")) ||
             schemeIs(scheme.get(), CFSTR("ftp"))) {
    std::optional<std::string> text = ps::utf8(CFURLGetString(absolute.get()));
    if (text && text->find('\0') == std::string::npos) bytes = fetch(*text);
  }
  if (!bytes) return nullptr;
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes->data()), static_cast<CFIndex>(bytes->size()));
}

}  // namespace

NSData *NSData::dataWithContentsOfURL_(const NSURL *url) {
  NSData *d = alloc()->initWithContentsOfURL_(url);
  return d ? static_cast<NSData *>(d->autorelease()) : nil;
}
PS_FACTORY(NSData, dataWithContentsOfURL_, initWithContentsOfURL_);

NSData *NSData::initWithContentsOfURL_(const NSURL *url) {
  return static_cast<NSData *>(ps::initWith(this, readURL(url)));
}
PS_METHOD(NSData, initWithContentsOfURL_);
