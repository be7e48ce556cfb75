/*
 * Decodes the East Asian multi-byte encodings into UTF-8 text with its position map.
 * DecodeMultiByte puts a Reader over the input and hands it to one decoder, which loops until the
 * input is used up: look at the byte at the cursor, decide how long the character is, then emit it
 * or report an error. The Reader's emit and error methods write the output and move the cursor
 * together, so a pass of the loop must end in one that consumes at least a byte. The larger tables
 * come from iconv, with patches and rules applied ahead of it.
 */
#include <optional>
#include <string>

#include "capture/encoding/Decoders.h"
#include "capture/encoding/Iconv.h"
#include "capture/encoding/IconvNames.h"
#include "capture/encoding/Jis0208.h"
#include "capture/encoding/PairPatches.h"

namespace webcrate::encoding {
namespace {

bool InRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// Walks the input for one decoder. A malformed pair gives one U+FFFD for
// its lead and, unless it is ASCII (which is then read on its own), its
// second byte; input that ends inside a character gives one U+FFFD.
class Reader {
 public:
  Reader(std::string_view in, size_t from, DecodeOutput& out) : in_(in), at_(from), out_(out) {}

  bool Done() const { return at_ >= in_.size(); }
  // Unchecked: for k above 0 test Has(k) first, and for 0 test Done.
  unsigned char Byte(size_t k = 0) const { return static_cast<unsigned char>(in_[at_ + k]); }
  bool Has(size_t k) const { return at_ + k < in_.size(); }

  // Copies the ASCII run at the cursor; true when it copied anything.
  bool CopyAscii() {
    size_t end = at_;
    while (end < in_.size() && static_cast<unsigned char>(in_[end]) < 0x80) ++end;
    if (end == at_) return false;
    out_.PutVerbatim(at_, in_.substr(at_, end - at_));
    at_ = end;
    return true;
  }
  void Emit(size_t length, char32_t code_point) {
    // The output records where the character starts, so this must run before the cursor moves.
    out_.Put(at_, length, code_point);
    at_ += length;
  }
  void Emit(size_t length, std::u32string_view code_points) {
    out_.Put(at_, length, code_points);
    at_ += length;
  }
  void Error(size_t length) {
    out_.PutError(at_, length);
    at_ += length;
  }
  // The error for a lead byte whose second byte is at the cursor + 1.
  void PairError() {
    // With lead 0x81, a following 0x20 costs one byte and is then read as a space, while a
    // following 0xFF is consumed with the lead.
    if (!Has(1)) return Error(1);
    Error(Byte(1) < 0x80 ? 1 : 2);
  }
  // Emits the `length` bytes at the cursor as `converter` reads them, when
  // they make one character; false otherwise.
  bool EmitConverted(IconvConverter& converter, size_t length) {
    // On failure the cursor stays put, so the caller can still report the error from the lead.
    if (!converter.Decode(in_.substr(at_, length), scratch_) || scratch_.size() != 1) return false;
    Emit(length, scratch_[0]);
    return true;
  }

