// Platform-free: the wildcard rule of FindFirstFileW, shared by the backends' searches and by the
// tree operations that filter a directory listing by a pattern.
//
// `*` stands for any run of characters, `?` for any one character; everything else matches only
// itself, exactly (case included: the file systems below are case-sensitive). A pattern ending in
// ".*" also matches a name without a dot, so "*.*" matches every name. Names are the library's
// names: a native name holding '*' or '?' carries it as U+F02A or U+F03F (platform/PathMap.h),
// which a pattern matches literally, never as a wildcard.
#pragma once

#include <string>

namespace Platform {

namespace WildcardDetail {

inline bool Match(const char16_t* p, const char16_t* pe, const char16_t* n, const char16_t* ne) {
  // Iterative matcher with one backtrack point for the last star.
  const char16_t* starP = nullptr;
  const char16_t* starN = nullptr;
  while (n < ne) {
    if (p < pe && (*p == u'?' || *p == *n)) {
      ++p;
      ++n;
    } else if (p < pe && *p == u'*') {
      starP = ++p;
      starN = n;
    } else if (starP != nullptr) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pe && *p == u'*') ++p;
  return p == pe;
}

}  // namespace WildcardDetail

inline bool HasWildcards(const std::u16string& pattern) {
  return pattern.find_first_of(u"*?") != std::u16string::npos;
}

inline bool WildcardMatch(const std::u16string& pattern, const std::u16string& name) {
  const char16_t* p = pattern.data();
  const char16_t* pe = p + pattern.size();
  if (pattern == u"*" || pattern == u"*.*") return true;
  if (WildcardDetail::Match(p, pe, name.data(), name.data() + name.size())) return true;
  // "x.*" also matches "x": a trailing ".*" may stand for no extension at all.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0 &&
      name.find(u'.') == std::u16string::npos) {
    return WildcardDetail::Match(p, pe - 2, name.data(), name.data() + name.size());
  }
  return false;
}

}  // namespace Platform
