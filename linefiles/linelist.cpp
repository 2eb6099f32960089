#include "linefiles/linelist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSaveFile>
#include <QString>
#include <atomic>
#include <cerrno>

#include "app/form.h"
#include "generated/texts.h"

namespace mirufe {
namespace {

std::atomic<long> gAlive{0};

std::string WithName(std::string_view pattern, const std::string& name) {
  std::string msg(pattern);
  const auto at = msg.find("%s");
  if (at != std::string::npos) msg.replace(at, 2, name);
  return msg;
}

// Makes every line break CR LF, scanning by character.
std::string Normalise(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16 + 2);
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (IsLeadByte(c) && i + 1 < n) {
      out.append(in.data() + i, 2);
      i += 2;
    } else if (c == '\r') {
      out += "\r\n";
      i += (i + 1 < n && in[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\n') {
      out += "\r\n";
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

FileError FileOpenError(const std::string& fileName) {
  return {FileError::Kind::Open, WithName(texts::kErrFileOpen, fileName)};
}
FileError CapacityError() { return {FileError::Kind::Capacity, std::string(texts::kErrCapacity)}; }
FileError FileCreateError(const std::string& fileName) {
  return {FileError::Kind::Create, WithName(texts::kErrFileCreate, fileName)};
}
FileError WriteError() { return {FileError::Kind::Write, std::string(texts::kErrWrite)}; }

LineList::LineList() { ++gAlive; }
LineList::~LineList() { --gAlive; }
LineList::LineList(LineList&& o) noexcept
    : text_(std::move(o.text_)), starts_(std::move(o.starts_)), indexed_(o.indexed_) {
  ++gAlive;
  o.indexed_ = false;
}
LineList& LineList::operator=(LineList&& o) noexcept {
  text_ = std::move(o.text_);
  starts_ = std::move(o.starts_);
  indexed_ = o.indexed_;
  o.indexed_ = false;
  return *this;
}
long LineList::Alive() { return gAlive.load(); }

LineList LineList::FromBytes(std::string_view bytes) {
  LineList list;
  list.text_ = Normalise(bytes);
  return list;
}

LineList LineList::Load(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileOpenError(fileName);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileOpenError(fileName);
  }
  if (static_cast<unsigned long long>(st.st_size) > kCapacity) {
    ::close(fd);
    throw CapacityError();
  }
  std::string raw;
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw FileOpenError(fileName);
    }
    if (got == 0) break;
    if (raw.size() + static_cast<std::size_t>(got) > kCapacity) {
      ::close(fd);
      throw CapacityError();
    }
    raw.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  LineList list;
  list.text_ = Normalise(raw);
  if (list.text_.size() > kCapacity) throw CapacityError();
  return list;
}

void LineList::IndexLines() const {
  if (indexed_) return;
  starts_.clear();
  starts_.push_back(0);
  const std::size_t n = text_.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text_[i]);
    if (IsLeadByte(c) && i + 1 < n) {
      i += 2;
    } else if (c == '\r' && i + 1 < n && text_[i + 1] == '\n') {
      i += 2;
      starts_.push_back(i);
    } else {
      ++i;
    }
  }
  indexed_ = true;
}

std::string_view LineList::ReadLine(std::size_t i) const {
  IndexLines();
  if (i >= starts_.size()) return {};
  const std::size_t begin = starts_[i];
  const std::size_t end = (i + 1 < starts_.size()) ? starts_[i + 1] - 2 : text_.size();
  std::size_t len = end - begin;
  if (len > kMaxLineRead) len = kMaxLineRead;
  return std::string_view(text_).substr(begin, len);
}

std::size_t LineList::LiveCount() const {
  std::size_t n = 0;
  while (!ReadLine(n).empty()) ++n;
  return n;
}

std::size_t LineList::LineCount() const {
  IndexLines();
  // The piece after a final break is an empty last line, not counted; so is
  // the single empty line of an empty text.
  std::size_t count = starts_.size();
  if (starts_.back() == text_.size()) --count;
  return count;
}

void LineList::Append(std::string_view s) {
  const bool endsWithBreak =
      text_.size() >= 2 && text_[text_.size() - 2] == '\r' && text_.back() == '\n';
  if (text_.empty() || endsWithBreak) {
    text_.append(s);
    text_ += "\r\n";
  } else {
    text_ += "\r\n";
    text_.append(s);
  }
  indexed_ = false;
}

void LineList::Save(const std::string& fileName) const {
  QSaveFile file(QString::fromLocal8Bit(fileName.data(), static_cast<qsizetype>(fileName.size())));
  if (!file.open(QIODevice::WriteOnly)) throw FileCreateError(fileName);
  const qint64 written = file.write(text_.data(), static_cast<qint64>(text_.size()));
  if (written != static_cast<qint64>(text_.size()) || !file.commit()) throw WriteError();
}

bool Exists(const std::string& fileName) {
  struct stat st {};
  return ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PromptMatch(std::string_view input, std::string_view line) {
  if (line == input) return true;
  if (line.size() != input.size() + 2 || line.substr(0, input.size()) != input) return false;
  const std::string_view mark = line.substr(input.size());
  return mark == texts::kMarkMaru || mark == texts::kMarkExclaim || mark == texts::kMarkQuestion;
}

}  // namespace mirufe
