#pragma once

#include <string>

#include "gateway/requests/escape.h"
#include "support/bytes.h"

namespace nvk::gateway {

/// Writes a WorldPay request: a root, its groups and their elements, one a line.
class XmlWriter {
 public:
  using LineEnd = std::string_view;
  static constexpr LineEnd kLf = "\n";
  static constexpr LineEnd kCrLf = "\r\n";
  static constexpr LineEnd kNoLineEnd = "";

  /// Begins with the root's start tag, without a line end.
  XmlWriter(std::string_view root, std::string_view xmlns, LineEnd usualEnd)
      : root_(root), usualEnd_(usualEnd) {
    raw("<").raw(root).raw(" xmlns=\"").raw(escapeXml(xmlns)).raw("\">");
  }

  XmlWriter& raw(std::string_view text) {
    text_ += text;
    return *this;
  }

  XmlWriter& open(std::string_view group) { return raw(kIndent).startTag(group).raw(usualEnd_); }
  XmlWriter& close(std::string_view group) { return raw(kIndent).endTag(group).raw(usualEnd_); }

  /// `lead` goes unescaped between the start tag and the value.
  XmlWriter& element(std::string_view name, std::string_view value, std::string_view lead = {}) {
    raw(kIndent).raw(kIndent).startTag(name).raw(lead);
    return raw(escapeXml(value)).endTag(name).raw(usualEnd_);
  }
  XmlWriter& field(std::string_view name, std::span<const char> text) {
    return element(name, fieldText(text));
  }
  XmlWriter& number(std::string_view name, int value) {
    return element(name, std::to_string(value));
  }

  /// Gives the line just written another end than the usual one.
  void endedBy(LineEnd end) {
    text_.replace(text_.size() - usualEnd_.size(), usualEnd_.size(), end);
  }

  std::string finish(LineEnd end) { return std::move(endTag(root_).raw(end).text_); }

 private:
  static constexpr std::string_view kIndent = "    ";

  XmlWriter& startTag(std::string_view name) { return raw("<").raw(name).raw(">"); }
  XmlWriter& endTag(std::string_view name) { return raw("</").raw(name).raw(">"); }

  std::string_view root_;
  LineEnd usualEnd_;
  std::string text_;
};

}  // namespace nvk::gateway
