#include "engine/models/testing/http_server.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace speech::models::testing {

LocalHttpServer::LocalHttpServer(std::string body, std::size_t slice,
                                 std::chrono::milliseconds pause)
    : LocalHttpServer(std::move(body), {}, false, true, slice, pause) {}

LocalHttpServer::LocalHttpServer(std::map<std::string, std::string> files, bool honourRanges,
                                 std::size_t slice, std::chrono::milliseconds pause)
    : LocalHttpServer("", std::move(files), true, honourRanges, slice, pause) {}

LocalHttpServer::LocalHttpServer(std::string body, std::map<std::string, std::string> files,
                                 bool byPath, bool honourRanges, std::size_t slice,
                                 std::chrono::milliseconds pause)
    : body_(std::move(body)),
      files_(std::move(files)),
      byPath_(byPath),
      honourRanges_(honourRanges),
      slice_(slice),
      pause_(pause) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot start the local HTTP server");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void LocalHttpServer::answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{client, POLLIN, 0};
    if (stopping_ || poll(&ready, 1, 50) < 0) return;
    if (!(ready.revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t pathStart = request.find(' ') + 1;
  const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
  std::size_t from = 0;
  if (std::size_t range = request.find("\r\nRange: bytes="); range != std::string::npos)
    from = std::stoull(request.substr(range + 15));
  {
    std::lock_guard lock(logMutex_);
    log_.push_back(path + " " + std::to_string(from));
  }
  auto file = files_.find(path);
  const bool missing = byPath_ ? file == files_.end() : path == "/missing";
  const std::string notHere = "not here";
  const std::string& whole = missing ? notHere : byPath_ ? file->second : body_;
  const bool ranged = byPath_ && !missing && honourRanges_ && from > 0;
  const bool beyond = ranged && from >= whole.size();
  const bool partial = ranged && !beyond;
  const std::string body = partial ? whole.substr(from) : beyond ? std::string() : whole;
  std::string status = missing   ? "404 Not Found"
                       : beyond  ? "416 Range Not Satisfiable"
                       : partial ? "206 Partial Content"
                                 : "200 OK";
  std::string head = "HTTP/1.0 " + status +
                     "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (partial) {
    head.insert(head.size() - 2, "Content-Range: bytes " + std::to_string(from) + "-" +
                                     std::to_string(whole.size() - 1) + "/" +
                                     std::to_string(whole.size()) + "\r\n");
  }
  if (send(client, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
  std::size_t length = body.size();
  if (!missing && !beyond) {
    if (std::int64_t cut = cutAfter_.exchange(-1); cut >= 0)
      length = std::min(length, static_cast<std::size_t>(cut));
  }
  const std::size_t step = slice_ > 0 ? slice_ : std::max<std::size_t>(length, 1);
  for (std::size_t at = 0; at < length && !stopping_; at += step) {
    const std::size_t n = std::min(step, length - at);
    if (send(client, body.data() + at, n, MSG_NOSIGNAL) < 0) return;
    if (slice_ > 0) std::this_thread::sleep_for(pause_);
  }
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

void writeTarGz(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::string>>& files) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(a);
    throw std::runtime_error("cannot write the archive");
  }
  for (const auto& [name, content] : files) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(a, entry);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

namespace {

using Writer = std::unique_ptr<struct archive, int (*)(struct archive*)>;

void check(struct archive* a, int status) {
  if (status < ARCHIVE_WARN) {
    throw std::runtime_error(std::string("cannot write the archive: ") +
                             (archive_error_string(a) ? archive_error_string(a) : "unknown error"));
  }
}

void setFormat(struct archive* a, ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::tarGz: check(a, archive_write_add_filter_gzip(a)); break;
    case ArchiveFormat::tarXz: check(a, archive_write_add_filter_xz(a)); break;
    case ArchiveFormat::tarBz2: check(a, archive_write_add_filter_bzip2(a)); break;
    case ArchiveFormat::tarZst: check(a, archive_write_add_filter_zstd(a)); break;
    case ArchiveFormat::tarLz4: check(a, archive_write_add_filter_lz4(a)); break;
    default: break;
  }
  switch (format) {
    case ArchiveFormat::zip: check(a, archive_write_set_format_zip(a)); break;
    case ArchiveFormat::sevenZip: check(a, archive_write_set_format_7zip(a)); break;
    case ArchiveFormat::cpio: check(a, archive_write_set_format_cpio_newc(a)); break;
    default: check(a, archive_write_set_format_gnutar(a)); break;
  }
}

// `bytes` compressed as one gzip member.
std::string gzipMember(const std::string& bytes, std::int64_t zeros) {
  Writer a(archive_write_new(), &archive_write_free);
  check(a.get(), archive_write_add_filter_gzip(a.get()));
  check(a.get(), archive_write_set_format_raw(a.get()));
  std::string out(zeros / 256 + bytes.size() + 4096, '\0');
  size_t used = 0;
  check(a.get(), archive_write_open_memory(a.get(), out.data(), out.size(), &used));
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "data");
  archive_entry_set_filetype(entry, AE_IFREG);
  check(a.get(), archive_write_header(a.get(), entry));
  archive_entry_free(entry);
  archive_write_data(a.get(), bytes.data(), bytes.size());
  const std::string chunk(1 << 20, '\0');
  for (std::int64_t left = zeros; left > 0; left -= static_cast<std::int64_t>(chunk.size())) {
    archive_write_data(a.get(), chunk.data(), chunk.size());
  }
  check(a.get(), archive_write_close(a.get()));
  out.resize(used);
  return out;
}

}  // namespace

void writeArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                  ArchiveFormat format) {
  Writer a(archive_write_new(), &archive_write_free);
  setFormat(a.get(), format);
  check(a.get(), archive_write_open_filename(a.get(), path.c_str()));
  const std::string chunk(1 << 20, '\0');
  for (const ArchiveEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0644);
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::zeros:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, e.zeros);
        break;
      case ArchiveEntry::Kind::directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
      case ArchiveEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        archive_entry_set_size(entry, 0);
        break;
    }
    check(a.get(), archive_write_header(a.get(), entry));
    archive_entry_free(entry);
    if (e.kind == ArchiveEntry::Kind::file)
      archive_write_data(a.get(), e.content.data(), e.content.size());
    for (std::int64_t left = e.zeros; e.kind == ArchiveEntry::Kind::zeros && left > 0;) {
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      archive_write_data(a.get(), chunk.data(), n);
      left -= static_cast<std::int64_t>(n);
    }
  }
  check(a.get(), archive_write_close(a.get()));
}

void writeZeroBomb(const std::filesystem::path& path, const std::string& name, std::int64_t size) {
  constexpr std::int64_t kPiece = 64LL << 20;
  // The tar stream is one header block and then only zeros: the file's
  // bytes, its padding and the two blocks that end the archive.
  // libarchive writes the header of an empty file, closed normally (an
  // archive given up half-way keeps some of its memory); the size field is
  // then set in GNU tar's base-256 form and the checksum made again.
  std::string header;
  {
    Writer a(archive_write_new(), &archive_write_free);
    check(a.get(), archive_write_set_format_gnutar(a.get()));
    check(a.get(), archive_write_set_bytes_per_block(a.get(), 0));  // unbuffered
    std::string out(64 * 1024, '\0');
    size_t used = 0;
    check(a.get(), archive_write_open_memory(a.get(), out.data(), out.size(), &used));
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, 0);
    check(a.get(), archive_write_header(a.get(), entry));
    archive_entry_free(entry);
    check(a.get(), archive_write_close(a.get()));
    if (used < 512) throw std::runtime_error("cannot write the archive's header");
    header = out.substr(0, 512);
  }
  constexpr std::size_t kSizeField = 124, kSizeLength = 12, kSumField = 148, kSumLength = 8;
  header[kSizeField] = static_cast<char>(0x80);
  for (std::size_t i = 1; i < kSizeLength; ++i) {
    int shift = static_cast<int>(8 * (kSizeLength - 1 - i));
    header[kSizeField + i] = shift < 64 ? static_cast<char>((size >> shift) & 0xff) : '\0';
  }
  header.replace(kSumField, kSumLength, kSumLength, ' ');
  unsigned sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  char digits[kSumLength + 1];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  header.replace(kSumField, 6, digits, 6);
  header[kSumField + 6] = '\0';
  header[kSumField + 7] = ' ';
  const std::string piece = gzipMember("", kPiece);
  std::ofstream out(path, std::ios::binary);
  out << gzipMember(header, 0);
  for (std::int64_t written = 0; written < size + 1024; written += kPiece) out << piece;
  if (!out) throw std::runtime_error("cannot write the archive");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace speech::models::testing
