#include "stores/logic/manifest_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/text/json_parse.h"
#include "stores/logic/local_file.h"

namespace fv {
namespace stores {

// The file read through a buffer of its own, byte by byte, with the offset of each
// byte known so that a list can be walked again from its start.
class ManifestStream::Reader {
 public:
  explicit Reader(int fd) : m_fd(fd), m_buffer(64 * 1024) {}
  ~Reader() { ::close(m_fd); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next byte without taking it; -1 at the end or on a read error.
  int peek() {
    if (m_at == m_end && !fill()) return -1;
    return static_cast<unsigned char>(m_buffer[m_at]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++m_at;
    return c;
  }
  int64_t offset() const { return m_start + static_cast<int64_t>(m_at); }
  bool seek(int64_t offset) {
    if (::lseek(m_fd, offset, SEEK_SET) != offset) return false;
    m_start = offset;
    m_at = m_end = 0;
    m_failed = false;
    return true;
  }
  bool failed() const { return m_failed; }

  void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) get();
  }

  // The text of one JSON value as it stands in the file: a string, a bracketed
  // object or list (strings inside followed, so a bracket in a text counts for
  // nothing), or a bare word up to the next delimiter. Nothing is checked here but
  // the nesting; the caller's parse of the text checks the rest.
  bool capture(std::string& raw, std::string& why) {
    raw.clear();
    const int first = peek();
    if (first == '"') return captureString(raw, why);
    if (first == '{' || first == '[') {
      unsigned depth = 0;
      for (;;) {
        const int c = peek();
        if (c < 0) {
          why = "the document ends inside a value";
          return false;
        }
        if (c == '"') {
          if (!captureString(raw, why)) return false;
          continue;
        }
        raw.push_back(static_cast<char>(get()));
        if (c == '{' || c == '[') {
          if (++depth > kJsonDepthLimit) {
            why = "nested deeper than " + std::to_string(kJsonDepthLimit) + " levels";
            return false;
          }
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return true;
        }
      }
    }
    for (int c = peek(); c >= 0 && c != ',' && c != ']' && c != '}' && c != ' ' && c != '\t' &&
                         c != '\n' && c != '\r';
         c = peek()) {
      raw.push_back(static_cast<char>(get()));
    }
    if (raw.empty()) {
      why = first < 0 ? "the document ends where a value should be" : "a value is missing";
      return false;
    }
    return true;
  }

 private:
  bool fill() {
    if (m_failed) return false;
    m_start += static_cast<int64_t>(m_end);
    m_at = m_end = 0;
    for (;;) {
      const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) m_failed = true;
      if (n <= 0) return false;
      m_end = static_cast<size_t>(n);
      return true;
    }
  }

  bool captureString(std::string& raw, std::string& why) {
    raw.push_back(static_cast<char>(get()));  // the opening quote
    for (;;) {
      const int c = get();
      if (c < 0) {
        why = "the document ends inside a text";
        return false;
      }
      raw.push_back(static_cast<char>(c));
      if (c == '"') return true;
      if (c == '\\') {
        const int escaped = get();
        if (escaped < 0) {
          why = "the document ends inside a text";
          return false;
        }
        raw.push_back(static_cast<char>(escaped));
      }
    }
  }

  int m_fd;
  std::vector<char> m_buffer;
  int64_t m_start = 0;  // the file offset of m_buffer[0]
  size_t m_at = 0;
  size_t m_end = 0;
  bool m_failed = false;
};

namespace {

bool parseStrict(const std::string& raw, Json::Value& value, std::string& why) {
  return parseJson(raw, value, why, kStrictJson);
}

// Elements of the list whose "[" is next, each handed over parsed; stops early when
// `each` returns false (then true is returned).
bool readList(ManifestStream::Reader& in, const std::function<bool(const Json::Value&)>& each,
              std::string& why) {
  in.get();  // "["
  in.skipSpace();
  if (in.peek() == ']') {
    in.get();
    return true;
  }
  std::string raw;
  Json::Value element;
  for (;;) {
    in.skipSpace();
    if (!in.capture(raw, why) || !parseStrict(raw, element, why)) return false;
    if (!each(element)) return true;
    in.skipSpace();
    const int c = in.get();
    if (c == ']') return true;
    if (c != ',') {
      why = "a list's elements are not separated by \",\"";
      return false;
    }
  }
}

}  // namespace

ManifestStream::ManifestStream() = default;
ManifestStream::~ManifestStream() = default;

ManifestStream::Opened ManifestStream::open(const std::string& local_path, std::string& why) {
  m_reader.reset();
  m_top = Json::Value(Json::objectValue);
  m_photos = m_shots = -1;
  // O_NONBLOCK: a FIFO without a writer would otherwise hold the open for ever.
  const int fd = ::open(local_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "is missing" : "cannot be opened";
    return Opened::kUnreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "is not a regular file";
    return Opened::kUnreadable;
  }
  m_reader = std::make_unique<Reader>(fd);
  Reader& in = *m_reader;
  in.skipSpace();
  if (in.peek() != '{') {
    // Not an object at all: the whole text tells whether it is JSON, and such a text
    // holds no photograph to walk.
    std::string text;
    if (!readRegularFile(local_path, text, why)) return Opened::kUnreadable;
    Json::Value root;
    if (!parseStrict(text, root, why)) return Opened::kNotJson;
    return Opened::kNotObject;
  }
  in.get();
  std::string raw;
  Json::Value value;
  for (bool first = true;; first = false) {
    in.skipSpace();
    if (first && in.peek() == '}') {
      in.get();
      break;
    }
    std::string key;
    if (in.peek() != '"' || !in.capture(raw, why) || !parseStrict(raw, value, why)) {
      if (why.empty()) why = "a member's name is not a text";
      return Opened::kNotJson;
    }
    key = value.asString();
    const bool list = key == "photos" || key == "shots";
    if (m_top.isMember(key) || (key == "photos" && m_photos >= 0) ||
        (key == "shots" && m_shots >= 0)) {
      why = "duplicate key \"" + key + "\"";
      return Opened::kNotJson;
    }
    in.skipSpace();
    if (in.get() != ':') {
      why = "no \":\" after \"" + key + "\"";
      return Opened::kNotJson;
    }
    in.skipSpace();
    if (list && in.peek() == '[') {
      (key == "photos" ? m_photos : m_shots) = in.offset();
      // Each element is parsed once here, so that the walks later meet only JSON.
      if (!readList(
              in, [](const Json::Value&) { return true; }, why))
        return Opened::kNotJson;
    } else {
      if (!in.capture(raw, why) || !parseStrict(raw, value, why)) return Opened::kNotJson;
      m_top[key] = value;
    }
    in.skipSpace();
    const int c = in.get();
    if (c == '}') break;
    if (c != ',') {
      why = "the members are not separated by \",\"";
      return Opened::kNotJson;
    }
  }
  if (in.failed()) {
    why = "cannot be read";
    return Opened::kUnreadable;
  }
  // What follows the object is not looked at, as the document reader does not.
  return Opened::kObject;
}

bool ManifestStream::walk(const std::string& name,
                          const std::function<bool(const Json::Value&)>& each, std::string& why) {
  const int64_t at = name == "photos" ? m_photos : name == "shots" ? m_shots : -1;
  if (at < 0 || !m_reader) return true;
  if (!m_reader->seek(at) || m_reader->peek() != '[') {
    why = "cannot be read again";
    return false;
  }
  if (!readList(*m_reader, each, why)) return false;
  if (m_reader->failed()) {
    why = "cannot be read again";
    return false;
  }
  return true;
}

}  // namespace stores
}  // namespace fv
