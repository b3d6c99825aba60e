// The largest text a program takes from a caller (limits.max_text_bytes): a mailbox's
// set operation checks its text here before it keeps any of it.
//
// Thread-safety: any thread (the limits are fixed before the ORB serves calls).
#pragma once

namespace fv {

// True when `text` fits the limit; otherwise writes "[error]<operation>:a text of <n>
// bytes is over the limit of <max> bytes (limits.max_text_bytes); refused" and returns
// false.
bool textAccepted(const char* text, const char* operation);

}  // namespace fv
