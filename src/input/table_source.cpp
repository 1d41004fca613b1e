/*
 * Supplies a table's bytes from a descriptor or from memory, decompressing gzip or zstd as it
 * goes. The first read() sniffs the leading bytes into head_ to pick the format. Plain data
 * returns those bytes and then raw reads. Compressed data passes through in_, a fixed input buffer
 * that fill_input() refills, into an ISA-L inflate state or a zstd stream. read_raw serves memory_
 * before the descriptor and reports each chunk to Progress. Failures record an error number or a
 * text through fail() and return -1.
 */
#include "input/table_source.h"

#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/alloc.h"
#include "input/progress.h"

namespace pairhits {

namespace {
constexpr std::size_t kInputBytes = 256 * 1024;  // compressed bytes taken at a time
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
// This is long enough for either magic prefix.
constexpr std::size_t kSniffBytes = sizeof kZstdMagic;

template <std::size_t N>
bool starts_with(const unsigned char* p, std::size_t n, const unsigned char (&magic)[N]) {
  // An input shorter than a magic never matches it, so a tiny input is treated as plain.
  return n >= N && std::memcmp(p, magic, N) == 0;
}
}  // namespace

bool starts_compressed(const unsigned char* head, std::size_t n) {
  return starts_with(head, n, kGzipMagic) || starts_with(head, n, kZstdMagic);
}

bool regular_table_size(int fd, unsigned long long& bytes, bool& compressed) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  unsigned char head[kSniffBytes];
  // pread leaves the descriptor's offset where it was, so later sequential reads still start at
  // the beginning. A failed or empty pread counts as uncompressed, and the size is still reported.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  bytes = static_cast<unsigned long long>(st.st_size);
  compressed = n > 0 && starts_compressed(head, static_cast<std::size_t>(n));
  return true;
}

struct TableSource::gzip_state {
  inflate_state state;
  // Set once a member's final block is decoded, so that the next call resets the decoder for any
  // member that follows.
  bool member_done;
};

struct TableSource::zstd_state {
  ZSTD_DStream* stream;
  std::size_t pending;  // 0 when the last frame is complete
};

TableSource::TableSource(int fd, Progress* progress, std::string_view head)
    : fd_(fd), memory_(head), progress_(progress) {}

// from_memory_ keeps read_raw in its memory branch after memory_ empties, so the end of the text
// reads as 0.
TableSource::TableSource(std::string_view bytes) : memory_(bytes), from_memory_(true) {}

TableSource::~TableSource() {
  if (zstd_ != nullptr) ZSTD_freeDStream(zstd_->stream);
  mem_free(zstd_);
  mem_free(gzip_);
  mem_free(in_);
}

const char* TableSource::error_text() const { return error_ != nullptr ? error_ : std::strerror(errno_); }

bool TableSource::out_of_memory() {
  // Returning false lets callers write return out_of_memory().
  fail(ENOMEM, nullptr);
  return false;
}

long TableSource::fail(int error_number, const char* text) {
  errno_ = error_number;
  error_ = text;
  return -1;
}

long TableSource::read_raw(char* into, std::size_t room) {
  // The `head` bytes given with a descriptor are served first, then reading moves on to the
  // descriptor.
  if (from_memory_ || !memory_.empty()) {
    const std::size_t n = std::min(room, memory_.size());
    std::memcpy(into, memory_.data(), n);
    memory_.remove_prefix(n);
    if (progress_ != nullptr) progress_->advance(n);
    return static_cast<long>(n);
  }
  for (;;) {
    const ssize_t n = ::read(fd_, into, room);
    if (n >= 0) {
      if (progress_ != nullptr) progress_->advance(static_cast<std::size_t>(n));
      return n;
    }
    // A read interrupted by a signal is retried; any other error is recorded.
    if (errno != EINTR) return fail(errno, nullptr);
  }
}

// Moves what is left of the input to its front and reads more after it.
// Returns the bytes read, 0 at the end of the raw input, or -1.
long TableSource::fill_input() {
  // For example, with 10 unconsumed bytes left, they move to offset 0 and up to kInputBytes − 10
  // new bytes follow them.
  std::memmove(in_, in_ + in_pos_, in_end_ - in_pos_);
  in_end_ -= in_pos_;
  in_pos_ = 0;
  const long n = read_raw(reinterpret_cast<char*>(in_ + in_end_), kInputBytes - in_end_);
  if (n == 0) raw_end_ = true;
  if (n > 0) in_end_ += static_cast<std::size_t>(n);
  return n;
}

// Reads the first bytes and tells the format from them.
bool TableSource::sniff() {
  // A pipe may return fewer bytes than asked, so this loops. Reaching the end of input early
  // leaves head_end_ short.
  while (head_end_ < kSniffBytes && !raw_end_) {
    const long n = read_raw(reinterpret_cast<char*>(head_ + head_end_), kSniffBytes - head_end_);
    if (n < 0) return false;
    if (n == 0) raw_end_ = true;
    head_end_ += static_cast<std::size_t>(n);
  }
  if (starts_with(head_, head_end_, kGzipMagic)) {
    format_ = format::gzip;
  } else if (starts_with(head_, head_end_, kZstdMagic)) {
    format_ = format::zstd;
  } else {
    format_ = format::plain;
    return true;
  }
  // Only the compressed formats need a decoder; plain data returns early.
  return start_decoder();
}

