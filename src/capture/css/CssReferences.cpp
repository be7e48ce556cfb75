#include "capture/css/CssReferences.h"

#include <optional>
#include <set>

#include "capture/css/CssTokenizer.h"
#include "capture/css/FontSources.h"
#include "capture/text/Ascii.h"

namespace webcrate::css {
namespace {

bool NameIs(std::string_view name, std::string_view lower) { return text::EqualsIgnoringCase(name, lower); }

bool IsCustomPropertyName(std::string_view name) { return name.size() > 2 && name.starts_with("--"); }

// Where a block's declarations stand: at the start of one, after its name,
// in its value, or in something that is no declaration (a nested rule).
enum class Declaration { kStart, kName, kValue, kNone };

// An open block or function. The flags describe what lies directly inside
// it; they are inherited when a frame is pushed, so classifying a url never
// needs to look further than the innermost frame.
struct Frame {
  TokenType close = TokenType::kCloseParen;
  bool image_set_function = false;  // this frame is image-set( itself
  bool in_image_set = false;
  bool in_local = false;
  bool in_font_src = false;
  bool font_face_block = false;
  bool at_declaration_start = false;  // font-face block only
  // Declarations of a block (or of a style attribute, at the top level).
  Declaration declaration = Declaration::kStart;
  std::string declaration_name;
  std::string property_rule;    // the block of `@property <name>`
  std::string custom_property;  // whose value this frame lies in
  bool initial_value = false;   // ... as an @property initial-value
};

Frame TopFrame() {
  Frame f;
  f.close = TokenType::kCloseCurly;
  return f;
}

class ReferenceFinder {
 public:
  explicit ReferenceFinder(std::string_view css) : tokens_(css) {}

  Stylesheet Run() {
    for (Token t = tokens_.Next(); t.type != TokenType::kEof; t = tokens_.Next()) Visit(t);
    return {std::move(refs_), std::move(var_uses_)};
  }

 private:
  const Frame& Current() const { return stack_.empty() ? top_ : stack_.back(); }
  Frame& Current() { return stack_.empty() ? top_ : stack_.back(); }

  // Follows the declarations of the innermost block, to know which custom
  // property a url() belongs to.
  void TrackDeclaration(const Token& t) {
    Frame& f = Current();
    if (f.close != TokenType::kCloseCurly || t.type == TokenType::kWhitespace) return;
    switch (t.type) {
      case TokenType::kSemicolon:
        f.declaration = Declaration::kStart;
        f.custom_property.clear();
        f.initial_value = false;
        return;
      case TokenType::kIdent:
        if (f.declaration == Declaration::kStart) {
          f.declaration = Declaration::kName;
          f.declaration_name = t.value;
          return;
        }
        break;
      case TokenType::kColon:
        if (f.declaration == Declaration::kName) {
          f.declaration = Declaration::kValue;
          if (IsCustomPropertyName(f.declaration_name)) {
            f.custom_property = f.declaration_name;
          } else if (!f.property_rule.empty() && NameIs(f.declaration_name, "initial-value")) {
            f.custom_property = f.property_rule;
            f.initial_value = true;
          }
          return;
        }
        break;
      default:
        break;
    }
    if (f.declaration != Declaration::kValue) f.declaration = Declaration::kNone;
  }

  // var(--name): the first thing inside names the property.
  bool VisitVarArgument(const Token& t) {
    if (!var_pending_ || t.type == TokenType::kWhitespace) return false;
    var_pending_ = false;
    if (t.type == TokenType::kIdent && IsCustomPropertyName(t.value)) {
      if (seen_var_uses_.insert(t.value).second) var_uses_.push_back(t.value);
    }
    return false;
  }

  ReferenceKind KindHere() const {
    const Frame& f = Current();
    if (f.in_image_set) return ReferenceKind::kImageSet;
    if (f.in_font_src) return ReferenceKind::kFontFace;
    return ReferenceKind::kOther;
  }

