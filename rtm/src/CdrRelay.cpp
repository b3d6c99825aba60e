/*
 * Streams CDR data between values and another cdrStream through a fixed buffer, without building
 * the whole encapsulation in memory. The output relay gathers small writes and flushes them to its
 * target; the input relay reads ahead from its source, but not past the given length. Both move
 * m_base, the stream offset of the buffer's first byte, in multiples of 8, so aligning a pointer
 * in the buffer aligns the stream offset too. A writer has to end with finish(), which sends what
 * is still buffered; a reader that stops early calls skipRest() to leave the source behind the
 * data.
 */
#include <rtm/CdrRelay.h>

#include <algorithm>
#include <cstring>

namespace rtm {
namespace {

// Pieces this large go between the value and the message stream directly; smaller ones
// through the relay's buffer.
constexpr size_t kDirectBytes = 4096;

// The code sets a standalone encapsulation is written in: a cdrMemoryStream's, so the
// relays encode strings exactly as marshalling into memory does.
struct EncapsulationCodeSets : cdrMemoryStream {
  omni::omniCodeSet::NCS_C* ncsC() const { return pd_ncs_c; }
  omni::omniCodeSet::NCS_W* ncsW() const { return pd_ncs_w; }
  omni::omniCodeSet::TCS_C* tcsC() const { return pd_tcs_c; }
  omni::omniCodeSet::TCS_W* tcsW() const { return pd_tcs_w; }
};

[[noreturn]] void passEnd() {
  OMNIORB_THROW(MARSHAL, omni::MARSHAL_PassEndOfMessage, CORBA::COMPLETED_NO);
}

}  // namespace

// ---- both ----

CdrRelay::CdrRelay() {
  const EncapsulationCodeSets sets;
  pd_ncs_c = sets.ncsC();
  pd_ncs_w = sets.ncsW();
  pd_tcs_c = sets.tcsC();
  pd_tcs_w = sets.tcsW();
  pd_marshal_byte_swap = pd_unmarshal_byte_swap = 0;
  // Marker and end coincide, so there is no room in either direction: the first access goes to a
  // virtual function, which throws unless the derived relay overrides it.
  pd_inb_mkr = pd_inb_end = m_buf;
  pd_outb_mkr = pd_outb_end = m_buf;
}

CdrRelay::~CdrRelay() = default;

void CdrRelay::get_octet_array(CORBA::Octet*, int, omni::alignment_t) { passEnd(); }
void CdrRelay::skipInput(CORBA::ULong) { passEnd(); }
CORBA::Boolean CdrRelay::checkInputOverrun(CORBA::ULong, CORBA::ULong, omni::alignment_t) {
  return 0;
}
CORBA::ULong CdrRelay::currentInputPtr() const { return 0; }
void CdrRelay::fetchInputData(omni::alignment_t, size_t) { passEnd(); }

void CdrRelay::put_octet_array(const CORBA::Octet*, int, omni::alignment_t) {
  OMNIORB_THROW(MARSHAL, 0, CORBA::COMPLETED_NO);
}
CORBA::Boolean CdrRelay::reserveOutputSpaceForPrimitiveType(omni::alignment_t, size_t) {
  OMNIORB_THROW(MARSHAL, 0, CORBA::COMPLETED_NO);
}
CORBA::Boolean CdrRelay::maybeReserveOutputSpace(omni::alignment_t, size_t) {
  OMNIORB_THROW(MARSHAL, 0, CORBA::COMPLETED_NO);
}
CORBA::Boolean CdrRelay::checkOutputOverrun(CORBA::ULong, CORBA::ULong, omni::alignment_t) {
  return 0;
}
CORBA::ULong CdrRelay::currentOutputPtr() const { return 0; }

// ---- out ----

CdrRelayOut::CdrRelayOut(cdrStream* target) : m_target(target) {
  std::memset(m_buf, 0, sizeof m_buf);
  pd_outb_end = m_buf + sizeof m_buf;
}

size_t CdrRelayOut::position() const {
  return m_base + static_cast<size_t>(static_cast<unsigned char*>(pd_outb_mkr) - m_buf);
}

// Sends the bytes from m_start on, since those before it only stand for bytes already sent. The
// marker keeps its offset modulo 8: at offset 21 the base becomes 16 and m_start 5, and the next
// write lands at m_buf + 5.
void CdrRelayOut::flush() {
  const size_t end = static_cast<size_t>(static_cast<unsigned char*>(pd_outb_mkr) - m_buf);
  // Without a target the offsets still advance, so a dry run yields the encoded length from
  // finish().
  if (m_target != nullptr && end > m_start) {
    m_target->put_octet_array(m_buf + m_start, static_cast<int>(end - m_start));
  }
  const size_t at = m_base + end;
  // Padding the marshalling skips is left as it is in the buffer: zero, not stale bytes.
  std::memset(m_buf, 0, end);
  m_base = at & ~size_t{7};
  m_start = at - m_base;
  pd_outb_mkr = m_buf + m_start;
}

size_t CdrRelayOut::finish() {
  flush();
  return position();
}

void CdrRelayOut::put_octet_array(const CORBA::Octet* b, int size, omni::alignment_t align) {
  if (size <= 0) return;
  auto aligned = outMkr(align);
  if (static_cast<size_t>(size) < kDirectBytes) {
    if (reinterpret_cast<void*>(aligned + size) > pd_outb_end) {
      flush();
      // The flush moved the marker, so the aligned address has to be worked out again.
      aligned = outMkr(align);
    }
    std::memcpy(reinterpret_cast<void*>(aligned), b, static_cast<size_t>(size));
    pd_outb_mkr = reinterpret_cast<void*>(aligned + size);
    return;
  }
  // The padding before the array goes with the buffered bytes, then the array itself.
  if (reinterpret_cast<void*>(aligned) > pd_outb_end) {
    flush();
    aligned = outMkr(align);
  }
  pd_outb_mkr = reinterpret_cast<void*>(aligned);
  flush();
  if (m_target != nullptr) m_target->put_octet_array(b, size);
  // Example: 5000 bytes written from offset 20 end at 5020, so the base becomes 5016 and m_start
  // 4; the next flush leaves out those four bytes.
  const size_t at = position() + static_cast<size_t>(size);
  m_base = at & ~size_t{7};
  m_start = at - m_base;
  pd_outb_mkr = m_buf + m_start;
}

// The caller aligns again from the moved marker and retries, so emptying the buffer is enough for
// a primitive.
CORBA::Boolean CdrRelayOut::reserveOutputSpaceForPrimitiveType(omni::alignment_t, size_t) {
  flush();
  return 1;
}

CORBA::Boolean CdrRelayOut::maybeReserveOutputSpace(omni::alignment_t, size_t required) {
  flush();
  // The 8 leaves room for the padding in front of the data, whatever alignment up to 8 was asked
  // for.
  if (m_start + 8 + required <= sizeof m_buf) return 1;
  // Too large for the buffer: the caller writes it with put_octet_array instead.
  OMNIORB_THROW(BAD_PARAM, 0, CORBA::COMPLETED_NO);
}

CORBA::Boolean CdrRelayOut::checkOutputOverrun(CORBA::ULong, CORBA::ULong, omni::alignment_t) {
  return 1;
}

CORBA::ULong CdrRelayOut::currentOutputPtr() const { return static_cast<CORBA::ULong>(position()); }

// ---- in ----

CdrRelayIn::CdrRelayIn(cdrStream& source, size_t length) : m_source(source), m_length(length) {}

size_t CdrRelayIn::offsetOf(const void* p) const {
  return m_base + static_cast<size_t>(static_cast<const unsigned char*>(p) - m_buf);
}

// Slides the unread bytes to the front, then tops the buffer up. With the marker at offset 29 and
// 3 bytes held, the base becomes 24 and the bytes move to m_buf + 5, which keeps their alignment.
// `wanted` counts from the marker, padding included.
void CdrRelayIn::refill(size_t wanted) {
  const size_t at = offsetOf(pd_inb_mkr);
  const size_t held = static_cast<size_t>(static_cast<unsigned char*>(pd_inb_end) -
                                          static_cast<unsigned char*>(pd_inb_mkr));
  const size_t base = at & ~size_t{7};
  unsigned char* to = m_buf + (at - base);
  std::memmove(to, pd_inb_mkr, held);
  m_base = base;
  pd_inb_mkr = to;
  pd_inb_end = to + held;
  const size_t room = sizeof m_buf - static_cast<size_t>(to + held - m_buf);
  const size_t left = m_length - m_fetched;
  // Read ahead as far as the buffer goes: one call for many small fields.
  const size_t take = std::min(room, left);
  // Falling short is an error only when the length is used up; when the buffer's room is the
  // limit, the caller gets what fits.
  if (held + take < wanted && take == left) passEnd();
  if (take > 0) {
    m_source.get_octet_array(static_cast<CORBA::Octet*>(pd_inb_end), static_cast<int>(take));
    m_fetched += take;
    pd_inb_end = static_cast<unsigned char*>(pd_inb_end) + take;
  }
}

// Peeks without moving the marker. Call it before reading on, because m_buf starts at offset 0
// only while m_base is 0. Asking for 16 bytes of a 10-byte length sets *got to 10.
const void* CdrRelayIn::prefix(size_t n, size_t* got) {
  const size_t want = std::min(n, m_length);
  if (offsetOf(pd_inb_end) < want) refill(want);
  *got = want;
  return m_buf;
}

void CdrRelayIn::fetchInputData(omni::alignment_t align, size_t required) {
  // Padding counts: the aligned start plus `required` bytes must be in the buffer.
  const size_t at = offsetOf(pd_inb_mkr);
  const size_t start = omni::align_to(static_cast<omni::ptr_arith_t>(at), align);
  if (start + required > m_length) passEnd();
  // Example: at offset 5, a 4-byte value aligned to 4 starts at 8, so 8 + 4 - 5 = 7 bytes are
  // needed from the marker.
  refill(start + required - at);
}

void CdrRelayIn::get_octet_array(CORBA::Octet* b, int size, omni::alignment_t align) {
  if (size <= 0) return;
  auto aligned = inMkr(align);
  if (reinterpret_cast<void*>(aligned) > pd_inb_end) {
    // The padding itself can reach past the buffered bytes; asking for zero bytes after it brings
    // it in.
    fetchInputData(align, 0);
    aligned = inMkr(align);
  }
  pd_inb_mkr = reinterpret_cast<void*>(aligned);
  size_t want = static_cast<size_t>(size);
  // Checked before the first copy, so an array that overruns the length throws with b untouched.
  if (offsetOf(pd_inb_mkr) + want > m_length) passEnd();
  for (;;) {
    const size_t held = static_cast<size_t>(static_cast<unsigned char*>(pd_inb_end) -
                                            static_cast<unsigned char*>(pd_inb_mkr));
    const size_t take = std::min(held, want);
    std::memcpy(b, pd_inb_mkr, take);
    pd_inb_mkr = static_cast<unsigned char*>(pd_inb_mkr) + take;
    b += take;
    want -= take;
    if (want == 0) return;
    if (want >= kDirectBytes) {
      // The buffer is drained: the rest comes from the message into the value's memory.
      m_source.get_octet_array(b, static_cast<int>(want));
      // The drained marker stood at offset m_fetched, so adding the direct bytes gives the new
      // read position as well.
      m_fetched += want;
      m_base = m_fetched & ~size_t{7};
      pd_inb_mkr = pd_inb_end = m_buf + (m_fetched - m_base);
      return;
    }
    refill(want);
  }
}

void CdrRelayIn::skipInput(CORBA::ULong size) {
  size_t want = size;
  if (offsetOf(pd_inb_mkr) + want > m_length) passEnd();
  const size_t held = static_cast<size_t>(static_cast<unsigned char*>(pd_inb_end) -
                                          static_cast<unsigned char*>(pd_inb_mkr));
  const size_t take = std::min(held, want);
  pd_inb_mkr = static_cast<unsigned char*>(pd_inb_mkr) + take;
  want -= take;
  if (want == 0) return;
  m_source.skipInput(static_cast<CORBA::ULong>(want));
  m_fetched += want;
  m_base = m_fetched & ~size_t{7};
  pd_inb_mkr = pd_inb_end = m_buf + (m_fetched - m_base);
}

// Read-ahead stops at m_length, so afterwards the source stands right behind this data, however
// much was left unread.
void CdrRelayIn::skipRest() {
  const size_t at = offsetOf(pd_inb_mkr);
  if (at < m_length) skipInput(static_cast<CORBA::ULong>(m_length - at));
}

CORBA::Boolean CdrRelayIn::checkInputOverrun(CORBA::ULong item_size, CORBA::ULong items,
                                             omni::alignment_t align) {
  const size_t start = omni::align_to(static_cast<omni::ptr_arith_t>(offsetOf(pd_inb_mkr)), align);
  // Widened before multiplying: 4 bytes times 0x40000000 items would wrap to 0 in 32 bits and
  // pass. Testing start first keeps the subtraction below from wrapping.
  const unsigned long long need = static_cast<unsigned long long>(item_size) * items;
  return start <= m_length && need <= m_length - start;
}

CORBA::ULong CdrRelayIn::currentInputPtr() const {
  return static_cast<CORBA::ULong>(offsetOf(pd_inb_mkr));
}

}  // namespace rtm