// Sets up the decoder of a compressed format; its input starts with the first bytes.
bool TableSource::start_decoder() {
  in_ = static_cast<unsigned char*>(mem_alloc(kInputBytes));
  if (in_ == nullptr) return out_of_memory();
  // The sniffed bytes begin the compressed stream, so they are placed first in the decoder's
  // input.
  std::memcpy(in_, head_, head_end_);
  in_end_ = head_end_;
  if (format_ == format::gzip) {
    gzip_ = static_cast<gzip_state*>(mem_alloc(sizeof(gzip_state)));
    if (gzip_ == nullptr) return out_of_memory();
    isal_inflate_init(&gzip_->state);
    gzip_->state.crc_flag = ISAL_GZIP;
    gzip_->member_done = false;
    return true;
  }
  zstd_ = static_cast<zstd_state*>(mem_alloc(sizeof(zstd_state)));
  if (zstd_ == nullptr) return out_of_memory();
  zstd_->pending = 0;
  zstd_->stream = ZSTD_createDStream();
  return zstd_->stream != nullptr || out_of_memory();
}

long TableSource::read(char* into, std::size_t room) {
  // The format is decided on the first call only.
  if (format_ == format::unknown && !sniff()) return -1;
  switch (format_) {
    case format::gzip:
      return read_gzip(into, room);
    case format::zstd:
      return read_zstd(into, room);
    default:
      break;
  }
  // Plain data: the sniffed bytes come back before anything newer is read from the source.
  if (head_pos_ < head_end_) {
    const std::size_t n = std::min(room, head_end_ - head_pos_);
    std::memcpy(into, head_ + head_pos_, n);
    head_pos_ += n;
    return static_cast<long>(n);
  }
  // raw_end_ may already be set by sniffing, which keeps a short input from reading the descriptor
  // again.
  return raw_end_ ? 0 : read_raw(into, room);
}

long TableSource::read_gzip(char* into, std::size_t room) {
  inflate_state& s = gzip_->state;
  for (;;) {
    // Input is refilled only once the decoder has consumed all of it.
    if (in_pos_ == in_end_ && !raw_end_ && fill_input() < 0) return -1;
    if (gzip_->member_done) {
      // Another member may follow (bgzip writes many); the input may also end here.
      if (in_pos_ == in_end_) {
        if (raw_end_) return 0;
        continue;
      }
      isal_inflate_reset(&s);
      s.crc_flag = ISAL_GZIP;
      gzip_->member_done = false;
    }
    s.next_in = in_ + in_pos_;
    s.avail_in = static_cast<std::uint32_t>(in_end_ - in_pos_);
    s.next_out = reinterpret_cast<std::uint8_t*>(into);
    // The decoder's counters are 32-bit, so output for each call is capped at UINT32_MAX.
    s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
    const int status = isal_inflate(&s);
    // avail_in tells how much input went unconsumed, which gives the new in_pos_.
    in_pos_ = in_end_ - s.avail_in;
    if (status == ISAL_INCORRECT_CHECKSUM) return fail(0, "gzip data fails its checksum");
    if (status < 0) return fail(0, "corrupt gzip data");
    gzip_->member_done = s.block_state == ISAL_BLOCK_FINISH;
    const std::size_t produced = room - s.avail_out;
    if (produced > 0) return static_cast<long>(produced);
    // A finished member that produced nothing loops back to look for another member or the end of
    // input.
    if (gzip_->member_done) continue;
    // With room for output, the decoder takes all the input it is given.
    if (in_pos_ < in_end_) return fail(0, "corrupt gzip data");
    if (raw_end_) return fail(0, "truncated gzip data");
  }
}

long TableSource::read_zstd(char* into, std::size_t room) {
  for (;;) {
    if (in_pos_ == in_end_ && !raw_end_ && fill_input() < 0) return -1;
    // The input may end between frames, not inside one.
    if (in_pos_ == in_end_ && raw_end_ && zstd_->pending == 0) return 0;
    ZSTD_inBuffer in{in_, in_end_, in_pos_};
    ZSTD_outBuffer out{into, room, 0};
    const std::size_t status = ZSTD_decompressStream(zstd_->stream, &out, &in);
    if (ZSTD_isError(status)) return fail(0, "corrupt zstd data");
    // Progress means output was produced or input was consumed. Without progress, leftover input
    // is corrupt and exhausted input means the data was cut short; otherwise the loop reads more.
    const bool moved = out.pos > 0 || in.pos != in_pos_;
    in_pos_ = in.pos;
    // ZSTD_decompressStream returns 0 once a frame is fully decoded and flushed; that is what
    // allows a clean end above.
    zstd_->pending = status;
    if (out.pos > 0) return static_cast<long>(out.pos);
    if (!moved && in_pos_ < in_end_) return fail(0, "corrupt zstd data");
    if (!moved && raw_end_) return fail(0, "truncated zstd data");
  }
}

}  // namespace pairhits
