// The trace of a network transfer, without its secrets.
#pragma once

#include <string>
#include <string_view>

namespace nvk {

/// Turns what libcurl reports about one transfer into lines that are fit to show.
class NetworkTrace {
 public:
  /// The value is the mark that begins the line.
  enum class Kind : char { kRemark = '*', kSent = '>', kReceived = '<' };

  /// The lines that `text` completes, each with its mark and a line feed.
  std::string linesOf(Kind kind, std::string_view text);

 private:
  std::string shown(Kind kind, std::string_view whole);

  std::string unfinished_;   ///< A sent line is judged whole, however it was split for sending.
  bool challenged_ = false;  ///< A mail server has asked for the next part of the login.
};

}  // namespace nvk
