#include "engine/models/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace speech::models {
namespace {

constexpr const char* kCancelled = "The model download was cancelled.";

struct Digest {
  Digest() : context(EVP_MD_CTX_new()) {
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      throw InstallError("The checksum of the model could not be computed.");
    }
  }
  ~Digest() { EVP_MD_CTX_free(context); }
  void reset() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void update(const void* data, std::size_t n) { EVP_DigestUpdate(context, data, n); }
  std::string hex() {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, value, &length);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      text += digits[value[i] >> 4];
      text += digits[value[i] & 15];
    }
    return text;
  }
  EVP_MD_CTX* context;
};

struct Transfer {
  std::FILE* file;
  Digest digest;
  std::int64_t expected;
  std::int64_t written = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  DownloadState* state;
  std::int64_t before = 0;  // bytes of the model ahead of this file
  // A resumed download: the bytes already in the file, and the transfer
  // whose answer tells whether the server honoured the range.
  std::int64_t resumedFrom = 0;
  CURL* curl = nullptr;  // while the transfer runs
  bool answerChecked = false;
  long responseCode = 0;  // the HTTP status, once it ended
};

// A server that ignores the range sends the whole body (200, not 206): the
// file then starts again.
bool restartUnlessPartial(Transfer& t) {
  t.answerChecked = true;
  if (t.resumedFrom == 0 || !t.curl) return true;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code == 206) return true;
  if (std::fflush(t.file) != 0 || ::ftruncate(::fileno(t.file), 0) != 0 ||
      std::fseek(t.file, 0, SEEK_SET) != 0) {
    return false;
  }
  t.digest.reset();
  t.written = 0;
  t.resumedFrom = 0;
  return true;
}

std::size_t onData(char* data, std::size_t one, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = one * n;
  if (t->state->cancelled.load()) return 0;
  if (!t->answerChecked && !restartUnlessPartial(*t)) {
    t->writeFailed = true;
    return 0;
  }
  if (t->written + static_cast<std::int64_t>(bytes) > t->expected) {
    t->tooLarge = true;
    return 0;
  }
  if (std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->writeFailed = true;
    return 0;
  }
  t->digest.update(data, bytes);
  t->written += static_cast<std::int64_t>(bytes);
  t->state->receivedBytes.store(t->before + t->written);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->state->cancelled.load() ? 1 : 0;
}

// The path of a file:// URL, decoded as curl decodes it; absent when `url` is
// of another scheme. Throws InstallError when curl would refuse it.
std::optional<std::string> localPath(const std::string& url) {
  if (!url.starts_with("file:")) return std::nullopt;
  std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), &curl_url_cleanup);
  char* path = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) {
    throw InstallError("The model download failed: the file URL " + url + " is malformed.");
  }
  std::string text = path;
  curl_free(path);
  return text;
}

// Reads the file at `path` into the transfer, as curl would read a file://
// URL, but only when it is a regular file (after following links): a FIFO
// or a device would block or never end, and could not be cancelled.
void readLocalFile(const std::string& path, Transfer& transfer) {
  const std::string failed = "The model download failed: ";
  const std::string notRegular = failed + path + " is not a regular file.";
  struct stat info {};
  // Checked before the open too, which a device may take as a command.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw InstallError(notRegular);
  // Opening a FIFO does not wait for a writer with O_NONBLOCK.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0)
    throw InstallError(failed + "cannot open " + path + ": " + std::strerror(errno) + ".");
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) throw InstallError(notRegular);
  std::vector<char> block(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(file.fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw InstallError(failed + "cannot read " + path + ": " + std::strerror(errno) + ".");
    if (n == 0) return;
    const std::size_t bytes = static_cast<std::size_t>(n);
    // Stops when cancelled, past the size or when the archive cannot be saved.
    if (onData(block.data(), 1, bytes, &transfer) != bytes) return;
  }
}

// Fetches an http or https `url` through the transfer; returns curl's result,
// with its description in `error`.
CURLcode fetch(const std::string& url, std::int64_t size, Transfer& transfer,
               char (&error)[CURL_ERROR_SIZE]) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw InstallError("The model download could not start.");
  CURL* c = curl.get();
  transfer.curl = c;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // A plain Range header: a server that answers 200 instead is handled by
  // restartUnlessPartial, not refused.
  const std::string range = std::to_string(transfer.resumedFrom) + "-";
  if (transfer.resumedFrom > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");  // files: readLocalFile
  // A secure download stays secure: https redirects only to https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   url.starts_with("https://") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending for a minute ends the download.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // A server that trickles ends too: the whole download has a deadline.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(downloadDeadline(size).count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode result = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.responseCode);
  transfer.curl = nullptr;
  return result;
}

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::chrono::seconds downloadDeadline(std::int64_t size) {
  return kDeadlineBase + std::chrono::seconds(size / kDeadlineBytesPerSecond);
}

