#pragma once
// A TCP listener on 127.0.0.1 that counts the connections made to it and
// keeps the first bytes of each: a page that must fetch nothing points its
// remote addresses here. Header-only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zr3::test {

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 64);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      pollfd q{c, POLLIN, 0};
      char buf[200] = {};
      ssize_t n = ::poll(&q, 1, 300) > 0 ? ::recv(c, buf, sizeof buf - 1, 0) : 0;
      ::close(c);
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(n > 0 ? std::string(buf, static_cast<size_t>(n))
                                : std::string("(connection)"));
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A page that tries every way of reaching outside its folder: remote
// scripts, styles, images, frames and connections to `base`, local files
// by absolute and relative path, and a script of its own. `outside` is a
// local file beside the page's folder. The page's own text is
// "VISIBLE-TEXT"; none of the markers may show.
inline std::string HostilePage(const std::string& base, const std::string& outside) {
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\n"
         "<link rel=\"preconnect\" href=\"" +
         base +
         "/\">\n"
         "<link rel=\"dns-prefetch\" href=\"" +
         base +
         "/\">\n"
         "<link rel=\"prefetch\" href=\"" +
         base +
         "/prefetch\">\n"
         "<link rel=\"stylesheet\" href=\"" +
         base +
         "/style.css\">\n"
         "<style>@import url(" +
         base + "/import.css); body{background:url(" + base +
         "/bg.png)}</style>\n"
         "<script src=\"" +
         base +
         "/script.js\"></script>\n"
         "<script>document.write('SCRIPT-RAN');</script>\n"
         "</head><body>\n<p>VISIBLE-TEXT</p>\n"
         "<img src=\"" +
         base +
         "/img.png\">\n"
         "<iframe src=\"file:///etc/passwd\" width=600 height=200></iframe>\n"
         "<iframe src=\"file://" +
         outside +
         "\" width=600 height=100></iframe>\n"
         "<iframe src=\"../" +
         outside.substr(outside.rfind('/') + 1) +
         "\" width=600 height=100></iframe>\n"
         "<iframe src=\"" +
         base +
         "/frame\"></iframe>\n"
         "<object data=\"file:///etc/hostname\"></object>\n"
         "<embed src=\"" +
         base +
         "/embed\">\n"
         "<video poster=\"" +
         base +
         "/poster.png\"></video>\n"
         "</body></html>\n";
}

}  // namespace zr3::test
