#include "linefiles/linestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirufe {
namespace {

int Popcount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace

LineStream::LineStream(const std::string& fileName) : name_(fileName) {
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw FileOpenError(fileName);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd_);
    throw FileOpenError(fileName);
  }
  if (static_cast<unsigned long long>(st.st_size) > LineList::kCapacity) {
    ::close(fd_);
    throw CapacityError();
  }
  // Room for a chunk, the unscanned rest of the last one and a line's start.
  buf_.reset(new char[kChunk + kHead + 128]);
  // Eight entries of room past the most a batch can list.
  pos_.reset(new std::uint32_t[kBatch * 64 + 8]);
  head_.reserve(kHead);
}

LineStream::~LineStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineStream::ScanBatch() {
  next_ = count_ = 0;
  std::uint32_t* out = pos_.get();
  std::uint64_t second = second_, crCarry = crCarry_;
  const char* const buf = buf_.get();
  for (std::size_t b = 0; b < kBatch; ++b) {
    const char* p = buf + scan_;
    const std::size_t base = scan_;
    char tail[64];
    if (end_ - scan_ >= 64) {
      scan_ += 64;
    } else if (out != pos_.get()) {
      break;  // a refill would move the bytes the listed ends point into
    } else if (!eof_) {
      second_ = second;
      crCarry_ = crCarry;
      Refill();
      continue;
    } else if (scan_ < end_) {
      // The last bytes, padded with bytes that are neither breaks nor lead
      // bytes.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, end_ - scan_);
      p = tail;
      scan_ = end_;
    } else {
      break;
    }
    const blocks::Masks m = blocks::Masks64(p);
    const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
    const std::uint64_t cr = m.cr & ~sb;
    const std::uint64_t lf = m.lf & ~sb;
    // A CR starts a break; so does an LF, unless it completes a CR LF.
    std::uint64_t ends = cr | (lf & ~((cr << 1) | crCarry));
    crCarry = cr >> 63;
    // Lists the block's ends without a branch per end: eight at a time,
    // the pointer moved on by how many there were.
    const std::uint32_t at = static_cast<std::uint32_t>(base);
    const int n = Popcount(ends);
    for (std::uint32_t* o = out; ends != 0; o += 8) {
      for (int k = 0; k < 8; ++k) {
        o[k] = at + static_cast<std::uint32_t>(__builtin_ctzll(ends | (std::uint64_t{1} << 63)));
        ends &= ends - 1;
      }
    }
    out += n;
  }
  second_ = second;
  crCarry_ = crCarry;
  count_ = static_cast<std::size_t>(out - pos_.get());
  return count_ != 0 || scan_ < end_ || !eof_;
}

void LineStream::Refill() {
  // Keep the current line's start and the bytes not yet scanned; of a line
  // longer than that, only its first bytes.
  std::size_t keep = start_;
  if (!headHeld_ && scan_ - start_ > kHead) {
    head_.assign(buf_.get() + start_, kHead);
    headOffset_ = fileBase_ + start_;
    headHeld_ = true;
  }
  if (headHeld_) keep = scan_;
  const std::size_t kept = end_ - keep;
  if (keep != 0) std::memmove(buf_.get(), buf_.get() + keep, kept);
  fileBase_ += keep;
  start_ -= std::min(start_, keep);
  scan_ -= keep;
  end_ = kept;
  for (;;) {
    const ssize_t got = ::read(fd_, buf_.get() + end_, kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileOpenError(name_);
    }
    if (got == 0) {
      eof_ = true;
      return;
    }
    end_ += static_cast<std::size_t>(got);
    total_ += static_cast<std::uint64_t>(got);
    // The file may grow while it is read.
    if (firstPass_ && total_ > LineList::kCapacity) throw CapacityError();
    return;
  }
}

void LineStream::Finish() {
  if (!lastGiven_) {
    // The rest is read without looking at it: only an error or the size
    // bound can come of it.
    while (!eof_) {
      const ssize_t got = ::read(fd_, buf_.get(), kChunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw FileOpenError(name_);
      }
      if (got == 0) {
        eof_ = true;
        break;
      }
      total_ += static_cast<std::uint64_t>(got);
      if (total_ > LineList::kCapacity) throw CapacityError();
    }
    // Making every break CR LF at most doubles a text; only a text that big
    // needs its breaks counted, which takes a pass from the start.
    if (2 * total_ <= LineList::kCapacity) {
      lastGiven_ = true;
      return;
    }
    Restart(0);
    firstPass_ = true;
    total_ = extra_ = 0;
    Each([](std::string_view) { return true; });
  }
  if (total_ + extra_ > LineList::kCapacity) throw CapacityError();
}

