#include "engine/pocketsphinx/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace speech::ps {
namespace {

constexpr const char* kCancelled = "The model download was cancelled.";

struct Digest {
  Digest() : context(EVP_MD_CTX_new()) {
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      throw InstallError("The checksum of the model could not be computed.");
    }
  }
  ~Digest() { EVP_MD_CTX_free(context); }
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
};

std::size_t onData(char* data, std::size_t one, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = one * n;
  if (t->state->cancelled.load()) return 0;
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
  t->state->receivedBytes.store(t->written);
  return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->state->cancelled.load() ? 1 : 0;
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
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw InstallError("The model download could not start.");
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "file,http,https");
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

std::string sha256Hex(const std::string& bytes) {
  Digest digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace speech::ps