  void Add(ReferenceKind kind, const Token& t) {
    // At-rule preludes hold urls that are names, not resources (@namespace,
    // @-moz-document, @supports conditions); only @import's target loads.
    if (t.value.empty() || Current().in_local || (prelude_.active && kind != ReferenceKind::kImport)) return;
    // url(#id) always names an element of the document using the sheet.
    if (t.value[0] == '#') return;
    refs_.push_back(Reference{kind, t.value, t.begin, t.end, Current().custom_property, Current().initial_value,
                              kind == ReferenceKind::kFontFace && font_sources_.Settled()});
  }

  // url("x") and src("x"): the url is the string that opens the arguments,
  // so the next token that is not white space decides.
  void ExpectQuotedArgument(ReferenceKind kind) { quoted_argument_ = kind; }

  // True when `t` was the awaited argument and has been dealt with.
  bool VisitQuotedArgument(const Token& t) {
    if (!quoted_argument_ || t.type == TokenType::kWhitespace) return false;
    ReferenceKind kind = *quoted_argument_;
    quoted_argument_.reset();
    if (t.type != TokenType::kString) return false;
    Add(kind, t);
    return true;
  }

  static bool IsUrlFunction(const Token& t) {
    return t.type == TokenType::kFunction && (NameIs(t.value, "url") || NameIs(t.value, "src"));
  }

  // True when `t` is the name of a src descriptor, which starts a new list.
  bool TrackFontFaceDeclaration(const Token& t) {
    if (stack_.empty() || !stack_.back().font_face_block) return false;
    Frame& f = stack_.back();
    if (t.type == TokenType::kWhitespace) return false;
    if (t.type == TokenType::kSemicolon) {
      f.at_declaration_start = true;
      f.in_font_src = false;
    } else if (f.at_declaration_start) {
      f.at_declaration_start = false;
      f.in_font_src = t.type == TokenType::kIdent && NameIs(t.value, "src");
      if (f.in_font_src) font_sources_ = FontSources();
      return f.in_font_src;
    }
    return false;
  }

  void Push(TokenType close, const Token& opener) {
    // Blocks nested absurdly deep are counted, not kept: memory stays bounded
    // and what lies inside them is classified as its outermost kept frame.
    if (stack_.size() >= kMaxKeptDepth) {
      ++uncounted_depth_;
      return;
    }
    Frame f = Current();
    f.close = close;
    f.image_set_function = false;
    f.font_face_block = false;
    f.at_declaration_start = false;
    f.declaration = Declaration::kStart;
    f.declaration_name.clear();
    f.property_rule.clear();
    if (close == TokenType::kCloseCurly) {  // a block starts afresh
      f.custom_property.clear();
      f.initial_value = false;
    }
    if (opener.type == TokenType::kFunction) {
      if (NameIs(opener.value, "image-set") || NameIs(opener.value, "-webkit-image-set")) {
        f.image_set_function = true;
        f.in_image_set = true;
      } else if (NameIs(opener.value, "local")) {
        f.in_local = true;
      }
    }
    if (opener.type == TokenType::kOpenCurly && prelude_.active && stack_.size() == prelude_.depth) {
      prelude_.active = false;
      if (prelude_.font_face) {
        f.font_face_block = true;
        f.at_declaration_start = true;
        f.in_font_src = false;
      }
      f.property_rule = prelude_.property_name;
    }
    stack_.push_back(f);
  }

  void Pop(TokenType close) {
    // A stray closer that does not match the open block is ignored, as the
    // CSS parser does.
    if (uncounted_depth_ > 0) {
      --uncounted_depth_;
      return;
    }
    if (!stack_.empty() && stack_.back().close == close) {
      stack_.pop_back();
      // After a nested rule, the enclosing block may go on with declarations.
      if (close == TokenType::kCloseCurly && Current().declaration != Declaration::kValue) {
        Current().declaration = Declaration::kStart;
      }
    }
    if (prelude_.active && stack_.size() < prelude_.depth) prelude_.active = false;  // rule ended by its block's end
  }