void downloadArchive(const std::string& url, std::int64_t size, const std::string& sha256,
                     const std::filesystem::path& target, DownloadState& state) {
  initialiseCurlOnce();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(target.c_str(), "wb"),
                                                       &std::fclose);
  if (!file) throw InstallError("The model archive could not be saved in the model store.");
  Transfer transfer{file.get(), Digest(), size, 0, false, false, &state};
  CURLcode result = CURLE_OK;
  char error[CURL_ERROR_SIZE] = "";
  if (std::optional<std::string> path = localPath(url)) {
    readLocalFile(*path, transfer);
  } else {
    result = fetch(url, size, transfer, error);
  }

  if (state.cancelled.load()) throw InstallError(kCancelled);
  if (transfer.tooLarge) throw InstallError("The model archive is larger than the catalogue says.");
  if (transfer.writeFailed || std::fflush(file.get()) != 0) {
    throw InstallError("The model archive could not be saved in the model store.");
  }
  if (result != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(result);
    while (!why.empty() && (why.back() == '\n' || why.back() == '.')) why.pop_back();
    throw InstallError("The model download failed: " + why + ".");
  }
  if (transfer.written != size)
    throw InstallError("The model archive is smaller than the catalogue says.");
  if (transfer.digest.hex() != sha256)
    throw InstallError("The model archive does not match its checksum.");
}

namespace {

// Reads the bytes already in `file` through the transfer's checksum; false
// when cancelled meanwhile.
bool digestExisting(std::FILE* file, Transfer& transfer) {
  std::vector<char> block(1 << 20);
  for (;;) {
    if (transfer.state->cancelled.load()) return false;
    const std::size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n == 0) break;
    transfer.digest.update(block.data(), n);
    transfer.written += static_cast<std::int64_t>(n);
  }
  if (std::ferror(file)) throw InstallError("The model file could not be read in the model store.");
  transfer.state->receivedBytes.store(transfer.before + transfer.written);
  return true;
}

enum class Fetched { whole, mismatched };

// One attempt of downloadResuming.
Fetched fetchResuming(const std::string& url, std::int64_t size, const std::string& sha256,
                      const std::filesystem::path& partial, std::int64_t before,
                      DownloadState& state) {
  std::error_code ec;
  std::int64_t existing = 0;
  if (std::filesystem::is_regular_file(partial, ec)) {
    existing = static_cast<std::int64_t>(std::filesystem::file_size(partial, ec));
    if (ec || existing > size) {
      std::filesystem::remove(partial, ec);
      existing = 0;
    }
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      std::fopen(partial.c_str(), existing > 0 ? "r+b" : "wb"), &std::fclose);
  if (!file) throw InstallError("The model file could not be saved in the model store.");
  Transfer transfer{file.get(), Digest(), size, 0, false, false, &state, before};
  if (existing > 0 && !digestExisting(file.get(), transfer)) throw InstallError(kCancelled);
  if (std::fseek(file.get(), 0, SEEK_END) != 0)
    throw InstallError("The model file could not be saved in the model store.");
  CURLcode result = CURLE_OK;
  char error[CURL_ERROR_SIZE] = "";
  if (transfer.written < size) {
    transfer.resumedFrom = transfer.written;
    result = fetch(url, size, transfer, error);
  }
  if (state.cancelled.load()) throw InstallError(kCancelled);
  const bool saved = !transfer.writeFailed && std::fflush(file.get()) == 0;
  file.reset();
  if (transfer.tooLarge) {
    std::filesystem::remove(partial, ec);
    throw InstallError("A model file is larger than the catalogue says.");
  }
  if (!saved) throw InstallError("The model file could not be saved in the model store.");
  // The server holds fewer bytes than the partial file: it starts afresh.
  if (result == CURLE_HTTP_RETURNED_ERROR && transfer.responseCode == 416)
    std::filesystem::remove(partial, ec);
  if (result != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(result);
    while (!why.empty() && (why.back() == '\n' || why.back() == '.')) why.pop_back();
    throw InstallError("The model download failed: " + why + ".");
  }
  if (transfer.written != size) {
    std::filesystem::remove(partial, ec);
    throw InstallError("A model file is smaller than the catalogue says.");
  }
  if (transfer.digest.hex() != sha256) {
    std::filesystem::remove(partial, ec);
    return Fetched::mismatched;
  }
  return Fetched::whole;
}

}  // namespace

void downloadResuming(const std::string& url, std::int64_t size, const std::string& sha256,
                      const std::filesystem::path& partial, std::int64_t before,
                      DownloadState& state) {
  initialiseCurlOnce();
  // Bytes kept from an earlier attempt that do not match are fetched again
  // from the start, once; the server's own bytes not matching is final.
  std::error_code ec;
  const bool hadBytes = std::filesystem::exists(partial, ec);
  if (fetchResuming(url, size, sha256, partial, before, state) == Fetched::whole) return;
  if (hadBytes && fetchResuming(url, size, sha256, partial, before, state) == Fetched::whole)
    return;
  throw InstallError("A model file does not match its checksum.");
}

std::string sha256Hex(const std::string& bytes) {
  Digest digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace speech::models