std::size_t LineStream::LiveCount() {
  // Counted block by block, without visiting lines: a line ends where a
  // break starts, and an empty line is a break starting right after the
  // last byte of another one (or at the very start).
  char* const buf = buf_.get();
  std::uint64_t count = 0, second = 0, crCarry = 0, afterBreak = 1, extra = 0;
  std::size_t have = 0;
  std::uint64_t offset = 0;  // file offset of buf[0]
  bool found = false;
  const auto scan = [&](const char* p, std::size_t valid) {
    const blocks::Masks m = blocks::Masks64(p);
    const std::uint64_t sb = blocks::SecondBytes(m.lead, second);
    const std::uint64_t cr = m.cr & ~sb;
    const std::uint64_t lf = m.lf & ~sb;
    const std::uint64_t pairLf = lf & ((cr << 1) | crCarry);
    const std::uint64_t starts = cr | (lf & ~pairLf);
    const std::uint64_t breaks = cr | lf;
    const std::uint64_t empties = starts & ((breaks << 1) | afterBreak);
    crCarry = cr >> 63;
    afterBreak = (breaks >> (valid - 1)) & 1;
    if (empties != 0) {
      count += static_cast<std::uint64_t>(Popcount(starts & ((empties & (~empties + 1)) - 1)));
      found = true;
      return;
    }
    count += static_cast<std::uint64_t>(Popcount(starts));
    extra += static_cast<std::uint64_t>(Popcount(starts) - Popcount(pairLf));
  };
  while (!found) {
    checkpoints_.push_back({offset, second, crCarry, count});
    ssize_t got;
    do {
      got = ::read(fd_, buf + have, kChunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw FileOpenError(name_);
    if (got == 0) {
      eof_ = true;
      if (have != 0) {
        // The last bytes, padded with bytes that are neither breaks nor
        // lead bytes.
        char tail[64] = {};
        std::memcpy(tail, buf, have);
        scan(tail, have);
      }
      if (!found) {
        // The piece after the last break is a line when it is not empty.
        if (afterBreak == 0) ++count;
        extra_ = extra;
        lastGiven_ = true;
      }
      break;
    }
    total_ += static_cast<std::uint64_t>(got);
    if (total_ > LineList::kCapacity) throw CapacityError();
    have += static_cast<std::size_t>(got);
    const std::size_t full = have & ~std::size_t{63};
    std::size_t at = 0;
    for (; at < full && !found; at += 64) scan(buf + at, 64);
    if (found) break;
    std::memmove(buf, buf + full, have - full);
    offset += full;
    have -= full;
  }
  Finish();
  return static_cast<std::size_t>(count);
}

void LineStream::Restart(std::uint64_t fileOffset) {
  if (::lseek(fd_, static_cast<off_t>(fileOffset), SEEK_SET) < 0) throw FileOpenError(name_);
  // A line start is a character boundary right after a break, or the LF of
  // a CR LF already passed over.
  start_ = scan_ = end_ = next_ = count_ = 0;
  second_ = crCarry_ = 0;
  fileBase_ = fileOffset;
  eof_ = lastGiven_ = prevCr_ = prevLf_ = headHeld_ = false;
  firstPass_ = false;
}

std::string LineStream::Line(std::size_t i) {
  // The last checkpoint before line i starts: line i then starts after it,
  // or is the first line of the file.
  const Checkpoint* from = nullptr;
  for (const Checkpoint& c : checkpoints_) {
    if (c.offset != 0 && c.lines + 1 > i) break;
    from = &c;
  }
  if (from == nullptr) return {};
  Restart(from->offset);
  second_ = from->second;
  crCarry_ = from->crCarry;
  prevCr_ = from->crCarry != 0;  // the LF of a CR LF may come first
  // The first piece is line `lines`, whole at the start of the file and
  // the tail of it elsewhere.
  std::size_t at = static_cast<std::size_t>(from->lines);
  std::string line;
  Each([&](std::string_view l) {
    if (at++ < i) return true;
    line.assign(l);
    return false;
  });
  return line;
}

}  // namespace mirufe
