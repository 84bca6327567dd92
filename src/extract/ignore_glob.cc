#include "extract/ignore_glob.h"

#include <cstring>

namespace veltra {
namespace {

enum class Outcome { Match, NoMatch, AbortAll, AbortToDoubleStar };

// A hostile pattern could nest one level per '*'; every level consumes at least one byte of the
// text, so real paths stay far below this bound.
constexpr int kMaxDepth = 8192;

bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

bool in_named_class(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool print = c >= 0x20 && c <= 0x7E;
  const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return print && c != ' ';
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return print && !upper && !lower && !digit && !space;
  if (name == "space") return space;
  if (name == "upper") return upper;
  // xdigit; callers reject every other name before asking.
  return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_class_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                "lower", "print", "punct", "space", "upper", "xdigit"};
  for (const std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

class Matcher {
 public:
  Matcher(const unsigned char* pattern_end, const unsigned char* text_end, bool pathname)
      : pattern_end_(pattern_end), text_end_(text_end), pathname_(pathname) {}

  // Matches the pattern from `p` against the text from `t`. `p` also marks where this level's
  // pattern begins: a "**" at its very start counts as standing after a separator.
  Outcome match(const unsigned char* p, const unsigned char* t, int depth) const {
    if (depth > kMaxDepth) return Outcome::AbortAll;
    const unsigned char* const start = p;
    for (; p < pattern_end_; ++t, ++p) {
      if (t == text_end_ && *p != '*') return Outcome::AbortAll;
      const unsigned char t_ch = t < text_end_ ? *t : 0;
      switch (*p) {
        case '\\':
          // A trailing backslash has nothing to match.
          if (++p == pattern_end_ || *p != t_ch) return Outcome::NoMatch;
          continue;
        default:
          if (*p != t_ch) return Outcome::NoMatch;
          continue;
        case '?':
          if (pathname_ && t_ch == '/') return Outcome::NoMatch;
          continue;
        case '[': {
          const Outcome outcome = match_class(p, t_ch);
          if (outcome != Outcome::Match) return outcome;
          continue;
        }
        case '*':
          break;
      }

      const bool after_separator = p == start || p[-1] == '/';
      bool match_slash = !pathname_;
      if (at(++p) == '*') {
        while (at(++p) == '*') {
        }
        if (pathname_ && after_separator &&
            (p == pattern_end_ || *p == '/' || (*p == '\\' && at(p + 1) == '/'))) {
          // "**/" may also stand for no directory at all.
          if (p < pattern_end_ && *p == '/' && match(p + 1, t, depth + 1) == Outcome::Match) {
            return Outcome::Match;
          }
          match_slash = true;
        }
      }
      if (p == pattern_end_) {
        if (!match_slash && std::memchr(t, '/', text_end_ - t) != nullptr) return Outcome::NoMatch;
        return Outcome::Match;
      }
      if (!match_slash && *p == '/') {
        // A lone '*' before a '/' takes the rest of this component; the loop then matches the '/'.
        const void* slash = std::memchr(t, '/', text_end_ - t);
        if (slash == nullptr) return Outcome::NoMatch;
        t = static_cast<const unsigned char*>(slash);
        continue;
      }
      while (t < text_end_) {
        if (!is_glob_special(*p)) {
          // A literal follows the star: skip ahead to its next occurrence.
          const unsigned char literal = *p;
          while (t < text_end_ && (match_slash || *t != '/') && *t != literal) ++t;
          if (t == text_end_ || *t != literal) return Outcome::NoMatch;
        }
        const Outcome outcome = match(p, t, depth + 1);
        if (outcome != Outcome::NoMatch) {
          if (!match_slash || outcome != Outcome::AbortToDoubleStar) return outcome;
        } else if (!match_slash && *t == '/') {
          return Outcome::AbortToDoubleStar;
        }
        ++t;
      }
      return Outcome::AbortAll;
    }
    return t == text_end_ ? Outcome::Match : Outcome::NoMatch;
  }

 private:
  unsigned char at(const unsigned char* p) const { return p < pattern_end_ ? *p : 0; }

  // `p` is at a '[' and is left at the class's closing ']'.
  Outcome match_class(const unsigned char*& p, unsigned char t_ch) const {
    unsigned char p_ch = at(++p);
    if (p_ch == '^') p_ch = '!';
    const bool negated = p_ch == '!';
    if (negated) p_ch = at(++p);
    unsigned char prev_ch = 0;
    bool matched = false;
    do {
      if (p_ch == 0) return Outcome::AbortAll;
      if (p_ch == '\\') {
        p_ch = at(++p);
        if (p_ch == 0) return Outcome::AbortAll;
        if (t_ch == p_ch) matched = true;
      } else if (p_ch == '-' && prev_ch != 0 && at(p + 1) != 0 && at(p + 1) != ']') {
        p_ch = at(++p);
        if (p_ch == '\\') {
          p_ch = at(++p);
          if (p_ch == 0) return Outcome::AbortAll;
        }
        if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
        p_ch = 0;  // a range's end cannot start another range
      } else if (p_ch == '[' && at(p + 1) == ':') {
        const unsigned char* name_start = p + 2;
        const unsigned char* q = name_start;
        while (at(q) != 0 && *q != ']') ++q;
        if (at(q) == 0) return Outcome::AbortAll;
        if (q == name_start || q[-1] != ':') {
          // No ":]": the '[' is an ordinary member.
          if (t_ch == '[') matched = true;
        } else {
          const std::string_view name(reinterpret_cast<const char*>(name_start), q - 1 - name_start);
          if (!is_class_name(name)) return Outcome::AbortAll;
          if (in_named_class(name, t_ch)) matched = true;
          p = q;
          p_ch = 0;
        }
      } else if (t_ch == p_ch) {
        matched = true;
      }
      prev_ch = p_ch;
      p_ch = at(++p);
    } while (p_ch != ']');
    if (matched == negated || (pathname_ && t_ch == '/')) return Outcome::NoMatch;
    return Outcome::Match;
  }

  const unsigned char* pattern_end_;
  const unsigned char* text_end_;
  bool pathname_;
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool pathname) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const Matcher matcher(p + pattern.size(), t + text.size(), pathname);
  return matcher.match(p, t, 0) == Outcome::Match;
}

}  // namespace veltra
