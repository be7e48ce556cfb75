#include "capture/edits/EncodingDeclaration.h"

#include <string>

#include "capture/encoding/Bom.h"
#include "capture/html/PseudoAttribute.h"

namespace webcrate::capture {
namespace {

constexpr std::string_view kXmlSpace = " \t\r\n";

// The encoding a <meta> naming `label` makes a document read in.
std::optional<encoding::Encoding> MetaEncoding(std::string_view label) {
  std::optional<encoding::Encoding> e = encoding::EncodingForLabel(label);
  if (e == encoding::Encoding::kUtf16Be || e == encoding::Encoding::kUtf16Le) return encoding::Encoding::kUtf8;
  if (e == encoding::Encoding::kXUserDefined) return encoding::Encoding::kWindows1252;
  return e;
}

std::string Quoted(encoding::Encoding e) { return "\"" + std::string(encoding::NameOf(e)) + "\""; }

// The quoted value of pseudo-attribute `name` of the declaration
// `declaration` (from "<?xml" on), quotes included, text left empty.
std::optional<text::Splice> QuotedValue(std::string_view declaration, std::string_view name) {
  std::optional<std::string_view> value = html::PseudoAttribute(declaration.substr(5), name);
  if (!value) return std::nullopt;
  const size_t begin = static_cast<size_t>(value->data() - declaration.data()) - 1;
  return text::Splice{begin, begin + value->size() + 2, ""};
}

std::optional<text::Splice> XmlDeclaration(std::string_view body, encoding::Encoding read_in) {
  const bool declared = body.starts_with("<?xml") && body.size() > 5 && kXmlSpace.find(body[5]) != std::string_view::npos;
  const size_t end = declared ? body.find("?>") : std::string_view::npos;
  if (end == std::string_view::npos) {
    // Without a declaration XML is UTF-8.
    if (read_in == encoding::Encoding::kUtf8) return std::nullopt;
    return text::Splice{0, 0, "<?xml version=\"1.0\" encoding=" + Quoted(read_in) + "?>"};
  }
  const std::string_view declaration = body.substr(0, end);
  if (std::optional<text::Splice> value = QuotedValue(declaration, "encoding")) {
    const std::string_view label = declaration.substr(value->begin + 1, value->end - value->begin - 2);
    if (encoding::EncodingForLabel(label) == read_in) return std::nullopt;
    value->text = Quoted(read_in);
    return value;
  }
  if (read_in == encoding::Encoding::kUtf8) return std::nullopt;
  // The encoding follows the version, which every declaration has.
  std::optional<text::Splice> version = QuotedValue(declaration, "version");
  if (!version) return std::nullopt;
  return text::Splice{version->end, version->end, " encoding=" + Quoted(read_in)};
}

// Whether ISO-2022-JP `text` is in a state that reads ASCII letters as
// themselves at `offset`: ASCII, or JIS X 0201 Roman, which differs only at
// '\\' and '~', neither of which a <meta charset> holds.
bool Iso2022JpReadsAsciiAt(std::string_view text, size_t offset) {
  bool ascii = true;
  for (size_t at = text.find('\x1B'); at != std::string_view::npos && at + 2 < offset;
       at = text.find('\x1B', at + 1)) {
    const std::string_view escape = text.substr(at + 1, 2);
    if (escape == "(B" || escape == "(J") ascii = true;
    else if (escape == "(I" || escape == "$@" || escape == "$B") ascii = false;
  }
  return ascii;
}

}  // namespace

std::optional<text::Splice> EncodingDeclaration(std::string_view body, const html::ScanResult& doc,
                                                encoding::Encoding read_in, html::Syntax syntax) {
  // A byte-order mark is obeyed everywhere and was what the page was read by.
  if (encoding::SniffBom(body)) return std::nullopt;
  switch (read_in) {
    case encoding::Encoding::kUtf16Le: return text::Splice{0, 0, "\xFF\xFE"};
    case encoding::Encoding::kUtf16Be: return text::Splice{0, 0, "\xFE\xFF"};
    case encoding::Encoding::kIso2022Jp:
      if (!Iso2022JpReadsAsciiAt(body, doc.head_insert_offset)) return std::nullopt;
      break;
    case encoding::Encoding::kReplacement:
    case encoding::Encoding::kXUserDefined: return std::nullopt;
    default: break;
  }
  if (syntax == html::Syntax::kXml) return XmlDeclaration(body, read_in);
  if (!doc.declared_charset.empty() && MetaEncoding(doc.declared_charset) == read_in) return std::nullopt;
  return text::Splice{doc.head_insert_offset, doc.head_insert_offset, "<meta charset=" + Quoted(read_in) + ">"};
}

}  // namespace webcrate::capture
