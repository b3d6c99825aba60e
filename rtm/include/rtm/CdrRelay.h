// A data-port item's CDR bytes written into, and read out of, the octet sequence of a
// GIOP message without ever holding the whole item's bytes in a buffer of their own.
//
// An item travels as the payload of a sequence<octet> (rtm/idl/RtmTransport.idl), and
// its encoding is aligned from the payload's first byte, which in a request body sits at
// 4 modulo 8. So the value cannot be marshalled into, or decoded from, the message
// stream itself: a double would land 4 bytes off. The relays keep a small buffer whose
// address is aligned as the payload's offset is, pass the small fields through it, and
// hand large octet arrays (an image's pixels) straight between the value and the message
// stream, which sends them from and receives them into the value's own memory. That
// saves the writer's copy of the item into a marshalling buffer and the reader's copy
// out of a receive buffer; the bytes on the wire are the same.
//
// Thread-safety: one relay belongs to the one call that uses it.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/cdrStream.h>

#include <cstddef>

namespace rtm {

// What both relays share: the code sets of a standalone encapsulation (a cdrMemoryStream's,
// native byte order), the aligned buffer, and the refusal of the direction a relay does
// not go (reading from a writer passes the end of the message; writing to a reader is a
// MARSHAL). Each relay overrides the operations of its own direction.
class CdrRelay : public cdrStream {
 public:
  ~CdrRelay() override;

  void put_octet_array(const CORBA::Octet* b, int size,
                       omni::alignment_t align = omni::ALIGN_1) override;
  void get_octet_array(CORBA::Octet* b, int size, omni::alignment_t align = omni::ALIGN_1) override;
  void skipInput(CORBA::ULong size) override;
  CORBA::Boolean checkInputOverrun(CORBA::ULong item_size, CORBA::ULong items,
                                   omni::alignment_t align = omni::ALIGN_1) override;
  CORBA::ULong currentInputPtr() const override;
  CORBA::ULong currentOutputPtr() const override;
  CORBA::Boolean checkOutputOverrun(CORBA::ULong item_size, CORBA::ULong items,
                                    omni::alignment_t align = omni::ALIGN_1) override;

 protected:
  CdrRelay();

  void fetchInputData(omni::alignment_t align, size_t required) override;
  CORBA::Boolean reserveOutputSpaceForPrimitiveType(omni::alignment_t align,
                                                    size_t required) override;
  CORBA::Boolean maybeReserveOutputSpace(omni::alignment_t align, size_t required) override;

  static constexpr size_t kBufferBytes = 16384;
  size_t m_base = 0;  // the item offset of m_buf[0], a multiple of 8
  alignas(8) unsigned char m_buf[kBufferBytes];
};

// Encodes into `target` as a standalone encapsulation would be encoded, or only counts
// the bytes when target is null.
class CdrRelayOut : public CdrRelay {
 public:
  explicit CdrRelayOut(cdrStream* target);

  // Writes what is still buffered; the item's bytes so far.
  size_t finish();

  void put_octet_array(const CORBA::Octet* b, int size,
                       omni::alignment_t align = omni::ALIGN_1) override;
  CORBA::ULong currentOutputPtr() const override;
  CORBA::Boolean checkOutputOverrun(CORBA::ULong item_size, CORBA::ULong items,
                                    omni::alignment_t align = omni::ALIGN_1) override;

 protected:
  CORBA::Boolean reserveOutputSpaceForPrimitiveType(omni::alignment_t align,
                                                    size_t required) override;
  CORBA::Boolean maybeReserveOutputSpace(omni::alignment_t align, size_t required) override;

 private:
  size_t position() const;
  void flush();

  cdrStream* m_target;
  size_t m_start = 0;  // m_buf offset of the first byte not yet written to the target
};

// Decodes one item from the next `length` bytes of `source`; never reads past them
// (MARSHAL instead).
class CdrRelayIn : public CdrRelay {
 public:
  CdrRelayIn(cdrStream& source, size_t length);

  // The first bytes of the item (up to n, fewer when the item is shorter), read into the
  // buffer; call before decoding. *got is how many.
  const void* prefix(size_t n, size_t* got);
  // Reads past what is left of the item.
  void skipRest();

  void get_octet_array(CORBA::Octet* b, int size, omni::alignment_t align = omni::ALIGN_1) override;
  void skipInput(CORBA::ULong size) override;
  CORBA::Boolean checkInputOverrun(CORBA::ULong item_size, CORBA::ULong items,
                                   omni::alignment_t align = omni::ALIGN_1) override;
  CORBA::ULong currentInputPtr() const override;

 protected:
  void fetchInputData(omni::alignment_t align, size_t required) override;

 private:
  size_t offsetOf(const void* p) const;
  // Moves the unread bytes to the buffer's front (keeping their alignment) and reads
  // until `wanted` more are there or the item ends.
  void refill(size_t wanted);

  cdrStream& m_source;
  size_t m_length;
  size_t m_fetched = 0;  // bytes taken from the source so far
};

}  // namespace rtm
