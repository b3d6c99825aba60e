#include "common/text/sjis.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/log.h"

namespace fv {

const ConversionStepCodes kUtf8ToSjisSteps{{1090, 1097, 1104, 1111, 1118, 1125, 1132}};
const ConversionStepCodes kVistrelUtf8ToSjisSteps{{1393, 1400, 1407, 1414, 1421, 1428, 1435}};
const ConversionStepCodes kSjisToUtf8Steps{{1174, 1181, 1188, 1195, 1202, 1209, 1216}};

namespace {

enum Step { kA, kB, kC, kD, kE, kF, kG };

// The 16-bit length fields of the conversion: a length of 65,536 units or more,
// terminator included, does not fit.
constexpr size_t kMaxUnitsWithTerminator = 65535;

class Descriptor {
 public:
  Descriptor(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Descriptor() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // Converts all of `in` into `out`. False with errno set on failure.
  bool convert(const char* in, size_t length, std::string& out) {
    if (m_cd == reinterpret_cast<iconv_t>(-1)) {
      errno = EINVAL;
      return false;
    }
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    out.assign(length * 2 + 8, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = length;
    size_t done = 0;
    for (;;) {
      char* dst = &out[done];
      size_t dstLeft = out.size() - done;
      size_t r = srcLeft > 0 ? iconv(m_cd, &src, &srcLeft, &dst, &dstLeft)
                             : iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
      done = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) {
        if (srcLeft == 0) {
          // Input consumed: write any closing shift sequence, then stop.
          char* flushDst = &out[done];
          size_t flushLeft = out.size() - done;
          if (iconv(m_cd, nullptr, nullptr, &flushDst, &flushLeft) == static_cast<size_t>(-1)) {
            if (errno != E2BIG) return false;
            out.resize(out.size() * 2);
            continue;
          }
          done = out.size() - flushLeft;
          out.resize(done);
          return true;
        }
        continue;
      }
      if (errno != E2BIG) return false;
      out.resize(out.size() * 2 + 8);
    }
  }

 private:
  iconv_t m_cd;
};

Descriptor& utf8ToUtf16() {
  thread_local Descriptor d("UTF-16LE", "UTF-8");
  return d;
}
Descriptor& utf16ToSjis() {
  thread_local Descriptor d("CP932", "UTF-16LE");
  return d;
}
Descriptor& sjisToUtf16() {
  thread_local Descriptor d("UTF-16LE", "CP932");
  return d;
}
Descriptor& utf16ToUtf8() {
  thread_local Descriptor d("UTF-8", "UTF-16LE");
  return d;
}

struct Failure {
  int error = 0;
  Step step = kA;
};

// Source -> UTF-16 -> target, in the steps whose codes the lines report.
// `unitBytes` is the size of one unit of the target (1 for both targets here).
bool convertThrough(Descriptor& toUtf16, Descriptor& fromUtf16, const std::string& text,
                    std::string& result, Failure& failure) {
  errno = 0;
  const size_t length = std::strlen(text.c_str());
  if (length == 0) {
    failure = {0, kA};
    return false;
  }
  std::string utf16;
  try {
    // Step B asks for the UTF-16 length; with iconv the length is known only by
    // converting, so B and D are one call, and D fails only on an empty result.
    if (!toUtf16.convert(text.c_str(), length, utf16)) {
      failure = {errno, kB};
      return false;
    }
  } catch (const std::bad_alloc&) {
    failure = {ENOMEM, kC};
    return false;
  }
  if (utf16.size() / 2 + 1 > kMaxUnitsWithTerminator) {
    failure = {E2BIG, kB};
    return false;
  }
  if (utf16.empty()) {
    failure = {errno, kD};
    return false;
  }
  try {
    if (!fromUtf16.convert(utf16.data(), utf16.size(), result)) {
      failure = {errno, kE};
      return false;
    }
  } catch (const std::bad_alloc&) {
    failure = {ENOMEM, kF};
    return false;
  }
  if (result.size() + 1 > kMaxUnitsWithTerminator) {
    failure = {E2BIG, kE};
    return false;
  }
  if (result.empty()) {
    failure = {errno, kG};
    return false;
  }
  return true;
}

}  // namespace

fv::Result<std::string> strUTF8toSjis(const std::string& text, const ConversionStepCodes& steps) {
  std::string result;
  Failure f;
  if (convertThrough(utf8ToUtf16(), utf16ToSjis(), text, result, f)) return result;
  return fv::Status::Error(
      lineText("[error]Vistrel::strUTF8toSjis = ", f.error, ",line = ", steps.codes[f.step]));
}

fv::Result<std::string> strSjistoUTF8(const std::string& text, const ConversionStepCodes& steps) {
  std::string result;
  Failure f;
  if (convertThrough(sjisToUtf16(), utf16ToUtf8(), text, result, f)) return result;
  return fv::Status::Error(lineText("[error]Parqueta::strSjistoUTF8 = ", f.error, ",line = ",
                                    steps.codes[f.step], ",Input = ", escapedBytes(text.c_str())));
}

std::string escapedBytes(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

bool sjisToUtf8Quietly(const std::string& text, std::string& utf8) {
  std::string result;
  Failure f;
  if (text.find('\0') != std::string::npos) return false;
  if (!convertThrough(sjisToUtf16(), utf16ToUtf8(), text, result, f)) return false;
  utf8 = std::move(result);
  return true;
}

}  // namespace fv
