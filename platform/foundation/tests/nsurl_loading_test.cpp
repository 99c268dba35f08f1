// nsurl_loading_test.cpp: NSData dataWithContentsOfURL: against a local HTTP server (Python's
// http.server on 127.0.0.1, started by the test) and the file system: bodies, error statuses,
// redirects and their bound, the size cap, the time-out, and schemes that are refused.
#include <Foundation/Foundation.h>
#include <CoreFoundation/PSUtil.hpp>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/support.h"

namespace {

// Answers a fixed set of paths; prints its port to the file named by its argument.
constexpr const char kServer[] = R"PY(
import http.server, os, sys

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), sized=True):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if sized:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        p = self.path
        if p == "/ok":
            self.reply(200, b"hello from 127.0.0.1\n")
        elif p == "/empty":
            self.reply(200)
        elif p == "/missing":
            self.reply(404, b"no such page")
        elif p == "/broken":
            self.reply(500, b"server error page")
        elif p.startswith("/hop/"):
            n = int(p[5:])
            self.reply(302, headers=[("Location", "/hop/%d" % (n - 1) if n > 1 else "/ok")])
        elif p == "/loop":
            self.reply(302, headers=[("Location", "/loop")])
        elif p == "/to-file":
            self.reply(302, headers=[("Location", "file:///etc/hostname")])
        elif p == "/redirect-without-target":
            self.reply(302)
        elif p == "/big":
            self.reply(200, b"x" * 5000)
        elif p == "/big-unsized":
            self.reply(200, b"y" * 5000, sized=False)
        else:
            self.reply(404)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
)PY";

class URLLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> python = ps::findProgram("python3");
    havePython_ = python.has_value();
    if (!python) return;
    scratch_ = new testsupport::ScratchDir;
    testsupport::writeFile(scratch_->sub("server.py"), kServer);
    std::string portFile = scratch_->sub("port");
    server_ = new testsupport::Child({*python, scratch_->sub("server.py"), portFile});
    for (int i = 0; i < 200 && !testsupport::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = testsupport::readIfExists(portFile);
  }
  static void TearDownTestSuite() {
    if (server_ && server_->pid() > 0) kill(server_->pid(), SIGTERM);
    delete server_;
    delete scratch_;
    server_ = nullptr;
    scratch_ = nullptr;
  }

  void SetUp() override {
    if (!havePython_) GTEST_SKIP() << "python3 is not available to serve the test pages";
    ASSERT_FALSE(port_.empty()) << "the test server did not start";
    pool_ = PSAutoreleasePoolPush();
  }
  void TearDown() override {
    if (pool_) PSAutoreleasePoolPop(pool_);
  }

  static std::string at(const std::string &path) { return "http://127.0.0.1:" + port_ + path; }
  static NSURL *url(const std::string &text) { return NSURL::URLWithString_(ns(text)); }
  static NSString *ns(const std::string &s) { return NSString::stringWithUTF8String_(s.c_str()); }
  // The body as text, or "<nil>".
  static std::string load(const std::string &text) {
    NSData *d = NSData::dataWithContentsOfURL_(url(text));
    return d ? std::string(static_cast<const char *>(d->bytes()), d->length()) : "<nil>";
  }

  // Never through a proxy: the tests talk to 127.0.0.1 only.
  testsupport::ScopedEnv noProxy_{"NO_PROXY", "*"};
  testsupport::ScopedEnv noProxyLower_{"no_proxy", "*"};
  uintptr_t pool_ = 0;
  static inline testsupport::ScratchDir *scratch_ = nullptr;
  static inline testsupport::Child *server_ = nullptr;
  static inline std::string port_;
  static inline bool havePython_ = false;
};