  // The first thing after a top-level @import names the imported sheet.
  bool VisitImportTarget(const Token& t) {
    if (t.type == TokenType::kWhitespace) return false;
    import_pending_ = false;
    if (t.type == TokenType::kString || t.type == TokenType::kUrl) {
      Add(ReferenceKind::kImport, t);
      return true;
    }
    if (IsUrlFunction(t)) {
      ExpectQuotedArgument(ReferenceKind::kImport);
      Push(TokenType::kCloseParen, t);
      return true;
    }
    return false;
  }

  void Visit(const Token& t) {
    if (!TrackFontFaceDeclaration(t) && Current().in_font_src) font_sources_.Visit(t);
    TrackDeclaration(t);
    VisitVarArgument(t);
    if (prelude_.active && prelude_.is_property && prelude_.property_name.empty() &&
        t.type == TokenType::kIdent && stack_.size() == prelude_.depth) {
      prelude_.property_name = t.value;
    }
    if (VisitQuotedArgument(t)) return;
    if (import_pending_ && VisitImportTarget(t)) return;
    switch (t.type) {
      case TokenType::kUrl:
        Add(KindHere(), t);
        break;
      case TokenType::kString:
        if (Current().image_set_function) Add(ReferenceKind::kImageSet, t);
        break;
      case TokenType::kFunction:
        if (IsUrlFunction(t)) ExpectQuotedArgument(KindHere());
        if (NameIs(t.value, "var")) var_pending_ = true;
        Push(TokenType::kCloseParen, t);
        break;
      case TokenType::kOpenParen: Push(TokenType::kCloseParen, t); break;
      case TokenType::kOpenSquare: Push(TokenType::kCloseSquare, t); break;
      case TokenType::kOpenCurly: Push(TokenType::kCloseCurly, t); break;
      case TokenType::kCloseParen:
      case TokenType::kCloseSquare:
      case TokenType::kCloseCurly:
        Pop(t.type);
        break;
      case TokenType::kAtKeyword:
        prelude_ = {true, stack_.size(), NameIs(t.value, "font-face"), NameIs(t.value, "property"), ""};
        // Browsers ignore an @import after other rules, but capturing it costs
        // nothing. Inside a block it is no import at all.
        import_pending_ = stack_.empty() && NameIs(t.value, "import");
        break;
      case TokenType::kSemicolon:
        if (prelude_.active && stack_.size() == prelude_.depth) prelude_.active = false;
        break;
      default:
        break;
    }
  }

  static constexpr size_t kMaxKeptDepth = 1024;
  TokenStream tokens_;
  std::optional<ReferenceKind> quoted_argument_;
  size_t uncounted_depth_ = 0;
  std::vector<Frame> stack_;
  std::vector<Reference> refs_;
  // The at-rule whose prelude is being read, up to its `;` or `{`.
  struct Prelude {
    bool active = false;
    size_t depth = 0;
    bool font_face = false;
    bool is_property = false;
    std::string property_name;  // @property's
  } prelude_;
  bool import_pending_ = false;
  // The top level: a stylesheet's rules, or a style attribute's declarations.
  Frame top_ = TopFrame();
  bool var_pending_ = false;
  FontSources font_sources_;  // the src list being read, if any
  std::vector<std::string> var_uses_;
  std::set<std::string, std::less<>> seen_var_uses_;
};

// A double-quoted CSS string whose value is exactly `text`.
std::string QuoteCssString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += c == '"' ? "\\22 " : "\\\\";
    } else if (c == 0) {
      out += "\\fffd ";  // CSS cannot carry NUL; this is what a browser reads it as
    } else if (c < 0x20 || c == 0x7F) {
      // Hex escapes with a terminating space: the space is eaten by the escape.
      out += '\\';
      if (c >= 0x10) out += text::HexDigit(c >> 4, false);
      out += text::HexDigit(c & 0xF, false);
      out += ' ';
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace

Stylesheet ScanStylesheet(std::string_view css) { return ReferenceFinder(css).Run(); }

std::string RewriteReference(std::string_view css, const Reference& ref, std::string_view new_url) {
  const bool is_string = ref.begin < css.size() && (css[ref.begin] == '"' || css[ref.begin] == '\'');
  const std::string quoted = QuoteCssString(new_url);
  return is_string ? quoted : "url(" + quoted + ")";
}

}  // namespace webcrate::css