 private:
  std::string_view in_;
  size_t at_;
  DecodeOutput& out_;
  std::u32string scratch_;
};

void DecodeShiftJis(Reader& r) {
  IconvConverter cp932("UCS-4LE", "CP932");
  while (!r.Done()) {
    if (r.CopyAscii()) continue;
    // No ASCII was copied, so this byte is 0x80 or above.
    const unsigned char b = r.Byte();
    if (b == 0x80) {
      r.Emit(1, 0x80);
    } else if (InRange(b, 0xA1, 0xDF)) {
      r.Emit(1, 0xFF61 - 0xA1 + b);  // half-width katakana
    } else if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) {
      if (!r.Has(1)) {
        r.Error(1);
        continue;
      }
      const unsigned char t = r.Byte(1);
      if (!InRange(t, 0x40, 0x7E) && !InRange(t, 0x80, 0xFC)) {
        r.PairError();
        continue;
      }
      const size_t pointer = ShiftJisPointer(b, t);
      // Leads 0xF0 to 0xF9 land here: 0xF0 0x40 is pointer 47 * 188 = 8836 and gives U+E000, while
      // 0xF9 0xFC is 10715 and gives U+E757.
      if (pointer >= 8836 && pointer <= 10715) {
        r.Emit(2, 0xE000 + static_cast<char32_t>(pointer - 8836));  // user-defined area
      } else if (!r.EmitConverted(cp932, 2)) {
        r.PairError();
      }
    } else {
      r.Error(1);
    }
  }
}

void DecodeEucJp(Reader& r) {
  Jis0208 jis0208;
  IconvConverter euc_jp("UCS-4LE", "EUC-JP");  // for the JIS X 0212 plane
  while (!r.Done()) {
    if (r.CopyAscii()) continue;
    const unsigned char b = r.Byte();
    if (b == 0x8E) {
      if (r.Has(1) && InRange(r.Byte(1), 0xA1, 0xDF)) {
        r.Emit(2, 0xFF61 - 0xA1 + r.Byte(1));
      } else {
        r.PairError();
      }
    } else if (b == 0x8F) {
      if (!r.Has(1) || !InRange(r.Byte(1), 0xA1, 0xFE)) {
        r.PairError();
      } else if (!r.Has(2)) {
        r.Error(2);
      } else if (!InRange(r.Byte(2), 0xA1, 0xFE) || !r.EmitConverted(euc_jp, 3)) {
        // An ASCII third byte is left to be read on its own.
        r.Error(r.Byte(2) < 0x80 ? 2 : 3);
      }
    } else if (InRange(b, 0xA1, 0xFE)) {
      std::optional<char32_t> c;
      // 0xA4 0xA2 gives 3 * 94 + 1 = 283, and the largest pair gives 8835, so the pointer stays
      // inside the 94 rows.
      if (r.Has(1) && InRange(r.Byte(1), 0xA1, 0xFE)) c = jis0208.CodePoint((b - 0xA1) * 94 + r.Byte(1) - 0xA1);
      if (c) {
        r.Emit(2, *c);
      } else {
        r.PairError();
      }
    } else {
      r.Error(1);
    }
  }
}

void DecodeEucKr(Reader& r) {
  IconvConverter uhc("UCS-4LE", "CP949");
  while (!r.Done()) {
    if (r.CopyAscii()) continue;
    const unsigned char b = r.Byte();
    if (!InRange(b, 0x81, 0xFE)) {
      r.Error(1);
    } else if (!r.Has(1) || !InRange(r.Byte(1), 0x41, 0xFE) || !r.EmitConverted(uhc, 2)) {
      // The range test on the second byte is loose; pairs the table lacks are refused by the
      // converter and end here too.
      r.PairError();
    }
  }
}

void DecodeBig5(Reader& r) {
  IconvConverter big5("UCS-4LE", "BIG5-HKSCS");
  while (!r.Done()) {
    if (r.CopyAscii()) continue;
    const unsigned char b = r.Byte();
    if (!InRange(b, 0x81, 0xFE)) {
      r.Error(1);
      continue;
    }
    // A missing second byte becomes 0, which fails both range tests, and PairError then sees that
    // the input has ended.
    const unsigned char t = r.Has(1) ? r.Byte(1) : 0;
    if (!InRange(t, 0x40, 0x7E) && !InRange(t, 0xA1, 0xFE)) {
      r.PairError();
      continue;
    }
    // Four pairs stand for a letter and a combining mark.
    const unsigned pair = b << 8 | t;
    // These must be caught before EmitConverted, which refuses a pair that yields two code points.
    if (pair == 0x8862) {
      r.Emit(2, U"\u00CA\u0304");
    } else if (pair == 0x8864) {
      r.Emit(2, U"\u00CA\u030C");
    } else if (pair == 0x88A3) {
      r.Emit(2, U"\u00EA\u0304");
    } else if (pair == 0x88A5) {
      r.Emit(2, U"\u00EA\u030C");
    } else if (std::optional<char32_t> patched = PatchedPair(Encoding::kBig5, b, t)) {
      r.Emit(2, *patched);
    } else if (!r.EmitConverted(big5, 2)) {
      r.PairError();
    }
  }
}

void DecodeGb18030(Reader& r) {
  IconvConverter gb18030("UCS-4LE", "GB18030");
  while (!r.Done()) {
    if (r.CopyAscii()) continue;
    const unsigned char b = r.Byte();
    if (b == 0x80) {
      r.Emit(1, 0x20AC);
    } else if (b == 0xFF) {
      r.Error(1);
    } else if (!r.Has(1)) {
      r.Error(1);
    } else if (InRange(r.Byte(1), 0x30, 0x39)) {
      // A four-byte form: a bad third or fourth byte spoils only the first,
      // and the rest is read again.
      if (!r.Has(2)) {
        r.Error(2);
      } else if (!InRange(r.Byte(2), 0x81, 0xFE)) {
        // 0x81 0x30 0x41 gives one U+FFFD, then 0 and A as plain text.
        r.Error(1);
      } else if (!r.Has(3)) {
        r.Error(3);
      } else if (!InRange(r.Byte(3), 0x30, 0x39)) {
        r.Error(1);
      } else if (!r.EmitConverted(gb18030, 4)) {
        r.Error(4);
      }
    } else {
      const unsigned char t = r.Byte(1);
      if (std::optional<char32_t> patched = PatchedPair(Encoding::kGb18030, b, t)) {
        r.Emit(2, *patched);
      } else if (t == 0x7F || t == 0xFF || !r.EmitConverted(gb18030, 2)) {
        r.PairError();
      }
    }
  }
}

// A state machine over escape sequences; only the JIS X 0208 table comes
// from elsewhere.
void DecodeIso2022Jp(Reader& r) {
  // kLead is the two-byte JIS X 0208 set. CopyAscii is not used in this decoder, because bytes
  // below 0x80 can be Japanese text in kKatakana and kLead.
  enum class State { kAscii, kRoman, kKatakana, kLead };
  Jis0208 jis0208;
  State state = State::kAscii;
  // Two escape sequences in a row with nothing between them are an error.
  bool after_escape = false;
  while (!r.Done()) {
    const unsigned char b = r.Byte();
    if (b == 0x1B) {
      State next = state;
      bool known = r.Has(2);
      if (known) {
        const unsigned char b1 = r.Byte(1), b2 = r.Byte(2);
        if (b1 == 0x28 && b2 == 0x42) {
          next = State::kAscii;
        } else if (b1 == 0x28 && b2 == 0x4A) {
          next = State::kRoman;
        } else if (b1 == 0x28 && b2 == 0x49) {
          next = State::kKatakana;
        } else if (b1 == 0x24 && (b2 == 0x40 || b2 == 0x42)) {
          next = State::kLead;
        } else {
          known = false;
        }
      }
      if (!known) {
        // Only the escape byte is spoiled; what follows is read again.
        r.Error(1);
        // A broken escape counts as something in between, so a good one after it is not an error.
        after_escape = false;
        continue;
      }
      // The switch takes effect even when the sequence is reported as an error, so the text after
      // it is read in the newly chosen set.
      state = next;
      if (after_escape) {
        r.Error(3);
      } else {
        // Emitting no code points moves the cursor past the sequence and adds neither text nor a
        // map run.
        r.Emit(3, std::u32string_view());
      }
      after_escape = true;
      continue;
    }
    after_escape = false;
    switch (state) {
      case State::kAscii:
        if (b < 0x80 && b != 0x0E && b != 0x0F) {
          r.Emit(1, b);
        } else {
          r.Error(1);
        }
        break;
      case State::kRoman:
        if (b == 0x5C) {
          r.Emit(1, 0xA5);
        } else if (b == 0x7E) {
          r.Emit(1, 0x203E);
        } else if (b < 0x80 && b != 0x0E && b != 0x0F) {
          r.Emit(1, b);
        } else {
          r.Error(1);
        }
        break;
      case State::kKatakana:
        if (InRange(b, 0x21, 0x5F)) {
          r.Emit(1, 0xFF61 - 0x21 + b);
        } else {
          r.Error(1);
        }
        break;
      case State::kLead:
        if (!InRange(b, 0x21, 0x7E)) {
          r.Error(1);
        } else if (!r.Has(1) || r.Byte(1) == 0x1B) {
          // An escape byte is left in place so that the switch it starts can still happen.
          r.Error(1);
        } else if (!InRange(r.Byte(1), 0x21, 0x7E)) {
          // Here even an ASCII second byte goes with its lead, unlike in PairError: 0x24 0x20
          // makes one error.
          r.Error(2);
        } else if (auto c = jis0208.CodePoint((b - 0x21) * 94 + r.Byte(1) - 0x21)) {
          r.Emit(2, *c);
        } else {
          r.Error(2);
        }
        break;
    }
  }
}

}  // namespace

void DecodeMultiByte(std::string_view in, size_t from, Encoding encoding, DecodeOutput& out) {
  Reader reader(in, from, out);
  switch (encoding) {
    case Encoding::kShiftJis: return DecodeShiftJis(reader);
    case Encoding::kEucJp: return DecodeEucJp(reader);
    case Encoding::kIso2022Jp: return DecodeIso2022Jp(reader);
    case Encoding::kEucKr: return DecodeEucKr(reader);
    case Encoding::kBig5: return DecodeBig5(reader);
    case Encoding::kGbk:
    case Encoding::kGb18030: return DecodeGb18030(reader);
    // Encodings without a decoder above go to the single-byte one with the original arguments, and
    // the Reader stays unused.
    default: return DecodeSingleByte(in, from, encoding, out);
  }
}

}  // namespace webcrate::encoding