TEST_F(URLLoading, BodiesStatusesAndRedirects) {
  struct Case {
    const char *path;
    const char *body;
  } cases[] = {
      {"/ok", "hello from 127.0.0.1\n"},
      {"/empty", ""},
      {"/missing", "<nil>"},                  // 404: the error page is no resource
      {"/broken", "<nil>"},                   // 500
      {"/hop/3", "hello from 127.0.0.1\n"},   // redirects followed
      {"/hop/10", "hello from 127.0.0.1\n"},  // ten redirects: the bound
      {"/hop/11", "<nil>"},                   // one more
      {"/loop", "<nil>"},                     // never ends on its own
      {"/to-file", "<nil>"},                  // a redirect may not leave http, https and ftp
      {"/redirect-without-target", "<nil>"},
  };
  for (const Case &c : cases) EXPECT_EQ(load(at(c.path)), c.body) << c.path;

  // The instance side and the class a message is sent to.
  NSData *made = NSData::alloc()->initWithContentsOfURL_(url(at("/ok")));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->length(), 21u);
  made->release();
  NSData *mutableOne = ps::send<NSData *>(NSMutableData::class_(), "dataWithContentsOfURL:", url(at("/ok")));
  ASSERT_TRUE(mutableOne);
  EXPECT_TRUE(mutableOne->isKindOfClass(NSMutableData::class_()));
  EXPECT_FALSE(NSData::alloc()->initWithContentsOfURL_(url(at("/missing"))));
}

TEST_F(URLLoading, SizeCapWithAndWithoutALength) {
  EXPECT_EQ(load(at("/big")).size(), 5000u);  // under the default cap
  testsupport::ScopedEnv cap("PLATFORM_URL_MAX_BYTES", "4999");
  EXPECT_EQ(load(at("/big")), "<nil>");         // refused from its Content-Length
  EXPECT_EQ(load(at("/big-unsized")), "<nil>");  // stopped while reading
  testsupport::ScopedEnv exact("PLATFORM_URL_MAX_BYTES", "5000");
  EXPECT_EQ(load(at("/big")).size(), 5000u);
  EXPECT_EQ(load(at("/big-unsized")).size(), 5000u);
  // A value that is not a positive number leaves the default in force.
  testsupport::ScopedEnv bogus("PLATFORM_URL_MAX_BYTES", "-3");
  EXPECT_EQ(load(at("/big")).size(), 5000u);
}

TEST_F(URLLoading, AServerThatNeverAnswersTimesOut) {
  // A listening socket nobody accepts from: the connection is made, no reply ever comes.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  testsupport::ScopedEnv timeout("PLATFORM_URL_TIMEOUT", "0.5");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(load(silent), "<nil>");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.4);
  EXPECT_LT(seconds, 5.0);
  close(fd);
}

TEST_F(URLLoading, FileURLsOtherSchemesAndWrongObjects) {
  testsupport::ScratchDir dir;
  testsupport::writeFile(dir.sub("page one.txt"), std::string("file\0bytes", 10));
  NSData *d = NSData::dataWithContentsOfURL_(NSURL::fileURLWithPath_(ns(dir.sub("page one.txt"))));
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(static_cast<const char *>(d->bytes()), d->length()), std::string("file\0bytes", 10));
  EXPECT_FALSE(NSData::dataWithContentsOfURL_(NSURL::fileURLWithPath_(ns(dir.sub("absent")))));
  EXPECT_FALSE(NSData::dataWithContentsOfURL_(NSURL::fileURLWithPath_(ns(dir.path()))));  // a folder

  // Schemes libcurl knows but that are not ours to fetch, and ones nobody knows.
  const std::string hostPort = "127.0.0.1:" + port_;
  for (const std::string &text : {"gopher://" + hostPort + "/", "dict://" + hostPort + "/x", "telnet://" + hostPort,
                                  std::string("mailto:someone@127.0.0.1"), std::string("nosuchscheme://127.0.0.1/")})
    EXPECT_EQ(load(text), "<nil>") << text;
  EXPECT_EQ(load("HtTp://" + hostPort + "/ok"), "hello from 127.0.0.1\n");  // schemes ignore case

  EXPECT_FALSE(NSData::dataWithContentsOfURL_(nullptr));
  // A string where a URL belongs.
  EXPECT_FALSE(NSData::dataWithContentsOfURL_(reinterpret_cast<const NSURL *>(ns(at("/ok")))));
}

}  // namespace
