#include "capture/mhtml/MhtmlWriter.h"

#include <string_view>

#include "capture/mhtml/ArchiveSize.h"
#include "capture/mhtml/Boundary.h"
#include "capture/mhtml/Encoders.h"
#include "capture/mhtml/HeaderText.h"
#include "capture/mhtml/HeaderValues.h"
#include "capture/mime/ContentType.h"

namespace webcrate::mhtml {
namespace {

constexpr std::string_view kCrlf = "\r\n";

bool IsTextMediaType(std::string_view type) {
  if (type.starts_with("text/")) return true;
  if (type.ends_with("+json") || type.ends_with("+xml")) return true;
  for (const std::string_view t : {"application/javascript", "application/x-javascript",
                                   "application/ecmascript", "application/json",
                                   "application/xml"}) {
    if (type == t) return true;
  }
  return false;
}

void AppendTopHeaders(const Header& header, const std::string& boundary, std::string& out) {
  // A display name with an address, so strict parsers accept the field.
  out += "From: Saved by webcrate <webcrate@localhost.invalid>\r\n";
  out += "Snapshot-Content-Location: ";
  out += HeaderSafeUrl(header.snapshot_location);
  out += kCrlf;
  out += UnstructuredField("Subject", header.subject);
  out += "Date: ";
  out += Rfc5322Date(header.date);
  out += kCrlf;
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"";
  out += boundary;
  out += "\"\r\n\r\n";
}

void AppendPart(const std::string& boundary, Part& part, std::string& out) {
  const std::string type = mime::MediaTypeOrOctetStream(part.content_type);
  const bool text = IsTextMediaType(type);
  out += "--";
  out += boundary;
  out += "\r\nContent-Type: ";
  out += type;
  out += CharsetParameter(part.charset);
  out += text ? "\r\nContent-Transfer-Encoding: quoted-printable\r\n"
              : "\r\nContent-Transfer-Encoding: base64\r\n";
  if (!part.location.empty()) {
    out += "Content-Location: ";
    out += HeaderSafeUrl(part.location);
    out += kCrlf;
  }
  out += kCrlf;
  // The CRLF before a boundary belongs to the boundary, not to the body.
  // Quoted-printable ends in a soft break whose CRLF is that one; base64
  // decoders skip line breaks, so its own last CRLF may stay.
  if (text) {
    AppendQuotedPrintableConsuming(std::move(part.body), out);
  } else {
    AppendBase64Consuming(std::move(part.body), out);
    out += kCrlf;
  }
}

}  // namespace

bool IsTextType(const std::string& content_type) { return IsTextMediaType(mime::MediaTypeOrOctetStream(content_type)); }

std::string WriteMhtml(const Header& header, std::vector<Part>&& parts) {
  const std::string boundary = MakeBoundary();

  // One reservation for everything, from a bound never exceeded, so the
  // output is never copied while it grows.
  std::string out;
  out.reserve(ArchiveSizeBound(header, parts, boundary.size()));

  AppendTopHeaders(header, boundary, out);
  for (Part& part : parts) AppendPart(boundary, part, out);
  out += "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

}  // namespace webcrate::mhtml
