// A start tag as the tokenizer read it, with its attributes looked up by
// name and decoded only when asked.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "capture/html/ElementNames.h"
#include "capture/html/Tokenizer.h"

namespace webcrate::html {

// Buffers for decoded attribute values, kept by the caller so reading a
// tag allocates nothing once they have grown.
using AttributeBuffers = std::array<std::string, 4>;

class StartTag {
 public:
  StartTag(const Tokenizer& tokenizer, const Token& token, std::string_view name, AttributeBuffers& buffers)
      : tokenizer_(tokenizer), token_(token), name_(name), traits_(name), buffers_(buffers) {}

  std::string_view name() const { return name_; }  // lower case
  // What the name says of an HTML element.
  const ElementTraits& traits() const { return traits_; }
  Span source() const { return token_.source; }
  std::string_view input() const { return tokenizer_.input(); }
  bool self_closing() const { return token_.self_closing; }
  const Token& token() const { return token_; }

  // The attribute named `name` (lower case), if the tag has one.
  const Attribute* Find(std::string_view name) const;
  // Its value with character references decoded. The last four values
  // asked for stay valid.
  std::optional<std::string_view> Value(std::string_view name) const;
  std::string_view ValueOf(const Attribute& attribute) const;

 private:
  const Tokenizer& tokenizer_;
  const Token& token_;
  std::string_view name_;
  ElementTraits traits_;
  AttributeBuffers& buffers_;
  mutable size_t next_buffer_ = 0;
};

}  // namespace webcrate::html
