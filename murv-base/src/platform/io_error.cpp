#include "murv-base/src/platform/io_error.hpp"

#include <errno.h>

namespace murv::base {

namespace {

const char* kind_name(IoError::Kind kind) {
  switch (kind) {
    case IoError::Kind::write_zero:
      return "WriteZero";
    case IoError::Kind::unexpected_eof:
      return "UnexpectedEof";
    default:
      return "Other";
  }
}

}  // namespace

bool IoError::interrupted() const { return kind == Kind::os && code == EINTR; }

std::string IoError::message() const {
  std::string out;
  write_message(out);
  return out;
}

void IoError::write_message(std::string& out) const {
  if (kind == Kind::os) {
    error_set::OsError{code}.write_message(out);
  } else {
    out += text;
  }
}

void IoError::write_debug(error_set::DebugWriter& w) const {
  if (kind == Kind::os) {
    error_set::OsError{code}.write_debug(w);
    return;
  }
  w.debug_struct("IoError")
      .field("kind", [&] { w.write(kind_name(kind)); })
      .field("message", [&] { w.write_quoted(text); })
      .finish();
}

}  // namespace murv::base
