// The HTML tokenizer on arbitrary bytes, read whole and read as it would
// arrive in pieces of sizes the input picks: both read the same tokens
// (runs of text may be cut differently, but say the same), every span lies
// inside the input, and the reading always ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/html/Tokenizer.h"

namespace {

using webcrate::html::Span;
using webcrate::html::TextKind;
using webcrate::html::Token;
using webcrate::html::Tokenizer;
using webcrate::html::TokenizerState;
using webcrate::html::TokenType;

void CheckSpan(Span span, size_t size) {
  if (span.begin > span.end || span.end > size) std::abort();
}

// The tokens as text, adjacent character tokens of one kind merged. The
// first byte picks the state to start in and whether CDATA is allowed, as
// the tree builder would; `pieces` the sizes the input arrives in.
std::vector<std::string> Read(std::string_view input, uint8_t mode, std::string_view pieces) {
  size_t given = pieces.empty() ? input.size() : 0;
  size_t next_piece = 0;
  Tokenizer tokenizer(input.substr(0, given), given == input.size());
  tokenizer.SetState(static_cast<TokenizerState>(mode % 6));
  tokenizer.SetCdataAllowed(mode & 8);
  if (mode & 16) tokenizer.SetLastStartTag("script");
  std::vector<std::string> out;
  std::string buffer;
  TextKind last_kind = TextKind::kData;
  for (size_t steps = 0; steps < 8 * input.size() + 64; ++steps) {
    const Token& token = tokenizer.Next();
    CheckSpan(token.source, input.size());
    CheckSpan(token.text, input.size());
    if (token.type == TokenType::kNeedMoreInput) {
      const size_t piece = static_cast<uint8_t>(pieces[next_piece++ % pieces.size()]) % 17 + 1;
      given = std::min(input.size(), given + piece);
      tokenizer.Extend(input.substr(0, given), given == input.size());
      continue;
    }
    if (token.type == TokenType::kEndOfFile) return out;
    std::string text(tokenizer.TextOf(token.text, token.kind, buffer));
    if (token.type == TokenType::kCharacters) {
      if (!out.empty() && out.back()[0] == 'C' && last_kind == token.kind) {
        out.back() += text;
      } else {
        out.push_back("C" + text);
      }
      last_kind = token.kind;
      continue;
    }
    std::string line = std::to_string(static_cast<int>(token.type)) + ":" + std::to_string(token.source.begin) +
                       "-" + std::to_string(token.source.end) + ":" + text;
    for (const auto& a : token.attributes) {
      CheckSpan(a.name, input.size());
      CheckSpan(a.value, input.size());
      CheckSpan(a.quoted_value, input.size());
      line += "|" + std::string(tokenizer.TextOf(a.name, TextKind::kName, buffer)) + "=" +
              std::string(tokenizer.TextOf(a.value, TextKind::kAttributeValue, buffer));
    }
    out.push_back(line);
  }
  std::abort();  // no end of input
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t pieces_size = data[1] % 8 + 1;
  if (size < 2 + pieces_size) return 0;
  std::string_view pieces(reinterpret_cast<const char*>(data + 2), pieces_size);
  std::string_view input(reinterpret_cast<const char*>(data + 2 + pieces_size), size - 2 - pieces_size);
  if (Read(input, mode, "") != Read(input, mode, pieces)) std::abort();
  return 0;
}
