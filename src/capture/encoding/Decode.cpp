#include "capture/encoding/Decode.h"

#include "capture/encoding/Bom.h"
#include "capture/encoding/Decoders.h"

namespace webcrate::encoding {

DecodedText Decode(std::string_view bytes, Encoding encoding) {
  DecodedText result;
  size_t from = 0;
  if (std::optional<Bom> bom = SniffBom(bytes)) {
    encoding = bom->encoding;
    from = bom->length;
  }
  result.encoding_ = encoding;

  if (encoding == Encoding::kUtf8 && ValidUtf8Prefix(bytes.substr(from)) == bytes.size() - from) {
    result.borrowed_ = true;
    result.view_ = bytes.substr(from);
    result.map_.Append(from, bytes.size() - from, 1, 1);
    result.map_.Finish(bytes.size());
    return result;
  }

  DecodeOutput out;
  switch (encoding) {
    case Encoding::kUtf8: DecodeUtf8(bytes, from, out); break;
    case Encoding::kUtf16Be: DecodeUtf16(bytes, from, true, out); break;
    case Encoding::kUtf16Le: DecodeUtf16(bytes, from, false, out); break;
    case Encoding::kReplacement:
      if (bytes.size() > from) out.PutError(from, bytes.size() - from);
      break;
    case Encoding::kShiftJis:
    case Encoding::kEucJp:
    case Encoding::kIso2022Jp:
    case Encoding::kEucKr:
    case Encoding::kBig5:
    case Encoding::kGbk:
    case Encoding::kGb18030: DecodeMultiByte(bytes, from, encoding, out); break;
    default: DecodeSingleByte(bytes, from, encoding, out); break;
  }
  out.map.Finish(bytes.size());
  result.owned_ = std::move(out.text);
  result.map_ = std::move(out.map);
  return result;
}

}  // namespace webcrate::encoding
